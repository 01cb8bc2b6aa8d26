// Colours written in the wide-gamut CSS forms (oklch(), oklab(), lch(), lab(), color()), which the extraction
// package passes over: each converted to an sRGB hex value (clipped into the sRGB gamut), or named as unread.

const FORMS = /\b(oklch|oklab|lch|lab|color)\(\s*[^()]*\)/gi;

/** The wide-gamut colour texts in a piece of CSS text, as written. */
export function wideGamutColours(text) {
  return String(text).match(FORMS) ?? [];
}

function number(token, percentScale = 1) {
  if (token === undefined) return NaN;
  if (token === 'none') return 0;
  if (token.endsWith('%')) return (parseFloat(token) / 100) * percentScale;
  return Number(token);
}

function hue(token) {
  if (token === undefined) return NaN;
  if (token === 'none') return 0;
  const value = parseFloat(token);
  if (token.endsWith('turn')) return value * 360;
  if (token.endsWith('grad')) return value * 0.9;
  if (token.endsWith('rad') && !token.endsWith('grad')) return (value * 180) / Math.PI;
  return value;
}

const multiply = (m, [a, b, c]) => m.map((row) => row[0] * a + row[1] * b + row[2] * c);

const XYZ_D65_TO_LINEAR_SRGB = [
  [3.2409699419045226, -1.537383177570094, -0.4986107602930034],
  [-0.9692436362808796, 1.8759675015077202, 0.04155505740717559],
  [0.05563007969699366, -0.20397695888897652, 1.0569715142428786],
];
const D50_TO_D65 = [
  [0.9554734527042182, -0.023098536874261423, 0.0632593086610217],
  [-0.028369706963208136, 1.0099954580058226, 0.021041398966943008],
  [0.012314001688319899, -0.020507696433477912, 1.3303659366080753],
];
const LINEAR_P3_TO_XYZ = [
  [0.4865709486482162, 0.26566769316909306, 0.1982172852343625],
  [0.2289745640697488, 0.6917385218365064, 0.079286914093745],
  [0, 0.04511338185890264, 1.043944368900976],
];
const LINEAR_REC2020_TO_XYZ = [
  [0.6369580483012914, 0.14461690358620832, 0.1688809751641721],
  [0.2627002120112671, 0.6779980715188708, 0.05930171646986196],
  [0, 0.028072693049087428, 1.060985057710791],
];

const srgbToLinear = (v) => {
  const a = Math.abs(v);
  return Math.sign(v) * (a <= 0.04045 ? a / 12.92 : ((a + 0.055) / 1.055) ** 2.4);
};
const linearToSrgb = (v) => {
  const a = Math.abs(v);
  return Math.sign(v) * (a <= 0.0031308 ? a * 12.92 : 1.055 * a ** (1 / 2.4) - 0.055);
};
const rec2020ToLinear = (v) => {
  const alpha = 1.09929682680944;
  const beta = 0.018053968510807;
  const a = Math.abs(v);
  return Math.sign(v) * (a < beta * 4.5 ? a / 4.5 : ((a + alpha - 1) / alpha) ** (1 / 0.45));
};

function oklabToLinearSrgb(L, a, b) {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
  ];
}

function labToLinearSrgb(L, a, b) {
  const kappa = 24389 / 27;
  const epsilon = 216 / 24389;
  const fy = (L + 16) / 116;
  const fx = a / 500 + fy;
  const fz = fy - b / 200;
  const x = fx ** 3 > epsilon ? fx ** 3 : (116 * fx - 16) / kappa;
  const y = L > kappa * epsilon ? fy ** 3 : L / kappa;
  const z = fz ** 3 > epsilon ? fz ** 3 : (116 * fz - 16) / kappa;
  const d50 = [x * 0.9642956764295677, y, z * 0.8251046025104602];
  return multiply(XYZ_D65_TO_LINEAR_SRGB, multiply(D50_TO_D65, d50));
}

