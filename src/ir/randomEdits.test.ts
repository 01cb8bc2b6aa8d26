// Seeded random edit sequences: inserts, moves, removals, clones, bindings and requirements in any order
// must keep every tree sound. A failing seed is printed with its step; add it to NAMED_SEEDS to keep it.

import { describe, expect, it } from 'vitest';

import { TRIGGER_EVENTS } from './ids';
import { canonicalJson, canonicalTreeJson } from '../versions/canonical';
import { cloneSubtreeInto, cloneWholeTree } from './clone';
import { convertKind } from './convert';
import { setStyle } from './edit';
import { ELEMENT_TYPES, type ElementId } from './ids';
import { canNest, createElement } from './insert';
import { migrateTreeIds } from './migrate';
import { moveElement } from './move';
import { tryRemoveIn } from './place';
import { isRefused } from './refusal';
import { satisfyRole, writeRequirements } from './requirements';
import { buildTree, deepFreeze, seededRandom, soundnessIssue, withBinding } from './testSupport';
import type { Element, ElementTree } from './types';
import { elementDepth, isContainer, MAX_NESTING_DEPTH, subtreeHeight, walkTree } from './walk';

/** The reference walk: plain recursion over the children lists. */
function recursiveOrder(tree: ElementTree, at: string = tree.root, out: string[] = []): string[] {
  out.push(at);
  for (const child of tree.elements.get(at)!.children) recursiveOrder(tree, child, out);
  return out;
}

interface History {
  everIds: Set<string>;
  everBindings: Set<string>;
}

function checkInvariants(before: ElementTree, after: ElementTree, history: History, label: string) {
  expect(soundnessIssue(after), label).toBeNull();
  expect(JSON.parse(JSON.stringify(after)), label).toStrictEqual(after);
  expect(migrateTreeIds(after), label).toBe(after);
  expect(
    walkTree(after).map((element) => element.id),
    label,
  ).toEqual(recursiveOrder(after));
  expect(canonicalTreeJson(JSON.parse(JSON.stringify(after))), label).toBe(canonicalTreeJson(after));

  const live = new Set(after.elements.keys());
  for (const idText of live) {
    if (!before.elements.has(idText))
      expect(history.everIds.has(idText), `${label}: ${idText} was minted twice`).toBe(false);
    expect(elementDepth(after, idText), label).toBeLessThanOrEqual(MAX_NESTING_DEPTH);
  }
  for (const retired of after.retired ?? [])
    expect(live.has(retired), `${label}: ${retired} is retired and live`).toBe(false);

  const liveBindings = new Set<string>();
  for (const element of after.elements.values() as Element[]) {
    for (const binding of element.bindings) {
      expect(binding.trigger.element, label).toBe(element.id);
      for (const reference of [binding.trigger.element, ...binding.targets]) {
        expect(live.has(reference), `${label}: ${binding.id} names ${reference}`).toBe(true);
      }
      expect(liveBindings.has(binding.id), `${label}: ${binding.id} twice`).toBe(false);
      liveBindings.add(binding.id);
      const existed = before.elements
        .values()
        .some((each) => (each as Element).bindings.some((b) => b.id === binding.id));
      if (!existed)
        expect(history.everBindings.has(binding.id), `${label}: ${binding.id} was minted twice`).toBe(false);
    }
  }
  for (const retired of after.retiredBindings ?? []) expect(liveBindings.has(retired), label).toBe(false);

  for (const idText of live) history.everIds.add(idText);
  for (const idText of liveBindings) history.everBindings.add(idText);
}

const ROLES = ['google-fonts', 'tom-select', 'linked.target', 'MySQL'];

/** How often each kind of edit changed the tree, over every sequence run. */
const changedBy = new Map<string, number>();

