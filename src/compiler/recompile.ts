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
// - What is re-emitted: an element whose style or state styles alone changed gets its rules written again
//   and its warnings replayed in place; everything else of the kept compile is the same by construction (no
//   other pass reads an element's style, except the font-family value and what a published property reads
//   from its publisher, and an edit touching either is compiled from scratch). Any other edit, an element
//   added or removed, a token or page change, a different page: a compile from scratch, kept in turn.
// - The answer is byte for byte the answer of a compile from scratch; the random edit sequences in
//   recompile.test.ts hold it to that.
// - Not promised: trees and options are values. A caller that changes a tree, an element, a registry record or
//   an option's nested object in place after a compile may be answered from the stale copy; the top level
//   of the options is copied, so replacing one of its fields is always seen.
// `forgetCompiles` empties the store (tests and benchmarks that want a compile from scratch).

import { isFreeBox } from '../ir/freebox';
import { isPlainRecord, ownValue } from '../ir/own';
import { ELEMENT_STATES, type Element, type ElementTree } from '../ir/types';
import { distinctWarnings } from './context';
import { cssOfParts, elementRuleText, type CssParts } from './css';
import type { CompileOptions, CompileResult, CompilerWarning, EmitContext, SnippetCssPlan } from './types';

/** A kept compile: the state a recompile starts from. Changed in place when a recompile uses it. */
export interface KeptCompile {
  tree: ElementTree;
  options: CompileOptions;
  /** The compile's walk, and each element's place in it (made when a recompile first needs it). */
  walk: readonly Element[];
  positions: Map<string, number> | null;
  css: Pick<CssParts, 'head' | 'rules' | 'ruleWarnings' | 'tail' | 'published'>;
  raisedBefore: CompilerWarning[];
  raisedAfter: CompilerWarning[];
  carriedRoles: Set<string>;
  snippetCss: SnippetCssPlan;
  rootPrefix: string;
  result: Omit<CompileResult, 'durationMs'>;
}

/** How many compiles are kept: the page on the canvas, its mobile variant and one more page. */
const KEPT_COMPILES = 3;
/** More changed elements than this and the diff stops: a compile from scratch is as cheap by then. */
const MOST_CHANGES = 256;

let kept: KeptCompile[] = [];

/** Drops every kept compile. */
export function forgetCompiles(): void {
  kept = [];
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
  css: CssParts,
  walk: readonly Element[],
  result: Omit<CompileResult, 'durationMs'>,
): KeptCompile | null {
  const raised = context.raised;
  if (raised === undefined) return null;
  return {
    tree,
    options: { ...options },
    walk,
    positions: null,
    css: { head: css.head, rules: css.rules, ruleWarnings: css.ruleWarnings, tail: css.tail, published: css.published },
    raisedBefore: raised.slice(0, css.rulesRaised.from),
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
  if (typeof left !== 'object' || typeof right !== 'object' || left === null || right === null || depth > 32) return false;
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

/** Every field of the trees but their element maps agrees. */
function sameTreeFields(left: ElementTree, right: ElementTree): boolean {
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) {
    if (key === 'elements') continue;
    if (!sameData((left as unknown as Record<string, unknown>)[key], (right as unknown as Record<string, unknown>)[key])) return false;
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

const STYLE_FIELDS: ReadonlySet<string> = new Set(['style', 'states']);

/**
 * Whether the change reaches the stylesheet's rule for this element alone: only its style maps changed, not
 * their font families (the font faces and their warnings read those), not a property the page publishes
 * (the publisher's descendants read whether it declares one), and it is not a free box (whose warnings read
 * its style before the rules are written).
 */
function ruleOnly(before: Element, after: Element, published: readonly string[]): boolean {
  const fields = new Set([...Object.keys(before), ...Object.keys(after)]);
  for (const field of fields) {
    if (STYLE_FIELDS.has(field)) continue;
    if (!sameData((before as unknown as Record<string, unknown>)[field], (after as unknown as Record<string, unknown>)[field])) return false;
  }
  if (isFreeBox(before) || isFreeBox(after)) return false;
  if (fontFamilyOf(before.style) !== fontFamilyOf(after.style)) return false;
  const beforeStates: unknown = before.states;
  const afterStates: unknown = after.states;
  for (const state of ELEMENT_STATES) {
    const was = isPlainRecord(beforeStates) ? ownValue(beforeStates, state) : undefined;
    const is = isPlainRecord(afterStates) ? ownValue(afterStates, state) : undefined;
    if (fontFamilyOf(was) !== fontFamilyOf(is)) return false;
  }
  for (const property of published) if (declares(before.style, property) !== declares(after.style, property)) return false;
  return true;
}

function positionsOf(compile: KeptCompile): Map<string, number> {
  if (compile.positions === null) {
    const positions = new Map<string, number>();
    compile.walk.forEach((element, index) => positions.set(element.id, index));
    compile.positions = positions;
  }
  return compile.positions;
}

/** The changes as element places, or null when one of them reaches more than its own rules. */
function rulePatches(compile: KeptCompile, changes: readonly Change[]): Array<{ at: number; element: Element }> | null {
  const positions = positionsOf(compile);
  const patches: Array<{ at: number; element: Element }> = [];
  for (const { id, before, after } of changes) {
    if (before === undefined || after === undefined) return null;
    const at = positions.get(id);
    if (at === undefined || !ruleOnly(before, after, compile.css.published)) return null;
    patches.push({ at, element: after });
  }
  return patches;
}

function patched(compile: KeptCompile, tree: ElementTree, options: CompileOptions, patches: ReadonlyArray<{ at: number; element: Element }>): void {
  const raised: CompilerWarning[] = [];
  const context: EmitContext = {
    options,
    warnings: [],
    reported: new Set(),
    carriedRoles: compile.carriedRoles,
    snippetCss: compile.snippetCss,
    rootPrefix: compile.rootPrefix,
    raised,
  };
  for (const { at, element } of patches) {
    const from = raised.length;
    compile.css.rules[at] = elementRuleText(context, tree, element, compile.css.published);
    compile.css.ruleWarnings[at] = raised.slice(from);
  }
  const warnings = distinctWarnings(
    (function* replay() {
      yield* compile.raisedBefore;
      for (const each of compile.css.ruleWarnings) yield* each;
      yield* compile.raisedAfter;
    })(),
  );
  compile.options = { ...options };
  compile.result = { ...compile.result, css: cssOfParts(compile.css), warnings };
}

/** The artefacts of the tree from a kept compile of it, or null when it must be compiled from scratch. */
export function recompile(tree: ElementTree, options: CompileOptions): Omit<CompileResult, 'durationMs'> | null {
  for (const compile of kept) {
    if (compile.tree !== tree && !sameTreeFields(compile.tree, tree)) continue;
    if (!sameOptions(compile.options, options)) continue;
    const changes = compile.tree.elements === tree.elements ? [] : changedElements(compile.tree, tree);
    if (changes === null) continue;
    const patches = rulePatches(compile, changes);
    if (patches === null) return null;
    if (patches.length > 0) patched(compile, tree, options, patches);
    compile.tree = tree;
    rememberCompile(compile);
    return copied(compile.result);
  }
  return null;
}
