import { describe, expect, it } from 'vitest';

import { moveElement } from '../ir/move';
import { renameElement } from '../ir/edit';
import { buildTree } from '../ir/testSupport';
import type { ElementId } from '../ir/types';
import { changedFieldsOf, describeTreeDiff, diffTrees } from './diff';
import { DAY_MS, purgeExpired, retentionBand, selectPurgeable } from './retention';
import {
  autosaveDue,
  deleteVersion,
  isFirstOfSession,
  recordSnapshot,
  renameVersion,
  restoreVersion,
  type VersionRecord,
} from './store';

const HOUR = 3_600_000;
const NOW = 1_800_000_000_000;
const hash = (n: number) => n.toString(16).padStart(64, '0');

function auto(n: number, ageMs: number, extra: Partial<VersionRecord> = {}): VersionRecord {
  return {
    hash: hash(n),
    createdAt: NOW - ageMs,
    kind: 'auto',
    description: null,
    sessionId: 's',
    isSessionFirst: false,
    ...extra,
  };
}

describe('the record list', () => {
  it('adds a snapshot as the newest, marks the first of a session, and skips an unchanged tree', () => {
    const first = recordSnapshot([], { now: 1, sessionId: 'a', hash: hash(1) });
    expect(first).toEqual([
      { hash: hash(1), createdAt: 1, kind: 'auto', description: null, sessionId: 'a', isSessionFirst: true },
    ]);
    expect(recordSnapshot(first, { now: 2, sessionId: 'a', hash: hash(1) })).toBe(first);
    const second = recordSnapshot(first, { now: 2, sessionId: 'a', hash: hash(2), kind: 'manual', description: 'x' });
    expect(second.map((r) => [r.hash, r.isSessionFirst, r.kind])).toEqual([
      [hash(2), false, 'manual'],
      [hash(1), true, 'auto'],
    ]);
    // An older record of the same hash does not stop a new one; a new session an hour later is first again.
    const third = recordSnapshot(second, { now: 2 + HOUR, sessionId: 'b', hash: hash(1) });
    expect(third[0]).toMatchObject({ hash: hash(1), sessionId: 'b', isSessionFirst: true });
    expect(isFirstOfSession(third, 'b')).toBe(false);
    expect(first).toHaveLength(1);
  });

  it('restores forward as a new manual record; delete and rename go by hash and moment together', () => {
    const list = recordSnapshot([], { now: 10, sessionId: 'a', hash: hash(1) });
    const tree = buildTree([]);
    const outcome = restoreVersion(list, { tree, hash: hash(1), kind: 'auto' }, { now: 20, sessionId: 'a' });
    expect(outcome.record).toEqual({
      hash: hash(1),
      createdAt: 20,
      kind: 'manual',
      description: 'Restored auto version',
      sessionId: 'a',
      isSessionFirst: false,
    });
    expect(outcome.versions).toHaveLength(2);
    expect(outcome.tree).toBe(tree);
    expect(deleteVersion(outcome.versions, hash(1), 20)).toEqual(list);
    expect(deleteVersion(outcome.versions, hash(1), 99)).toBe(outcome.versions);
    const renamed = renameVersion(outcome.versions, hash(1), 10, 'kept');
    expect(renamed.map((r) => r.description)).toEqual(['Restored auto version', 'kept']);
    expect(renameVersion(outcome.versions, hash(9), 10, 'x')).toBe(outcome.versions);
  });

  it.each([
    [0, false],
    [9, false],
    [10, true],
    [20, true],
    [25, false],
  ])('change count %i is due: %s', (count, due) => {
    expect(autosaveDue(count)).toBe(due);
  });
});

describe('retention', () => {
  it.each([
    [-5, 'full'],
    [2 * DAY_MS, 'full'],
    [2 * DAY_MS + 1, 'half'],
    [7 * DAY_MS, 'half'],
    [30 * DAY_MS, 'eighth'],
    [30 * DAY_MS + 1, 'expired'],
  ])('an age of %i ms is %s', (age, band) => {
    expect(retentionBand(age)).toBe(band);
  });

  it('keeps twenty young records, thins the half band every second, and keeps protected old ones', () => {
    const young = Array.from({ length: 20 }, (_, i) => auto(i + 1, HOUR + i));
    expect(selectPurgeable(young, NOW)).toEqual([]);

    const recent = Array.from({ length: 15 }, (_, i) => auto(100 + i, HOUR + i));
    const half = [3, 4, 5, 6, 6.5].map((days, i) => auto(200 + i, days * DAY_MS));
    expect(selectPurgeable([...half, ...recent], NOW).map((r) => r.hash)).toEqual([hash(201), hash(203)]);

    const old = [
      auto(300, 400 * DAY_MS, { isSessionFirst: true }),
      auto(301, 400 * DAY_MS, { kind: 'manual' }),
      auto(302, 31 * DAY_MS),
      // Shares a hash with one of the newest fifteen: protected by hash.
      auto(100, 400 * DAY_MS, { sessionId: 'other' }),
    ];
    const { versions, removed } = purgeExpired([...recent, ...old], NOW);
    expect(removed.map((r) => r.hash)).toEqual([hash(302)]);
    expect(versions).toHaveLength(recent.length + 3);
  });
});

describe('the comparison before a restore', () => {
  const tree = buildTree(['text', ['section', ['button']]]);
  const ids = Object.keys(tree.elements.toRecord()) as ElementId[];
  const text = ids.find((id) => tree.elements.get(id)?.type === 'text') as ElementId;
  const section = ids.find((id) => tree.elements.get(id)?.type === 'section') as ElementId;

  it('never counts a rename, counts a move as modifications of parent and children only', () => {
    const renamed = renameElement(tree, text, 'Headline');
    expect(describeTreeDiff(diffTrees(tree, renamed))).toBe(
      'No structural changes. Restoring changes nothing that reaches the page.',
    );
    const moved = moveElement(tree, text, section, 0);
    const diff = diffTrees(tree, moved);
    expect(diff.added).toEqual([]);
    expect(diff.removed).toEqual([]);
    expect(diff.modified.map((each) => [each.id, each.fields])).toEqual(
      [
        [tree.root, ['children']],
        [section, ['children']],
        [text, ['parent']],
      ].sort(([a], [b]) => ((a as string) < (b as string) ? -1 : 1)),
    );
    expect(changedFieldsOf(tree, moved).sort()).toEqual(['children', 'children', 'parent']);
  });

  it('describes added and removed elements in one sentence', () => {
    const small = buildTree(['text']);
    const diff = diffTrees(small, tree);
    expect(describeTreeDiff(diff)).toBe(
      `${diff.added.length + diff.removed.length + diff.modified.length} structural change(s): ${diff.added.length} added, ${diff.removed.length} removed, ${diff.modified.length} changed.`,
    );
    expect(diff.added.length).toBeGreaterThan(0);
  });
});
