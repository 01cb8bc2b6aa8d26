// Compiling a page again from what changed since a recent compile of it. The editor recompiles after every
// edit, and most edits change one element's style: walking ten thousand elements to learn that cost more
// than the whole budget of a recompile, so nothing here walks the page.
//
// Contract:
// - What is kept: the last few compiles of in-memory trees (`KEPT_COMPILES`, most recent first), each with
//   its tree, a copy of its options, its stylesheet in parts (one text per element, with the warnings that
//   element's rules raised) and the warnings raised before and after the element rules.
// - When a kept compile is used: the options equal the kept options field by field (`now` aside) and the tree
//   differs from the kept tree in its element map alone. The persistent maps are compared by `diff`, which
//   skips every part the two versions share, so the cost follows the edit, not the page.
// - What is re-emitted: an element whose style or state styles changed gets its rules written again; one
//   whose props changed (its text, label, items, source; not a placed record, a form or an icon, and not a
//   button's type, which other passes read) is also written again into the markup with every ancestor up
//   to the root, from the kept markup of every other child. The warnings each of them raises are replayed
//   in place. Everything else of the kept compile is the same by construction: no other pass reads an
//   element's style (except its font family, and whether a publisher declares what it publishes) or those
//   props, and an edit touching either is compiled from scratch. Any other edit, an element added, moved or
//   removed, a name, a token or page change, a different page: a compile from scratch, kept in turn.
// - The answer is byte for byte the answer of a compile from scratch; the random edit sequences in
//   recompile.test.ts hold it to that.
// - Not promised: trees and options are values. A caller that changes a tree, an element, a registry record or
//   an option's nested object in place after a compile may be answered from the stale copy; the top level
//   of the options is copied, so replacing one of its fields is always seen.
// `forgetCompiles` empties the store, the placements' kept renderings and the kept link checks (tests and
// benchmarks that want a compile from scratch).

import { isFreeBox } from '../ir/freebox';
import { isPlainRecord, ownValue } from '../ir/own';
import { ELEMENT_STATES, type Element, type ElementTree } from '../ir/types';
import { distinctWarnings } from './context';
import { cssOfParts, elementRuleText, ruleAt, runOf, type CssParts, type KeptRules } from './css';
import { markupAt, reachElement, writeElement, type MarkupRecord } from './html';
import type { EmittedChild } from './htmlSnippet';
import { forgetLinkScans } from './deadLinks';
import { forgetRenderings } from './snippets';
import type { CompileOptions, CompileResult, CompilerWarning, EmitContext, SnippetCssPlan } from './types';

/** A kept compile: the state a recompile starts from. Changed in place when a recompile uses it. */
export interface KeptCompile {
  tree: ElementTree;
  options: CompileOptions;
  /** The compile's walk (each place updated as elements are recompiled), and each element's place in it. */
  walk: Element[];
  positions: Map<string, number> | null;
  sprite: string;
  /** What the markup pass wrote per element, or null when it kept nothing a patch could use. */
  markup: MarkupRecord | null;
  css: Pick<CssParts, 'head' | 'rules' | 'ruleWarnings' | 'tail' | 'published'>;
  /** The element rules' runs as the latest answer's sheet holds them. */
  ruleRuns: string[];
  /** The raised warnings around the kept parts: before the markup's elements, between them and the rules, after the rules. */
  raisedBefore: CompilerWarning[];
  raisedBetween: CompilerWarning[];
  raisedAfter: CompilerWarning[];
  carriedRoles: Set<string>;
  snippetCss: SnippetCssPlan;
  rootPrefix: string;
  result: Omit<CompileResult, 'durationMs'>;
}

/** The parts of a compile from scratch a kept compile is made of. */
export interface CompileParts {
  sprite: string;
  record: MarkupRecord;
  css: CssParts;
  walk: readonly Element[];
}

/** How many compiles are kept: the page on the canvas, its mobile variant, one more page, and the page at each
 * width the device views show (four at most), so an edit with the views open recompiles every width from its own
 * kept compile instead of each width pushing the next one's out. */
const KEPT_COMPILES = 8;
/** More changed elements than this and the diff stops: a compile from scratch is as cheap by then. */
const MOST_CHANGES = 256;

