// What the page's scripts could have read of the page as it loaded: an element they could have read, or changed,
// cannot be replaced in the shown page in place, since a new document would have run them on it again.
//
// Read from the script's text, conservatively: lookups with a literal selector (by id, class, tag or a selector
// text) name what they reach, with its whole subtree; anything else that can reach an element the script did
// not name (the body, a walk up or across the tree, code built from text, the window's properties by a computed
// name) means the script could have read any element.

export type ScriptReach = { all: true; reason: string } | { all: false; selectors: string[] };

const NOTHING: ScriptReach = { all: false, selectors: [] };

/** Members of `document` that reach no element by themselves, or make new ones. */
const HARMLESS_DOCUMENT_MEMBERS = new Set([
  'addEventListener',
  'removeEventListener',
  'createElement',
  'createElementNS',
  'createTextNode',
  'createDocumentFragment',
  'createComment',
  'createEvent',
  'readyState',
  'baseURI',
  'cookie',
  'visibilityState',
  'hidden',
  'referrer',
  'URL',
  'location',
  'dispatchEvent',
]);

/** Lookups whose literal argument is a selector, or becomes one. */
const LOOKUPS: Record<string, (argument: string) => string> = {
  querySelector: (a) => a,
  querySelectorAll: (a) => a,
  getElementById: (a) => `[id="${a.split('"').join('')}"]`,
  getElementsByClassName: (a) =>
    a
      .trim()
      .split(/\s+/)
      .map((name) => `.${cssIdent(name)}`)
      .join(''),
  getElementsByTagName: (a) => (a.trim() === '*' ? '*' : cssIdent(a.trim())),
  getElementsByName: (a) => `[name="${a.split('"').join('')}"]`,
};

function cssIdent(text: string): string {
  return text.replace(/[^A-Za-z0-9_-]/g, (c) => `\\${c.codePointAt(0)?.toString(16) ?? ''} `);
}

/** Ways to reach elements that no literal names. */
const REACHES_ANYWHERE: readonly [RegExp, string][] = [
  [/\b(?:window|self|globalThis|frames|top|parent)\s*\[/, 'reads the window by a computed name'],
  [/\beval\s*\(|\bFunction\s*\(|\bimport\s*\(|\bReflect\b|\bwith\s*\(/, 'runs code it builds'],
  [/\bset(?:Timeout|Interval)\s*\(\s*['"`]/, 'runs code from a text'],
  [
    /\.\s*(?:parentNode|parentElement|nextSibling|previousSibling|nextElementSibling|previousElementSibling|offsetParent|ownerDocument|getRootNode)\b/,
    'walks the page from an element it found',
  ],
  [/\binnerHTML\s*\+=|\bouterHTML\b|\binsertAdjacentHTML\b/, 'writes markup around an element'],
];

const DOCUMENT_USE = /\bdocument\b(\s*\.\s*([A-Za-z_$][\w$]*))?/g;
const LITERAL_ARGUMENT = /^\s*\(\s*(['"])((?:(?!\1)[^\\\n])*)\1\s*\)/;

const known = new Map<string, ScriptReach>();

/** What the script could have read; kept for the last few script texts, which change rarely. */
export function scriptReach(script: string): ScriptReach {
  const held = known.get(script);
  if (held !== undefined) return held;
  const reach = readReach(script);
  if (known.size >= 8) known.delete(known.keys().next().value as string);
  known.set(script, reach);
  return reach;
}

function readReach(script: string): ScriptReach {
  if (script.trim() === '') return NOTHING;
  for (const [pattern, reason] of REACHES_ANYWHERE)
    if (pattern.test(script)) return { all: true, reason: `the page's script ${reason}` };
  const selectors = new Set<string>();
  DOCUMENT_USE.lastIndex = 0;
  for (let m = DOCUMENT_USE.exec(script); m !== null; m = DOCUMENT_USE.exec(script)) {
    const member = m[2];
    if (member === undefined) return { all: true, reason: "the page's script hands the document around" };
    if (HARMLESS_DOCUMENT_MEMBERS.has(member)) continue;
    const lookup = Object.prototype.hasOwnProperty.call(LOOKUPS, member) ? LOOKUPS[member] : undefined;
    const argument = lookup === undefined ? null : LITERAL_ARGUMENT.exec(script.slice(m.index + m[0].length));
    if (lookup === undefined || argument === null)
      return { all: true, reason: `the page's script reads document.${member} in a way that could reach any element` };
    selectors.add(lookup(argument[2]));
  }
  return { all: false, selectors: [...selectors] };
}
