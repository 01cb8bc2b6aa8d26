// What the page's scripts could have read of the page as it loaded: an element they could have read, or changed,
// cannot be replaced in the shown page in place, since a new document would have run them on it again.
//
// Read from the script's text, conservatively: lookups with a literal selector (by id, class, tag or a selector
// text) name what they reach, with its whole subtree; anything else that can reach an element the script did
// not name (the body, a walk up or across the tree, code built from text, the window's properties by a computed
// name) means the script could have read any element.
//
// The page's body and root element (`document.body`, `document.documentElement`, or a name given one of them and
// used for nothing else) reach no other element when the script only puts new nodes in them, reads or sets their
// own attributes, listens on them, or looks elements up in them by a literal selector: neither is ever replaced in
// place (the root's attributes belong to the head, whose change loads the whole document). Reading their size or
// scroll, their children or their markup depends on every element, so it still reaches any element.

/**
 * `selectors`: what the scripts look elements up by, each match read with its whole subtree; `touched`: lookups
 * whose matches the scripts read or change only themselves (their attributes, focus, listeners), never what they
 * hold, so an element inside one may still be replaced.
 */
export type ScriptReach = { all: true; reason: string } | { all: false; selectors: string[]; touched: string[] };

const NOTHING: ScriptReach = { all: false, selectors: [], touched: [] };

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

/** Members of the body or the root element that reach only the element itself, or new nodes put in it. */
const OWN_MEMBERS = new Set([
  'append',
  'appendChild',
  'prepend',
  'classList',
  'dataset',
  'style',
  'lang',
  'dir',
  'getAttribute',
  'hasAttribute',
  'setAttribute',
  'removeAttribute',
  'toggleAttribute',
  'addEventListener',
  'removeEventListener',
  'dispatchEvent',
]);

/** Members of an element a script looked up that read or change only the element itself. */
const SELF_MEMBERS = new Set([
  'classList',
  'dataset',
  'style',
  'id',
  'getAttribute',
  'hasAttribute',
  'setAttribute',
  'removeAttribute',
  'toggleAttribute',
  'addEventListener',
  'removeEventListener',
  'focus',
  'blur',
]);

/** The page's elements a script can name without a lookup. */
const PAGE_ELEMENTS = new Set(['body', 'documentElement']);

const DOCUMENT_USE = /\bdocument\b(\s*\.\s*([A-Za-z_$][\w$]*))?/g;
const MEMBER = /^\s*\.\s*([A-Za-z_$][\w$]*)/;
const ALIAS = /^\s*;/;
const DECLARED = /\b(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*$/;
const DECLARED_BLOCK = /\b(?:const|let)\s+([A-Za-z_$][\w$]*)\s*=\s*$/;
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
  const touched = new Set<string>();
  const aliases: { name: string; element: string; at: number }[] = [];
  DOCUMENT_USE.lastIndex = 0;
  for (let m = DOCUMENT_USE.exec(script); m !== null; m = DOCUMENT_USE.exec(script)) {
    const member = m[2];
    if (member === undefined) return { all: true, reason: "the page's script hands the document around" };
    if (HARMLESS_DOCUMENT_MEMBERS.has(member)) continue;
    const rest = script.slice(m.index + m[0].length);
    if (PAGE_ELEMENTS.has(member)) {
      const declared = ALIAS.test(rest) ? DECLARED.exec(script.slice(Math.max(0, m.index - 200), m.index)) : null;
      if (declared !== null) {
        aliases.push({ name: declared[1], element: member, at: m.index });
        continue;
      }
      const use = elementUse(rest, `document.${member}`, selectors);
      if (use !== null) return { all: true, reason: use };
      continue;
    }
    const selector = lookedUp(member, rest);
    if (selector === null)
      return { all: true, reason: `the page's script reads document.${member} in a way that could reach any element` };
    if (member === 'querySelector' || member === 'getElementById') {
      const declared = DECLARED_BLOCK.exec(script.slice(Math.max(0, m.index - 200), m.index));
      const call = LITERAL_ARGUMENT.exec(rest);
      if (declared !== null && call !== null && ALIAS.test(rest.slice(call[0].length))) {
        const from = m.index + m[0].length + call[0].length;
        if (onlySelf(script, declared[1], from)) {
          touched.add(selector);
          continue;
        }
      }
    }
    selectors.add(selector);
  }
  for (const alias of aliases) {
    const use = aliasUse(script, alias, selectors);
    if (use !== null) return { all: true, reason: use };
  }
  return { all: false, selectors: [...selectors], touched: [...touched] };
}