let kept: KeptCompile[] = [];

/** The kept compiles, most recent first (a copy of the list). */
export function keptCompiles(): readonly KeptCompile[] {
  return [...kept];
}

/** Drops every kept compile. */
export function forgetCompiles(): void {
  kept = [];
  forgetRenderings();
  forgetLinkScans();
}

/** A fresh copy of the result's lists, so no caller can change what is kept. */
function copied(result: Omit<CompileResult, 'durationMs'>): Omit<CompileResult, 'durationMs'> {
  return {
    ...result,
    dataFiles: [...result.dataFiles],
    headLinks: [...result.headLinks],
    vendorAssets: [...result.vendorAssets],
    usedAssets: { fonts: [...result.usedAssets.fonts], icons: [...result.usedAssets.icons] },
    phpFiles: [...result.phpFiles],
    warnings: [...result.warnings],
  };
}

/** The state of a compile from scratch, or null when its context kept no raised warnings. */
export function keptCompile(
  tree: ElementTree,
  options: CompileOptions,
  context: EmitContext,
  parts: CompileParts,
  result: Omit<CompileResult, 'durationMs'>,
): KeptCompile | null {
  const raised = context.raised;
  if (raised === undefined) return null;
  const { record, css } = parts;
  const markup = record.whole && record.count === parts.walk.length && record.count > 0 ? record : null;
  return {
    tree,
    options: { ...options },
    walk: [...parts.walk],
    positions: null,
    sprite: parts.sprite,
    markup,
    css: {
      head: css.head,
      rules: css.rules,
      ruleWarnings: css.ruleWarnings,
      tail: css.tail,
      published: css.published,
    },
    ruleRuns: [...css.rules.runs],
    raisedBefore: raised.slice(0, markup === null ? css.rulesRaised.from : markup.raised.from),
    raisedBetween: markup === null ? [] : raised.slice(markup.raised.to, css.rulesRaised.from),
    raisedAfter: raised.slice(css.rulesRaised.to),
    carriedRoles: context.carriedRoles,
    snippetCss: context.snippetCss,
    rootPrefix: context.rootPrefix,
    result: copied(result),
  };
}

export function rememberCompile(compile: KeptCompile): void {
  kept = [compile, ...kept.filter((each) => each !== compile)].slice(0, KEPT_COMPILES);
}

/** Equal data: the same value, or arrays and plain records of equal data with keys in the same order. */
function sameData(left: unknown, right: unknown, depth = 0): boolean {
  if (left === right) return true;
  if (typeof left !== 'object' || typeof right !== 'object' || left === null || right === null || depth > 32)
    return false;
  if (Array.isArray(left)) {
    if (!Array.isArray(right) || left.length !== right.length) return false;
    for (let i = 0; i < left.length; i += 1) if (!sameData(left[i], right[i], depth + 1)) return false;
    return true;
  }
  if (!isPlainRecord(left) || !isPlainRecord(right)) return false;
  const keys = Object.keys(left);
  const others = Object.keys(right);
  if (keys.length !== others.length) return false;
  for (let i = 0; i < keys.length; i += 1) {
    if (keys[i] !== others[i] || !sameData(left[keys[i]], right[keys[i]], depth + 1)) return false;
  }
  return true;
}

/** The options agree in every field that reaches the artefacts (the clock does not). */
function sameOptions(left: CompileOptions, right: CompileOptions): boolean {
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) {
    if (key === 'now') continue;
    if (!sameData((left as Record<string, unknown>)[key], (right as Record<string, unknown>)[key])) return false;
  }
  return true;
}

const NO_FIELDS: ReadonlySet<string> = new Set();
/** The ids a removal retires, which no pass reads: a compile after a removal still follows the one before. */
const RETIRED_FIELDS: ReadonlySet<string> = new Set(['retired', 'retiredBindings']);

/** Every field of the trees but their element maps (and any of `besides`) agrees. */
function sameTreeFields(left: ElementTree, right: ElementTree, besides: ReadonlySet<string> = NO_FIELDS): boolean {
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) {
    if (key === 'elements' || besides.has(key)) continue;
    if (
      !sameData((left as unknown as Record<string, unknown>)[key], (right as unknown as Record<string, unknown>)[key])
    )
      return false;
  }
  return true;
}