function runSequence(seed: number, steps: number) {
  const next = seededRandom(seed);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)];
  const other = buildTree(['text', ['section', ['button', ['div', ['image']]]]]);
  let tree = buildTree(['text', ['section', ['button']]]);
  const history: History = { everIds: new Set(tree.elements.keys()), everBindings: new Set() };

  for (let step = 0; step < steps; step += 1) {
    const before = deepFreeze(tree);
    const snapshot = canonicalJson(before);
    const ids = before.elements.keys();
    const containers = ids.filter((key) => isContainer(before.elements.get(key)!.type));
    const someId = () => pick(ids);
    const index = () => Math.floor(next() * 6) - 1;
    const roll = next();
    let op: string;
    let identityOnNoChange = true;

    if (roll < 0.3) {
      op = 'insert';
      tree = createElement(before, pick(ids) as ElementId, pick(ELEMENT_TYPES), index()).tree;
    } else if (roll < 0.48) {
      op = 'move';
      tree = moveElement(before, someId(), someId(), next() < 0.2 ? undefined : index());
    } else if (roll < 0.6) {
      op = 'remove';
      const outcome = tryRemoveIn(before, someId());
      expect(outcome.removed, `seed ${seed} step ${step}`).toBe(outcome.tree !== before);
      tree = outcome.tree;
    } else if (roll < 0.7) {
      op = 'clone';
      const fromOther = next() < 0.3;
      const source = fromOther ? other : before;
      const sourceId = pick(source.elements.keys());
      const parent = pick(containers);
      // The cloner leaves the nesting cap to its callers, as the store's actions do.
      if (elementDepth(before, parent) + subtreeHeight(source, sourceId) <= MAX_NESTING_DEPTH) {
        tree = cloneSubtreeInto(before, source, sourceId, parent, index())?.tree ?? before;
      }
    } else if (roll < 0.82) {
      op = 'bind';
      const targets = ids.filter(() => next() < 0.15);
      tree = withBinding(before, someId(), pick(TRIGGER_EVENTS), targets);
    } else if (roll < 0.9) {
      op = 'require';
      identityOnNoChange = false;
      const roles = ROLES.filter(() => next() < 0.5);
      tree = writeRequirements(
        before,
        someId(),
        roles,
        roles.filter(() => next() < 0.5),
      );
    } else if (roll < 0.95) {
      op = 'satisfy';
      tree = satisfyRole(before, pick(ROLES));
    } else {
      op = 'restyle';
      identityOnNoChange = false;
      const target = someId();
      tree =
        next() < 0.5
          ? convertKind(before, target, pick(['flow', 'anchored'] as const))
          : setStyle(before, target, { left: '4px', order: null });
    }

    const label = `seed ${seed} step ${step} (${op})`;
    expect(canonicalJson(before), `${label}: the input changed`).toBe(snapshot);
    if (identityOnNoChange && canonicalJson(tree) === snapshot)
      expect(tree, `${label}: no-op copied the tree`).toBe(before);
    checkInvariants(before, tree, history, label);
    if (tree !== before) changedBy.set(op, (changedBy.get(op) ?? 0) + 1);
  }

  // A whole-page copy of whatever the sequence built is sound too, with nothing dangling.
  const copy = cloneWholeTree(tree);
  expect(copy).not.toBeNull();
  expect(soundnessIssue(copy?.tree as ElementTree)).toBeNull();
  expect(copy?.droppedBindings).toEqual([]);
  return tree;
}

// Seeds that once failed are kept by name.
const NAMED_SEEDS: number[] = [];

describe('random edit sequences', () => {
  it.each([...NAMED_SEEDS, ...Array.from({ length: 40 }, (_, i) => 1000 + i * 7919)])(
    'seed %i',
    (seed) => {
      const tree = runSequence(seed, 80);
      expect(tree.elements.keys().length).toBeGreaterThan(0);
    },
    120_000,
  );

  it('changed trees with every kind of edit, so the sequences are not vacuous', () => {
    for (const op of ['insert', 'move', 'remove', 'clone', 'bind', 'require', 'satisfy', 'restyle']) {
      expect(changedBy.get(op) ?? 0, op).toBeGreaterThan(5);
    }
  });

  it('refuses moves exactly as canNest and the container rule say', () => {
    const next = seededRandom(7);
    let tree = buildTree(['text', ['section', [['div', ['button']], 'text']], ['form', ['text']]]);
    for (let step = 0; step < 300; step += 1) {
      const ids = tree.elements.keys();
      const moving = ids[Math.floor(next() * ids.length)];
      const target = ids[Math.floor(next() * ids.length)];
      const moved = moveElement(tree, moving, target);
      const allowed =
        moving !== tree.root &&
        isContainer(tree.elements.get(target)!.type) &&
        !isRefused(canNest(tree, target, moving));
      if (!allowed) expect(moved).toBe(tree);
      else {
        expect(moved.elements.get(moving)!.parent).toBe(target);
        expect(moved.elements.get(target)!.children.at(-1)).toBe(moving);
      }
      tree = moved;
      if (next() < 0.3) tree = createElement(tree, tree.root, 'div').tree;
    }
  });
});
