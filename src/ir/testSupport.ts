// Builders and the one invariant check the tree-operation tests share. Not part of the application.

import { expect } from 'vitest';

import { bindingIdFor } from './bindingTree';
import type { Binding, TriggerEvent } from './types';
import { newParameter, type ParameterV2, type SnippetV2 } from '../corpus/snippetRecord';
import { canonicalJson } from '../versions/canonical';
import type { ElementId, ElementType, SnippetId } from './ids';
import { createElement, createTree, withElements } from './insert';
import { isPlainRecord } from './own';
import { isRefused } from './refusal';
import { applyChange, treeChange } from './treeChange';
import { readTree, writeTree } from './treeDoor';
import { treeShapeIssue } from './treeShape';
import type { Element, ElementTree } from './types';
import { treeOrder, walkTree } from './walk';

/** Freezes a value and everything inside it, so any write by an operation throws. */
export function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Object.keys(value)) deepFreeze((value as Record<string, unknown>)[key]);
  }
  return value;
}

/** mulberry32: a seeded generator, small, fast and the same on every machine, for the random edit sequences. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export type Spec = ElementType | [ElementType, Spec[]];

/** A tree grown with `createElement` from a nested list of types under a div root. */
export function buildTree(children: Spec[], rootType: ElementType = 'div'): ElementTree {
  let tree = createTree(rootType);
  const grow = (parent: ElementId, specs: Spec[]) => {
    for (const spec of specs) {
      const [type, nested] = typeof spec === 'string' ? [spec, []] : spec;
      const outcome = createElement(tree, parent, type);
      if (isRefused(outcome)) throw new Error(outcome.refused);
      tree = outcome.tree;
      grow(outcome.id, nested);
    }
  };
  grow(tree.root, children);
  return tree;
}

/** A chain of divs `depth` levels below the root; answers the tree and the deepest id. */
export function chain(depth: number): { tree: ElementTree; deepest: ElementId } {
  let tree = createTree();
  let deepest = tree.root;
  for (let i = 0; i < depth; i += 1) {
    const outcome = createElement(tree, deepest, 'div');
    if (isRefused(outcome)) throw new Error(outcome.refused);
    tree = outcome.tree;
    deepest = outcome.id;
  }
  return { tree, deepest };
}

export function id(text: string): ElementId {
  return text as ElementId;
}

export function el(tree: ElementTree, key: string): Element {
  const element = tree.elements.get(key);
  if (element === undefined) throw new Error(`${key} is not in the tree`);
  return element;
}

/** The tree as nested ids, "D-1(D-1-T-1 D-1-SEC-1(D-1-SEC-1-B-1))", in document order. */
export function outline(tree: ElementTree, at: string = tree.root): string {
  const element = tree.elements.get(at);
  if (element === undefined) return `?${at}`;
  if (element.children.length === 0) return at;
  return `${at}(${element.children.map((child) => outline(tree, child)).join(' ')})`;
}

/**
 * Stricter than the shape check, for trees the operations built: every element is reachable, its key is
 * its id, and every non-root element is listed exactly once, by its own parent.
 */
export function soundnessIssue(tree: ElementTree): string | null {
  const shape = treeShapeIssue(writeTree(tree));
  if (shape !== null) return shape;
  const keys = tree.elements.keys();
  const walked = walkTree(tree);
  if (walked.length !== keys.length) return `${keys.length - walked.length} element(s) are unreachable`;
  for (const element of walked) {
    if (tree.elements.get(element.id) !== element) return `${element.id} is stored under another key`;
    // The compiler reads props without checking them: every tree past the door holds a record there.
    if (!isPlainRecord(element.props)) return `${element.id} holds props that are not a record`;
    if (element.id === tree.root) continue;
    const parent = element.parent === undefined ? undefined : tree.elements.get(element.parent);
    if (parent === undefined) return `${element.id} has no parent`;
    const listed = parent.children.filter((child) => child === element.id).length;
    if (listed !== 1) return `${element.id} is listed ${listed} times by its parent`;
  }
  return null;
}

export interface ChangeExpectation {
  /** The operation must answer the very same tree. */
  same?: boolean;
  /** Checks on the changed tree. */
  check?: (tree: ElementTree) => void;
}

/**
 * Runs a tree operation on a frozen input and checks, besides the row's own expectation: that the input is
 * unchanged, that an unchanged answer is the very same object, that a changed tree is sound, survives a
 * JSON round trip as it stands (no undefined-valued keys, no NaN), shares every element it did not change,
 * mints no id the input retired, is walked alike by the walks that trust it and the one that checks, and that
 * applying the recorded change's inverse restores the input.
 */