interface Change {
  id: string;
  before: Element | undefined;
  after: Element | undefined;
}

const TOO_MANY = Symbol('too many changes');

/** The elements that differ between the two trees, or null past `MOST_CHANGES`. */
function changedElements(before: ElementTree, after: ElementTree): Change[] | null {
  const changes: Change[] = [];
  try {
    before.elements.diff(after.elements, (id, mine, theirs) => {
      if (changes.length === MOST_CHANGES) throw TOO_MANY;
      changes.push({ id, before: mine, after: theirs });
    });
  } catch (error) {
    if (error === TOO_MANY) return null;
    throw error;
  }
  return changes;
}

function fontFamilyOf(map: unknown): unknown {
  return isPlainRecord(map) ? ownValue(map, 'font-family') : undefined;
}

/** Whether the map declares the property as a publisher's descendants read it (a text or a number). */
function declares(map: unknown, property: string): boolean {
  if (!isPlainRecord(map)) return false;
  const value = ownValue(map, property);
  return typeof value === 'string' || typeof value === 'number';
}

const PATCHED_FIELDS: ReadonlySet<string> = new Set(['style', 'states', 'props']);
/** Types whose props other passes read (placed records, forms, icons): an edit of them is compiled from scratch. */
const PROPS_READ_ELSEWHERE: ReadonlySet<string> = new Set(['snippet', 'form', 'icon']);

type PatchKind = 'rules' | 'markup';

/**
 * What of the kept compile the change reaches, or null when it reaches more than the element's own rules and
 * markup: a field other than its style maps and props; its font families (the font faces and their
 * warnings read those); whether it declares a property the page publishes (the publisher's descendants read
 * that); a free box (whose warnings read its style before the rules are written); props another pass reads.
 */
function patchKind(
  before: Element,
  after: Element,
  published: readonly string[],
  markupKept: boolean,
): PatchKind | null {
  const fields = new Set([...Object.keys(before), ...Object.keys(after)]);
  for (const field of fields) {
    if (PATCHED_FIELDS.has(field)) continue;
    if (
      !sameData(
        (before as unknown as Record<string, unknown>)[field],
        (after as unknown as Record<string, unknown>)[field],
      )
    )
      return null;
  }
  if (isFreeBox(before) || isFreeBox(after)) return null;
  if (fontFamilyOf(before.style) !== fontFamilyOf(after.style)) return null;
  const beforeStates: unknown = before.states;
  const afterStates: unknown = after.states;
  for (const state of ELEMENT_STATES) {
    const was = isPlainRecord(beforeStates) ? ownValue(beforeStates, state) : undefined;
    const is = isPlainRecord(afterStates) ? ownValue(afterStates, state) : undefined;
    if (fontFamilyOf(was) !== fontFamilyOf(is)) return null;
  }
  for (const property of published)
    if (declares(before.style, property) !== declares(after.style, property)) return null;
  if (sameData(before.props, after.props)) return 'rules';
  if (!markupKept || PROPS_READ_ELSEWHERE.has(after.type)) return null;
  const buttonType = (element: Element) =>
    isPlainRecord(element.props) ? ownValue(element.props, 'buttonType') : undefined;
  if (after.type === 'button' && buttonType(before) !== buttonType(after)) return null;
  return 'markup';
}

function positionsOf(compile: KeptCompile): Map<string, number> {
  if (compile.positions === null) {
    const positions = new Map<string, number>();
    compile.walk.forEach((element, index) => positions.set(element.id, index));
    compile.positions = positions;
  }
  return compile.positions;
}

interface Patch {
  at: number;
  element: Element;
  kind: PatchKind;
}

/** The changes as element places, or null when one of them reaches more than its own rules and markup. */
function patchesFor(compile: KeptCompile, changes: readonly Change[]): Patch[] | null {
  const positions = positionsOf(compile);
  const patches: Patch[] = [];
  for (const { id, before, after } of changes) {
    if (before === undefined || after === undefined) return null;
    const at = positions.get(id);
    if (at === undefined) return null;
    const kind = patchKind(before, after, compile.css.published, compile.markup !== null);
    if (kind === null) return null;
    patches.push({ at, element: after, kind });
  }
  return patches;
}

