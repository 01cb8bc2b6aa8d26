// The WCAG 2 contrast arithmetic: the one implementation in the interface, shared by the chrome's theme
// checks and the site's contrast rule.

/** An sRGB colour as three channels 0..255. */
export type Rgb = readonly [number, number, number];

function linear(channel: number): number {
  const c = channel / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance([r, g, b]: Rgb): number {
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** From 1 (the same colour) to 21 (black on white). */
export function contrastRatio(a: Rgb, b: Rgb): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  const [lighter, darker] = la >= lb ? [la, lb] : [lb, la];
  return (lighter + 0.05) / (darker + 0.05);
}

/** "#rgb" (each digit times 17) and "#rrggbb"; anything else answers null. */
export function parseHexColour(text: string): Rgb | null {
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(text);
  if (short) return [parseInt(short[1], 16) * 17, parseInt(short[2], 16) * 17, parseInt(short[3], 16) * 17];
  const long = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  if (long) return [parseInt(long[1], 16), parseInt(long[2], 16), parseInt(long[3], 16)];
  return null;
}

/** The value of a property in a set, following one level of `var(--x)` to another value of the same set. */
export function resolveValue(values: Readonly<Record<string, string>>, name: string): string | null {
  const value = values[name];
  if (typeof value !== 'string') return null;
  const reference = /^var\(\s*(--[\w-]+)\s*\)$/.exec(value.trim());
  if (!reference) return value;
  const target = values[reference[1]];
  return typeof target === 'string' ? target : null;
}