export function expectTreeChange<R>(
  input: ElementTree,
  run: (tree: ElementTree) => R,
  pick: (result: R) => ElementTree,
  expectation: ChangeExpectation,
): R {
  deepFreeze(input);
  const before = canonicalJson(input);
  const result = run(input);
  const output = pick(result);
  expect(canonicalJson(input)).toBe(before);
  if (expectation.same === true) {
    expect(output).toBe(input);
    return result;
  }
  expect(output).not.toBe(input);
  expect(soundnessIssue(output)).toBeNull();
  // The walks that trust a sound tree see what the checking walk sees.
  expect(treeOrder(output).map((element) => element.id)).toEqual(walkTree(output).map((element) => element.id));
  expect(JSON.parse(JSON.stringify(output))).toStrictEqual(writeTree(output));
  expect(readSound(JSON.parse(JSON.stringify(output)))).toStrictEqual(readSound(writeTree(output)));
  const retired = new Set<string>(input.retired ?? []);
  for (const key of output.elements.keys()) {
    const previous = input.elements.get(key);
    if (previous === undefined) expect(retired.has(key), `${key} was retired`).toBe(false);
    else if (canonicalJson(previous) === canonicalJson(output.elements.get(key))) {
      expect(output.elements.get(key), `${key} is unchanged but copied`).toBe(previous);
    }
  }
  // The change history records undoes exactly and redoes exactly.
  const change = treeChange(input, output);
  expect(writeTree(applyChange(output, change, 'undo'))).toStrictEqual(writeTree(input));
  expect(JSON.stringify(applyChange(output, change, 'undo'))).toBe(JSON.stringify(input));
  expect(JSON.stringify(applyChange(input, change, 'redo'))).toBe(JSON.stringify(output));
  expectation.check?.(output);
  return result;
}

/** The same, for operations that answer a tree directly. */
export function expectTreeOp(
  input: ElementTree,
  run: (tree: ElementTree) => ElementTree,
  expectation: ChangeExpectation,
) {
  return expectTreeChange(input, run, (tree) => tree, expectation);
}

/** Appends a binding on its trigger element with the first free id, as the binding layer would. */
export function withBinding(
  tree: ElementTree,
  trigger: string,
  event: TriggerEvent,
  targets: string[] = [],
  extra: Partial<Binding> = {},
): ElementTree {
  const owner = el(tree, trigger);
  const binding: Binding = {
    id: bindingIdFor(tree, owner.id, event),
    trigger: { element: owner.id, event },
    action: 'toggle-panel' as SnippetId,
    targets: targets as ElementId[],
    params: {},
    isManual: false,
    ...extra,
  };
  return withElements(tree, [{ ...owner, bindings: [...owner.bindings, binding] } as Element]);
}

/** A complete snippet record with quiet defaults; the row names only what it is about. */
export function snippetRecord(id: string, overrides: Partial<SnippetV2> = {}): SnippetV2 {
  return {
    id: id as SnippetId,
    name: `Snippet ${id}`,
    category: 'layout',
    subcategory: '',
    description: 'A snippet used by the tests.',
    tags: [],
    code_blocks: { html_code: '<div></div>', css_code: null, javascript_code: null, php_code: null, sql_code: null },
    dependencies: [],
    required_scripts: [],
    hooks: [],
    parameters: [],
    mobile: { state: 'assumed', reason: null, fallback: null },
    provides: [],
    requires: [],
    substitutable_for: [],
    archetypes: ['portfolio'],
    provenance: { source: 'hand-written', attribution: null, disposition: 'not-applicable', notes: '' },
    review: { verdict: 'pass', reason: 'Looks fine.', clean_room: true },
    source_file: `${id}.json`,
    schema_version: 2,
    ...overrides,
  };
}

export function parameter(
  name: string,
  value: ParameterV2['default'],
  overrides: Partial<ParameterV2> = {},
): ParameterV2 {
  return newParameter({ name, label: name, type: 'string', default: value, ...overrides });
}

/**
 * The tree with the given entries written into its element map by key, unchecked: how a test builds a tree a
 * damaged file would load as, or changes an element in place of an operation.
 */
export function withEntries(tree: ElementTree, entries: Record<string, unknown>): ElementTree {
  let elements = tree.elements;
  for (const key of Object.keys(entries)) elements = elements.set(key, entries[key] as Element);
  return { ...tree, elements };
}

/** The tree `readTree` reads from a value a test knows to be sound; a refusal fails the test with its sentence. */
export function readSound(value: unknown): ElementTree {
  const read = readTree(value);
  if (read.tree === null) throw new Error(read.refused);
  return read.tree;
}
