// A style edit as rules appended after the page's sheet instead of a new sheet. WebKit restyles the whole page
// when a sheet's text changes, but only the elements new rules match when a sheet is appended. Appended rules
// stand after every rule of the page's sheet, so they are allowed only where that changes nothing: the edited
// elements' own rules, keeping every property they had (a stale declaration left behind is overridden), then
// again every later block that could compete with them (anything but another element's own rules), in order.

/** One element's own rule: `.el-<id> {` or `.el-<id>:where(:<state>) {`, plain declarations, `}`. */
const ELEMENT_RULE = /^\s*\.el-([A-Za-z0-9_-]+)((?::where\(:[a-z-]+\))?) \{\n([^{}]*)\}\s*$/;
/** Appending more than this is no longer cheap for the page: the whole sheet is replaced instead. */
export const OVERRIDE_LIMIT = 96 * 1024;

interface ElementRule {
  id: string;
  selector: string;
  properties: string[];
}

function elementRule(block: string): ElementRule | null {
  const m = ELEMENT_RULE.exec(block);
  if (m === null) return null;
  const properties: string[] = [];
  for (const line of m[3].split('\n')) {
    const text = line.trim();
    if (text === '') continue;
    const colon = text.indexOf(':');
    if (colon <= 0) return null;
    properties.push(text.slice(0, colon).trim());
  }
  return { id: m[1], selector: `.el-${m[1]}${m[2]}`, properties };
}

const SELECTOR = /^\.el-([A-Za-z0-9_-]+)(?::where\(:[a-z-]+\))?$/;

/** The element of a block that is one element's own rule, found without reading its declarations. */
function ruleElementId(block: string): string | null {
  const open = block.indexOf('{');
  if (open < 0 || block.indexOf('{', open + 1) >= 0) return null;
  const close = block.indexOf('}', open);
  if (close < 0 || block.indexOf('}', close + 1) >= 0 || block.slice(close + 1).trim() !== '') return null;
  const m = SELECTOR.exec(block.slice(0, open).trim());
  return m === null ? null : m[1];
}

export function braceBalance(block: string): number {
  let depth = 0;
  for (let i = 0; i < block.length; i += 1) {
    const c = block.charCodeAt(i);
    if (c === 123) depth += 1;
    else if (c === 125) depth -= 1;
  }
  return depth;
}

/** Stretches compared whole before a differing one is read character by character: the engine compares them natively. */
const CHUNK = 2048;

/** How many leading characters the two texts share, up to `most`. */
export function sharedPrefix(a: string, b: string, most: number): number {
  let n = 0;
  while (n + CHUNK <= most && a.slice(n, n + CHUNK) === b.slice(n, n + CHUNK)) n += CHUNK;
  while (n < most && a.charCodeAt(n) === b.charCodeAt(n)) n += 1;
  return n;
}