/** Writes the patched elements and every ancestor of a markup patch again, children before parents. */
function rewriteMarkup(
  compile: KeptCompile,
  markup: MarkupRecord,
  patches: readonly Patch[],
  context: EmitContext,
): boolean {
  let warningsChanged = false;
  const positions = positionsOf(compile);
  const reached = new Set<number>();
  const places = new Set<number>();
  for (const patch of patches) {
    if (patch.kind !== 'markup') continue;
    reached.add(patch.at);
    let at: number | undefined = patch.at;
    while (at !== undefined && !places.has(at)) {
      places.add(at);
      const parent: string | undefined = compile.walk[at].parent;
      at = at === 0 || parent === undefined ? undefined : positions.get(parent);
    }
  }
  // Document order puts every parent before its children: the places written last to first.
  for (const at of [...places].sort((left, right) => right - left)) {
    const element = compile.walk[at];
    if (reached.has(at)) {
      const was = markup.reached[at];
      markup.reached[at] = raisedBy(context, () => reachElement(element, context));
      warningsChanged ||= !sameData(was, markup.reached[at]);
    }
    const children: EmittedChild[] = [];
    for (const id of element.children) {
      const place = positions.get(id);
      if (place !== undefined) children.push({ element: compile.walk[place], markup: markupAt(markup, place) });
    }
    let text = '';
    const was = markup.written[at];
    markup.written[at] = raisedBy(context, () => {
      text = writeElement(element, markup.depths[at], children, context);
    });
    warningsChanged ||= !sameData(was, markup.written[at]);
    markup.own[at] = text;
  }
  return warningsChanged;
}

function raisedBy(context: EmitContext, raise: () => void): CompilerWarning[] {
  const raised = context.raised as CompilerWarning[];
  const from = raised.length;
  raise();
  return raised.slice(from);
}

/** Every warning of the kept compile in the order a compile from scratch raises them. */
function raisedInOrder(compile: KeptCompile): CompilerWarning[] {
  const out = [...compile.raisedBefore];
  const markup = compile.markup;
  if (markup !== null) {
    for (const event of markup.events) {
      const each = event >= 0 ? markup.reached[event] : markup.written[~event];
      for (const warning of each) out.push(warning);
    }
    for (const warning of compile.raisedBetween) out.push(warning);
  }
  for (const each of compile.css.ruleWarnings) for (const warning of each) out.push(warning);
  for (const warning of compile.raisedAfter) out.push(warning);
  return out;
}

/** A run as the compile wrote it, with every rule a recompile wrote again in its place. */
function ruleRun(rules: KeptRules, run: number): string {
  const written = rules.runs[run];
  const last = (run + 1 < rules.firsts.length ? rules.firsts[run + 1] : rules.starts.length) - 1;
  // The run's text between the rules written again is sliced from it, not joined again a rule at a time.
  let text = '';
  let from = 0;
  let rewritten = false;
  for (let at = rules.firsts[run]; at <= last; at += 1) {
    const own = rules.own[at];
    if (own === undefined) continue;
    text = `${text}${written.slice(from, rules.starts[at])}${own}`;
    from = rules.ends[at];
    rewritten = true;
  }
  return rewritten ? `${text}${written.slice(from)}` : written;
}

/** The stylesheet from its runs; the runs that hold a patched rule joined again. */
function patchedCss(compile: KeptCompile, patches: readonly Patch[]): string {
  const rules = compile.css.rules;
  for (const run of new Set(patches.map((patch) => runOf(rules, patch.at))))
    compile.ruleRuns[run] = ruleRun(rules, run);
  return cssOfParts({ head: compile.css.head, rules: compile.ruleRuns, tail: compile.css.tail });
}

/**
 * What a recompile changed, for a shown copy of the earlier answer to follow without loading the new one: the
 * elements whose own markup was written anew (their markup as the new answer holds it, ancestors aside, which
 * changed only by holding it) and the elements whose rules were. `from` is the earlier answer's text.
 */
