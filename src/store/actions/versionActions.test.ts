import { describe, expect, it } from 'vitest';

import { renameElement } from '../../ir/edit';
import { buildTree, withEntries } from '../../ir/testSupport';
import { expectSameTree, expectSound, storeWith } from '../storeTestSupport';
import { RESTORE_PAGE_CHANGED } from './versionActions';

describe('restoring a page version', () => {
  it('is one undo step that starts the change count again, and undo brings the page back', () => {
    const store = storeWith({ home: ['text'], about: ['button'] });
    const start = store.getState().tree;
    const root = start.root;
    store.getState().commitTree(renameElement(start, root, 'Edited'), 'rename');
    const edited = store.getState().tree;
    expect(store.getState().changeCount).toBe(1);
    const version = buildTree(['text', 'image']);

    expect(store.getState().restorePageVersion(version, edited)).toEqual({ ok: true, refused: '' });
    const state = store.getState();
    expect(state.tree).toBe(version);
    expect(state.changeCount).toBe(0);
    expect(state.past).toHaveLength(2);
    expect(state.selection).toEqual([]);
    expectSound(state);

    state.undo();
    expectSameTree(store.getState().tree, edited, 'undo of the restore');
    store.getState().redo();
    expectSameTree(store.getState().tree, version, 'redo of the restore');
  });

  it('refuses a page that changed since the restore was prepared, and a tree that cannot be walked', () => {
    const store = storeWith({ home: ['text'] });
    const before = store.getState().tree;
    const stale = buildTree([]);
    expect(store.getState().restorePageVersion(buildTree(['image']), stale)).toEqual({
      ok: false,
      refused: RESTORE_PAGE_CHANGED,
    });
    const broken = withEntries(buildTree([]), {
      'D-9': { id: 'D-9', type: 'div', children: ['D-404'], parent: 'D-1' },
    });
    const refused = store.getState().restorePageVersion(broken, before);
    expect(refused.ok).toBe(false);
    expect(refused.refused).toMatch(/\.$/);
    expect(store.getState().tree).toBe(before);
    expect(store.getState().past).toHaveLength(0);
  });
});