function linearFromSpace(space, values) {
  switch (space) {
    case 'srgb':
      return values.map(srgbToLinear);
    case 'srgb-linear':
      return values;
    case 'display-p3':
      return multiply(XYZ_D65_TO_LINEAR_SRGB, multiply(LINEAR_P3_TO_XYZ, values.map(srgbToLinear)));
    case 'rec2020':
      return multiply(XYZ_D65_TO_LINEAR_SRGB, multiply(LINEAR_REC2020_TO_XYZ, values.map(rec2020ToLinear)));
    case 'xyz':
    case 'xyz-d65':
      return multiply(XYZ_D65_TO_LINEAR_SRGB, values);
    case 'xyz-d50':
      return multiply(XYZ_D65_TO_LINEAR_SRGB, multiply(D50_TO_D65, values));
    default:
      return null;
  }
}

const byte = (v) =>
  Math.round(Math.min(1, Math.max(0, v)) * 255)
    .toString(16)
    .padStart(2, '0');

/** The hex value of one wide-gamut colour text, or null when its form or values cannot be read. */
export function wideGamutToHex(text) {
  const match = /^\s*(oklch|oklab|lch|lab|color)\(\s*([^()]*)\)\s*$/i.exec(String(text));
  if (!match) return null;
  const form = match[1].toLowerCase();
  const [channels, alphaPart] = match[2].split('/');
  const tokens = channels
    .trim()
    .split(/[\s,]+/)
    .filter(Boolean);
  let linear = null;
  if (form === 'color') {
    const [space, ...rest] = tokens;
    const values = rest.map((t) => number(t));
    if (values.length !== 3 || values.some((v) => !Number.isFinite(v))) return null;
    linear = linearFromSpace(String(space).toLowerCase(), values);
  } else {
    if (tokens.length !== 3) return null;
    let L;
    let a;
    let b;
    if (form === 'oklab' || form === 'oklch') {
      L = number(tokens[0]);
      if (form === 'oklab') {
        a = number(tokens[1], 0.4);
        b = number(tokens[2], 0.4);
      } else {
        const c = number(tokens[1], 0.4);
        const h = (hue(tokens[2]) * Math.PI) / 180;
        a = c * Math.cos(h);
        b = c * Math.sin(h);
      }
    } else {
      L = number(tokens[0], 100);
      if (form === 'lab') {
        a = number(tokens[1], 125);
        b = number(tokens[2], 125);
      } else {
        const c = number(tokens[1], 150);
        const h = (hue(tokens[2]) * Math.PI) / 180;
        a = c * Math.cos(h);
        b = c * Math.sin(h);
      }
    }
    if (![L, a, b].every(Number.isFinite)) return null;
    linear = form.startsWith('ok') ? oklabToLinearSrgb(L, a, b) : labToLinearSrgb(L, a, b);
  }
  if (linear === null || !linear.every(Number.isFinite)) return null;
  const alpha = alphaPart === undefined ? 1 : number(alphaPart.trim());
  const hex = `#${linear.map((v) => byte(linearToSrgb(v))).join('')}`;
  if (!Number.isFinite(alpha) || alpha >= 1) return hex;
  return `${hex}${byte(alpha)}`;
}

// Runs in the page: the wide-gamut colour texts of the stylesheets the page can read and of the computed colours
// of its elements, with how often each occurs. Bounded, so a huge stylesheet or page costs a bounded scan.
export function scanPageColours(limits) {
  const FORMS_IN_PAGE = /\b(oklch|oklab|lch|lab|color)\(\s*[^()]*\)/gi;
  const counts = new Map();
  let budget = limits.cssChars;
  const note = (text) => {
    for (const found of text.match(FORMS_IN_PAGE) ?? []) {
      if (counts.size >= limits.distinct && !counts.has(found)) continue;
      counts.set(found, (counts.get(found) ?? 0) + 1);
    }
  };
  let cut = false;
  for (const sheet of Array.from(document.styleSheets)) {
    let rules;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of Array.from(rules)) {
      const text = rule.cssText;
      if (budget - text.length < 0) {
        cut = true;
        break;
      }
      budget -= text.length;
      note(text);
    }
    if (cut) break;
  }
  const elements = Array.from(document.querySelectorAll('body, body *')).slice(0, limits.elements);
  for (const element of elements) {
    const style = getComputedStyle(element);
    for (const property of ['color', 'background-color', 'border-top-color', 'outline-color', 'fill', 'stroke'])
      note(style.getPropertyValue(property));
  }
  return { colours: Array.from(counts.entries()), cut };
}