export interface CompileChanges {
  from: { html: string; css: string; js: string };
  /**
   * `keep` (a compile from scratch whose structure changed, see structuralChanges.ts): elements inside the new
   * markup whose shown node stays, moved to its new place; `moved` the kept ones whose place changed.
   */
  replaced: { id: string; html: string; keep?: string[]; moved?: string[] }[];
  rules: string[];
}

function patched(
  compile: KeptCompile,
  tree: ElementTree,
  options: CompileOptions,
  patches: readonly Patch[],
): CompileChanges {
  const from = { html: compile.result.html, css: compile.result.css, js: compile.result.js };
  const context: EmitContext = {
    options,
    warnings: [],
    reported: new Set(),
    carriedRoles: compile.carriedRoles,
    snippetCss: compile.snippetCss,
    rootPrefix: compile.rootPrefix,
    raised: [],
  };
  for (const { at, element } of patches) compile.walk[at] = element;
  let html = compile.result.html;
  let warningsChanged = false;
  if (compile.markup !== null && patches.some((patch) => patch.kind === 'markup')) {
    warningsChanged = rewriteMarkup(compile, compile.markup, patches, context);
    const body = markupAt(compile.markup, 0);
    html = compile.sprite === '' ? body : `${compile.sprite}\n${body}`;
  }
  const rules: string[] = [];
  for (const { at, element } of patches) {
    const was = compile.css.ruleWarnings[at];
    const rule = ruleAt(compile.css.rules, at);
    let text = '';
    compile.css.ruleWarnings[at] = raisedBy(context, () => {
      text = elementRuleText(context, tree, element, compile.css.published);
    });
    compile.css.rules.own[at] = text;
    if (text !== rule) rules.push(element.id);
    warningsChanged ||= !sameData(was, compile.css.ruleWarnings[at]);
  }
  compile.options = { ...options };
  // Most edits raise what they raised before: then the answer's warnings stand as they were.
  const warnings = warningsChanged ? distinctWarnings(raisedInOrder(compile)) : compile.result.warnings;
  compile.result = { ...compile.result, html, css: patchedCss(compile, patches), warnings };
  const record = compile.markup;
  const replaced: CompileChanges['replaced'] = [];
  if (record !== null)
    for (const { at, element, kind } of patches)
      if (kind === 'markup') replaced.push({ id: element.id, html: markupAt(record, at).trimStart() });
  return { from, replaced, rules };
}

let lastChanges: CompileChanges | null = null;

/** What the latest `recompile` that answered changed (an empty change list when nothing did); taken once. */
export function takeRecompileChanges(): CompileChanges | null {
  const changes = lastChanges;
  lastChanges = null;
  return changes;
}

/** The kept compile of the same page with the same options, most recent first, if any: what a compile follows. */
export function earlierCompile(
  tree: ElementTree,
  options: CompileOptions,
  among: readonly KeptCompile[] = kept,
): KeptCompile | null {
  for (const compile of among)
    if (
      (compile.tree === tree || sameTreeFields(compile.tree, tree, RETIRED_FIELDS)) &&
      sameOptions(compile.options, options)
    )
      return compile;
  return null;
}

/** The artefacts of the tree from a kept compile of it, or null when it must be compiled from scratch. */
export function recompile(tree: ElementTree, options: CompileOptions): Omit<CompileResult, 'durationMs'> | null {
  lastChanges = null;
  for (const compile of kept) {
    if (compile.tree !== tree && !sameTreeFields(compile.tree, tree)) continue;
    if (!sameOptions(compile.options, options)) continue;
    const changes = compile.tree.elements === tree.elements ? [] : changedElements(compile.tree, tree);
    if (changes === null) continue;
    const patches = patchesFor(compile, changes);
    if (patches === null) return null;
    const from = { html: compile.result.html, css: compile.result.css, js: compile.result.js };
    lastChanges = patches.length > 0 ? patched(compile, tree, options, patches) : { from, replaced: [], rules: [] };
    compile.tree = tree;
    rememberCompile(compile);
    return copied(compile.result);
  }
  return null;
}
