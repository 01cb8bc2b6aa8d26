import { describe, expect, it } from 'vitest';

import { removeElementCascade } from '../ir/bindingTree';
import { withBinding } from '../ir/testSupport';
import { writeTree } from '../ir/treeDoor';
import { commitBindingTree } from './commitBindingTree';
import { expectSameTree, storeWith } from './storeTestSupport';

describe('commitBindingTree', () => {
  it('commits a computed tree as one undo step, undone and redone whole', () => {
    const store = storeWith({ home: ['text', ['section', ['button']]] });
    const start = store.getState().tree;
    const bound = withBinding(start, 'D-1-SEC-1-B-1', 'click', ['D-1-T-1']);
    const cascade = removeElementCascade(bound, 'D-1-T-1').tree;
    commitBindingTree(cascade, 'Remove with bindings', store);
    expect(store.getState().past).toHaveLength(1);
    expect(store.getState().tree).toBe(cascade);
    store.getState().undo();
    expectSameTree(store.getState().tree, start);
    store.getState().redo();
    expectSameTree(store.getState().tree, cascade);
  });

  it('joins an open gesture instead of adding a step, and reads a saved record through the door', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().beginGesture('typing');
    store.getState().renameElement('D-1-T-1' as never, 'A');
    commitBindingTree(writeTree(store.getState().tree), 'Apply chat proposal', store);
    store.getState().endGesture();
    expect(store.getState().past).toHaveLength(1);
    const damaged = { ...writeTree(store.getState().tree), version: 3 };
    expect(() => commitBindingTree(damaged as never, 'x', store)).toThrow('only version 1 can be loaded');
    expect(store.getState().past).toHaveLength(1);
  });
});