/** How many trailing characters the two texts share, up to `most`. */
export function sharedSuffix(a: string, b: string, most: number): number {
  let n = 0;
  while (
    n + CHUNK <= most &&
    a.slice(a.length - n - CHUNK, a.length - n) === b.slice(b.length - n - CHUNK, b.length - n)
  )
    n += CHUNK;
  while (n < most && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n += 1;
  return n;
}

/**
 * Where two sheets differ, widened to whole blocks (blocks are one empty line apart): from `start` to `end` in
 * `after`, and to `end - shift` in `before`. Null when they are equal, or when blocks were only put in between.
 */
export interface ChangedStretch {
  start: number;
  end: number;
  shift: number;
}

export function changedStretch(before: string, after: string): ChangedStretch | null {
  if (before === after) return null;
  const shortest = Math.min(before.length, after.length);
  const prefix = sharedPrefix(before, after, shortest);
  const suffix = sharedSuffix(before, after, shortest - prefix);
  const boundary = prefix === 0 ? -1 : after.lastIndexOf('\n\n', prefix - 1);
  const start = boundary < 0 ? 0 : boundary + 2;
  const shift = after.length - before.length;
  let end = after.indexOf('\n\n', Math.max(start, after.length - suffix));
  if (end < 0) end = after.length;
  // A block put in between leaves nothing of the old text (the empty line it brought is shared).
  if (end - shift < start - 2) return null;
  return { start, end, shift };
}

/** What to append: the edited elements' own rules, then the later blocks that may compete with them. */
export interface SheetOverride {
  own: string;
  /** The edited elements' ids. */
  ids: string[];
  /** Blocks the page's agent appends after `own` only where a rule of theirs can match an edited element. */
  later: string;
}

/**
 * The rules to append to a page showing the sheet `before` so that it shows `after`, or null when only a new
 * sheet would do (a change outside the elements' own rules, a rule or a property taken away, an `!important`
 * in what is overridden, or more to append than is cheap).
 */
export function sheetOverride(before: string, after: string): SheetOverride | null {
  const stretch = changedStretch(before, after);
  if (stretch === null) return null;
  const { start, end, shift } = stretch;
  return stretchOverride(
    end - shift <= start ? '' : before.slice(start, end - shift),
    after.slice(start, end),
    end >= after.length ? '' : after.slice(end + 2),
  );
}

/**
 * The rules to append where the whole blocks `old` of a sheet became `next`, with `rest` the text after them
 * (as `sheetOverride` answers for the two whole sheets).
 */
export function stretchOverride(old: string, next: string, rest: string): SheetOverride | null {
  const oldBlocks = old === '' ? [] : old.split('\n\n');
  const newBlocks = next.split('\n\n');

  const oldRules = new Map<string, string[]>();
  for (const block of oldBlocks) {
    if (block.trim() === '') continue;
    if (block.includes('!important')) return null;
    const rule = elementRule(block);
    if (rule === null) return null;
    oldRules.set(rule.selector, rule.properties);
  }
  const edited = new Set<string>();
  const newSelectors = new Set<string>();
  for (const block of newBlocks) {
    if (block.trim() === '') continue;
    const rule = elementRule(block);
    if (rule === null) return null;
    edited.add(rule.id);
    newSelectors.add(rule.selector);
    const had = oldRules.get(rule.selector);
    if (had !== undefined && had.some((property) => !rule.properties.includes(property))) return null;
  }
  for (const selector of oldRules.keys()) if (!newSelectors.has(selector)) return null;

  const own = newBlocks.filter((block) => block.trim() !== '');
  const tail = laterBlocks(rest, edited);
  if (tail === null) return null;
  own.push(...tail.own);
  if (own.length === 0 || own.reduce((sum, block) => sum + block.length, 0) + tail.size > OVERRIDE_LIMIT) return null;
  return { own: own.join('\n\n'), ids: [...edited], later: tail.later };
}

/** What of the text after the edited blocks is appended. */
interface Tail {
  text: string;
  ids: string;
  own: string[];
  later: string;
  /** The length of every block taken. */
  size: number;
}

/** The tails read last: an edit of the element edited before leaves the text after its rules as it was. */
const tails: Tail[] = [];
const TAILS_KEPT = 4;

/**
 * Every block of `text` that is not another element's own rule, as it stands, in order: the edited elements'
 * own rules (their state rules) up to the first other block, the rest (media blocks, snippet sheets) after
 * them. Null when the braces do not balance.
 */
function laterBlocks(text: string, edited: ReadonlySet<string>): Tail | null {
  const ids = [...edited].join(' ');
  for (const held of tails) if (held.ids === ids && held.text === text) return held;
  const own: string[] = [];
  const later: string[] = [];
  let depth = 0;
  let size = 0;
  for (const block of text === '' ? [] : text.split('\n\n')) {
    const ruleOf = depth === 0 ? ruleElementId(block) : null;
    if (ruleOf !== null && !edited.has(ruleOf)) continue;
    depth += braceBalance(block);
    if (depth < 0) return null;
    size += block.length;
    if (ruleOf !== null && later.length === 0) own.push(block);
    else later.push(block);
  }
  if (depth !== 0) return null;
  const tail = { text, ids, own, later: later.join('\n\n'), size };
  tails.unshift(tail);
  tails.length = Math.min(tails.length, TAILS_KEPT);
  return tail;
}