/** The selector a lookup by `member` with the literal argument at the start of `rest` reads, or null. */
function lookedUp(member: string, rest: string): string | null {
  const lookup = Object.prototype.hasOwnProperty.call(LOOKUPS, member) ? LOOKUPS[member] : undefined;
  const argument = lookup === undefined ? null : LITERAL_ARGUMENT.exec(rest);
  return lookup === undefined || argument === null ? null : lookup(argument[2]);
}

/**
 * Why a use of the body or the root element (`rest` is the text after `what`) could reach another element, or
 * null when it reaches only the element itself; a lookup in it adds its selector (read as if on the whole page).
 */
function elementUse(rest: string, what: string, selectors: Set<string>): string | null {
  const member = MEMBER.exec(rest);
  if (member === null) return `the page's script hands ${what} around`;
  if (OWN_MEMBERS.has(member[1])) return null;
  const selector = lookedUp(member[1], rest.slice(member[0].length));
  if (selector !== null) {
    selectors.add(selector);
    return null;
  }
  return `the page's script reads ${what}.${member[1]} in a way that could reach any element`;
}

/** Why a name given the body or the root element could reach another element, or null when it cannot. */
function aliasUse(
  script: string,
  alias: { name: string; element: string; at: number },
  selectors: Set<string>,
): string | null {
  const uses = new RegExp(`(^|[^\\w$.])${alias.name.replace(/\$/g, '\\$')}(?![\\w$])`, 'g');
  for (let m = uses.exec(script); m !== null; m = uses.exec(script)) {
    const at = m.index + m[1].length;
    const rest = script.slice(at + alias.name.length);
    // The declaration itself: the name, then the element it is given.
    if (new RegExp(`^\\s*=\\s*document\\s*\\.\\s*${alias.element}\\s*;`).test(rest) && at < alias.at) continue;
    const use = elementUse(rest, `document.${alias.element}`, selectors);
    if (use !== null) return use.replace(`document.${alias.element}`, `document.${alias.element} (as ${alias.name})`);
  }
  return null;
}

/**
 * Where the block holding `from` ends, reading past strings and comments; null wherever the text could be read
 * two ways (a template text, a slash that may begin a regular expression), so the caller assumes the worst.
 */
function blockEnd(script: string, from: number): number | null {
  let depth = 0;
  for (let at = from; at < script.length; at += 1) {
    const c = script[at];
    if (c === '{') depth += 1;
    else if (c === '}') {
      depth -= 1;
      if (depth < 0) return at;
    } else if (c === "'" || c === '"') {
      let end = at + 1;
      while (end < script.length && script[end] !== c && script[end] !== '\n') end += script[end] === '\\' ? 2 : 1;
      if (script[end] !== c) return null;
      at = end;
    } else if (c === '/' && script[at + 1] === '/') {
      const end = script.indexOf('\n', at);
      if (end < 0) return null;
      at = end;
    } else if (c === '/' && script[at + 1] === '*') {
      const end = script.indexOf('*/', at + 2);
      if (end < 0) return null;
      at = end + 1;
    } else if (c === '/' || c === '`') return null;
  }
  return null;
}

/** A test of whether the name holds an element at all: `if (x)`, `if (!x)`, `x === null` and the like. */
const TESTED_BEFORE = /(?:\bif\s*\(\s*!?\s*|!\s*)$/;
const TESTED_AFTER = /^\s*(?:\)|[!=]==?\s*null\b)/;

/**
 * Whether the block-scoped name declared just before `from` is used, everywhere in its block, only to test
 * whether it holds an element or to read or change that element itself.
 */
function onlySelf(script: string, name: string, from: number): boolean {
  const end = blockEnd(script, from);
  if (end === null) return false;
  const uses = new RegExp(`(^|[^\\w$.])${name.replace(/\$/g, '\\$')}(?![\\w$])`, 'g');
  uses.lastIndex = from;
  for (let m = uses.exec(script); m !== null && m.index < end; m = uses.exec(script)) {
    const at = m.index + m[1].length;
    const rest = script.slice(at + name.length, end);
    const member = MEMBER.exec(rest);
    if (member !== null && SELF_MEMBERS.has(member[1])) continue;
    if (TESTED_AFTER.test(rest) && (rest.trimStart()[0] !== ')' || TESTED_BEFORE.test(script.slice(from, at))))
      continue;
    return false;
  }
  return true;
}
