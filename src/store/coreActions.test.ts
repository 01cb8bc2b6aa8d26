import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createTree } from '../ir/insert';
import { snippetRecord } from '../ir/testSupport';
import type { ElementId, ElementTree } from '../ir/types';
import { setProjectClock } from './context';
import { createProjectStore } from './createProjectStore';
import { LOAD_GATE_HELD_NOTICE } from './notices';
import {
  expectSameTree,
  expectSound,
  page,
  siteWith,
  storeWith,
  tickingClock,
  treeBeforeStep,
} from './storeTestSupport';
import { HISTORY_LIMIT } from './types';

const id = (text: string) => text as ElementId;
const TEXT = id('D-1-T-1');
const SECTION = id('D-1-SEC-1');

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

describe('creation', () => {
  it('boots on one "Untitled site" page, the name the host registers a new project under', () => {
    const state = createProjectStore().getState();
    expect(state.site.name).toBe('Untitled site');
    expect(state.site.pages.map((each) => each.id)).toEqual([state.activePageId]);
    expectSound(state);
  });

  it('gives the home page the tree and every other listed page a fresh one', () => {
    const tree = storeWith({ x: ['text'] }).getState().tree;
    const state = createProjectStore(tree, siteWith(['a', 'home', 'b'])).getState();
    expect(state.activePageId).toBe('a');
    expect(state.tree).toBe(tree);
    expect(Object.keys(state.pages)).toEqual(['a', 'home', 'b']);
    expect(state.pages[page('b')]).toEqual(createTree());
  });
});

describe('history', () => {
  it('keeps 100 steps and counts every change, whatever the cap or a cleared history does', () => {
    const store = storeWith({ home: ['text'] });
    for (let i = 0; i < 101; i += 1) store.getState().renameElement(TEXT, `Name ${i}`);
    expect(store.getState().past).toHaveLength(HISTORY_LIMIT);
    expect(store.getState().changeCount).toBe(101);
    store.getState().clearHistory();
    expect(store.getState().past).toEqual([]);
    expect(store.getState().changeCount).toBe(101);
  });

  it('records two hundred writes inside one gesture as one step, and an all-no-op gesture as none', () => {
    const store = storeWith({ home: ['text'] });
    const s = () => store.getState();
    s().beginGesture('resize bottom right');
    for (let i = 0; i < 200; i += 1) s().setStyle(TEXT, { width: `${i}px` });
    s().endGesture();
    expect(s().past).toHaveLength(1);
    expect(s().changeCount).toBe(1);
    s().beginGesture('resize bottom right');
    s().setStyle(TEXT, { width: '199px' });
    s().endGesture();
    expect(s().past).toHaveLength(1);
    expect(s().changeCount).toBe(1);
  });

  it('counts a gesture that changed the tree and changed it back once', () => {
    const store = storeWith({ home: ['text'] });
    const before = store.getState().tree;
    store.getState().beginGesture('move selection');
    store.getState().setStyle(TEXT, { width: '1px' });
    store.getState().setStyle(TEXT, { width: null });
    store.getState().endGesture();
    expect(store.getState().changeCount).toBe(1);
    expectSameTree(treeBeforeStep(store.getState().tree, store.getState().past[0]), before);
  });

  it('nests no gestures: an inner begin joins the open one and the first end closes it', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().beginGesture('outer');
    store.getState().beginGesture('inner');
    expect(store.getState().gesture?.label).toBe('outer');
    store.getState().renameElement(TEXT, 'x');
    store.getState().endGesture();
    expect(store.getState().gesture).toBeNull();
    expect(store.getState().past).toHaveLength(1);
  });

  it('cancels a gesture back to its base, stacks and count untouched', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().renameElement(TEXT, 'a');
    const base = store.getState().tree;
    store.getState().beginGesture('resize top');
    store.getState().setStyle(TEXT, { height: '3px' });
    store.getState().cancelGesture();
    expect(store.getState().tree).toBe(base);
    expect(store.getState().past).toHaveLength(1);
    expect(store.getState().changeCount).toBe(1);
    expectSound(store.getState());
  });

  it('keeps the redo stack through a refused operation', () => {
    const store = storeWith({ home: ['text', 'section'] });
    store.getState().renameElement(TEXT, 'a');
    store.getState().undo();
    store.getState().moveElement(SECTION, TEXT);
    expect(store.getState().future).toHaveLength(1);
    store.getState().redo();
    expect(store.getState().tree.elements.get(TEXT)!.name).toBe('a');
  });

  it('drops an open gesture on undo, going back before the last step; redo brings the gesture tree back', () => {
    const store = storeWith({ home: ['text'] });
    const start = store.getState().tree;
    store.getState().renameElement(TEXT, 'first');
    store.getState().beginGesture('resize right');
    store.getState().setStyle(TEXT, { width: '5px' });
    const gestured = store.getState().tree;
    store.getState().undo();
    expect(store.getState().gesture).toBeNull();
    expectSameTree(store.getState().tree, start);
    store.getState().redo();
    expectSameTree(store.getState().tree, gestured);
  });

  it('keeps a gesture open through redo', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().renameElement(TEXT, 'x');
    store.getState().undo();
    store.getState().beginGesture('g');
    store.getState().redo();
    expect(store.getState().gesture?.label).toBe('g');
  });

  it('answers canUndo and canRedo from the stacks, and empty stacks do nothing', () => {
    const store = storeWith({ home: ['text'] });
    const before = store.getState();
    store.getState().undo();
    store.getState().redo();
    expect(store.getState()).toBe(before);
    expect(store.getState().canUndo()).toBe(false);
    store.getState().renameElement(TEXT, 'x');
    expect(store.getState().canUndo()).toBe(true);
    store.getState().undo();
    expect(store.getState().canRedo()).toBe(true);
  });
});

describe('the invented-tree mark', () => {
  it('comes back with the invented tree on undo and goes again on redo', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().loadSite(siteWith(['home', 'lost']), { home: store.getState().tree });
    store.getState().switchPage(page('lost'));
    expect(store.getState().synthesizedPages).toEqual(['lost']);
    const root = store.getState().tree.root;
    store.getState().insertElement(root, 'text');
    expect(store.getState().synthesizedPages).toEqual([]);
    store.getState().undo();
    expect(store.getState().synthesizedPages).toEqual(['lost']);
    store.getState().redo();
    expect(store.getState().synthesizedPages).toEqual([]);
  });

  it('comes back when a gesture on an invented page is cancelled', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().loadSite(siteWith(['lost']), {});
    store.getState().beginGesture('g');
    store.getState().insertElement(store.getState().tree.root, 'text');
    expect(store.getState().synthesizedPages).toEqual([]);
    store.getState().cancelGesture();
    expect(store.getState().synthesizedPages).toEqual(['lost']);
  });
});

describe('selection', () => {
  it('replaces, toggles and clears without touching the history', () => {
    const store = storeWith({ home: ['text', 'section'] });
    store.getState().select([TEXT]);
    store.getState().toggleSelected(SECTION);
    expect(store.getState().selection).toEqual([TEXT, SECTION]);
    store.getState().toggleSelected(TEXT);
    expect(store.getState().selection).toEqual([SECTION]);
    store.getState().clearSelection();
    expect(store.getState().selection).toEqual([]);
    expect(store.getState().past).toEqual([]);
  });

  it('tells no one of a selection chosen again as it stands', () => {
    // A click on the element already selected, over and over: every panel that shows the selection would
    // render again for each.
    const store = storeWith({ home: ['text', 'section'] });
    store.getState().select([TEXT, SECTION]);
    const held = store.getState();
    let told = 0;
    const stop = store.subscribe(() => (told += 1));
    store.getState().select([TEXT, SECTION]);
    expect([told, store.getState()]).toEqual([0, held]);
    store.getState().select([SECTION, TEXT]);
    store.getState().select([TEXT]);
    expect([told, store.getState().selection]).toEqual([2, [TEXT]]);
    stop();
  });
});

describe('switching pages', () => {
  it('parks and restores each page history exactly; an edit on one page is not undoable from another', () => {
    const store = storeWith({ a: ['text'], b: ['section'] });
    const s = () => store.getState();
    s().renameElement(TEXT, 'one');
    s().renameElement(TEXT, 'two');
    s().undo();
    const parked = { past: s().past, future: s().future, count: s().changeCount };
    s().switchPage(page('b'));
    expect(s().site.lastPageId).toBe('b');
    expect(s().past).toEqual([]);
    s().renameElement(SECTION, 'b edit');
    s().switchPage(page('a'));
    expect(s().past).toEqual(parked.past);
    expect(s().future).toEqual(parked.future);
    expect(s().changeCount).toBe(parked.count);
    s().undo();
    s().undo();
    expect(s().pages[page('b')].elements.get(SECTION)!.name).toBe('b edit');
    expectSound(s());
  });

  it('commits a gesture open during the switch to the page being left', () => {
    const store = storeWith({ a: ['text'], b: ['section'] });
    store.getState().select([TEXT]);
    store.getState().beginGesture('resize right');
    store.getState().setStyle(TEXT, { width: '9px' });
    store.getState().switchPage(page('b'));
    expect(store.getState().gesture).toBeNull();
    expect(store.getState().selection).toEqual([]);
    expect(store.getState().pageHistory[page('a')].past).toHaveLength(1);
    expect(store.getState().pageHistory[page('a')].changeCount).toBe(1);
  });

  it('does nothing for the active page or a page the store does not hold', () => {
    const store = storeWith({ a: ['text'] });
    const before = store.getState();
    store.getState().switchPage(page('a'));
    store.getState().switchPage(page('nope'));
    expect(store.getState()).toBe(before);
  });
});

describe('loading', () => {
  it('opens the home page when the last page is gone, and lists pages without a tree in site order', () => {
    const store = storeWith({ x: ['text'] });
    const site = siteWith(['home', 'b', 'c']);
    site.lastPageId = page('gone');
    const tree = store.getState().tree;
    store.getState().loadSite(site, { b: tree });
    const state = store.getState();
    expect(state.activePageId).toBe('home');
    expect(state.synthesizedPages).toEqual(['home', 'c']);
    expect(state.pages[page('b')]).toBe(tree);
    expect(state.changeCount).toBe(0);
    expectSound(state);
  });

  it('opens the last page it still lists, and starts over: no history, marks, registry or flags', () => {
    const store = storeWith({ a: ['text'], b: ['section'] });
    const s = () => store.getState();
    s().renameElement(TEXT, 'x');
    s().markPagesDirty([page('b')]);
    s().registerSnippet(snippetRecord('hero'));
    s().setOverflowFlags('desktop', []);
    const site = siteWith(['a', 'b']);
    site.lastPageId = page('b');
    s().loadSite(site, { a: s().pages[page('a')], b: s().pages[page('b')] });
    expect(s().activePageId).toBe('b');
    expect(s().past).toEqual([]);
    expect(s().pageHistory).toEqual({});
    expect(s().dirtyPages).toEqual([]);
    expect(s().snippets).toEqual({});
    expect(s().overflowFlags).toEqual({});
  });

  it('can undo a version restore, which restarts the change count and lifts the mark', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().renameElement(TEXT, 'x');
    const before = store.getState().tree;
    const restored = storeWith({ other: ['section'] }).getState().tree;
    store.getState().loadTree(restored);
    expect(store.getState().changeCount).toBe(0);
    expect(store.getState().tree).toBe(restored);
    store.getState().undo();
    expectSameTree(store.getState().tree, before);
  });

  it('commits a tree computed elsewhere as one step, even when it equals the current tree', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().commitTree(store.getState().tree, 'adopt');
    expect(store.getState().past).toHaveLength(1);
    expect(store.getState().changeCount).toBe(1);
    store.getState().beginGesture('drag');
    store.getState().commitTree(createTree(), 'joins');
    expect(store.getState().past).toHaveLength(1);
    store.getState().endGesture();
    expect(store.getState().past).toHaveLength(2);
  });
});

describe('natural sizes', () => {
  it('writes image sizes with no step and no count, and nothing at all when nothing is new', () => {
    const store = storeWith({ home: ['image', 'text'] });
    const IMAGE = id('D-1-IMG-1');
    const before = store.getState();
    store.getState().recordNaturalSizes([
      { id: IMAGE, naturalWidth: 400, naturalHeight: 200 },
      { id: TEXT, naturalWidth: 1, naturalHeight: 1 },
      { id: 'D-9', naturalWidth: 1, naturalHeight: 1 },
    ]);
    const after = store.getState();
    expect(after.tree.elements.get(IMAGE)!.props).toMatchObject({ 'natural-width': 400, 'natural-height': 200 });
    expect(after.tree.elements.get(TEXT)!).toBe(before.tree.elements.get(TEXT)!);
    expect(after.site.pages[0].updatedAt).not.toBe(before.site.pages[0].updatedAt);
    expect(after.past).toEqual([]);
    expect(after.changeCount).toBe(0);
    store.getState().recordNaturalSizes([{ id: IMAGE, naturalWidth: 400, naturalHeight: 200 }]);
    expect(store.getState()).toBe(after);
  });

  it('skips a report whose size is not a finite number', () => {
    const store = storeWith({ home: ['image'] });
    const before = store.getState();
    store.getState().recordNaturalSizes([{ id: 'D-1-IMG-1', naturalWidth: Number.NaN, naturalHeight: 2 }]);
    expect(store.getState()).toBe(before);
  });
});

describe('dirty marks', () => {
  it('lists each page once, marks every page for a token edit and clears the given ones', () => {
    const store = storeWith({ a: ['text'], b: [], c: [] });
    store.getState().markPagesDirty([page('b'), page('b')]);
    store.getState().touchAllPagesForTokenEdit();
    expect(store.getState().dirtyPages).toEqual(['b', 'a', 'c']);
    store.getState().clearDirtyPages([page('a'), page('c')]);
    expect(store.getState().dirtyPages).toEqual(['b']);
  });
});

describe('the load gate', () => {
  it('holds placements in call order and lands them on the loaded tree; other actions run at once', () => {
    const store = storeWith({ home: ['text'] });
    const s = () => store.getState();
    const root = s().tree.root;
    s().beginLoadGate();
    const answers = [
      s().tryInsertElement(root, 'section'),
      s().tryInsertElement(root, 'button'),
      s().tryInsertElement(root, 'image'),
    ];
    expect(answers.every((answer) => answer.refused === LOAD_GATE_HELD_NOTICE && answer.id === null)).toBe(true);
    expect(s().insertElement(root, 'text')).toBeNull();
    s().moveElement(TEXT, root, 0);
    s().renameElement(TEXT, 'ran at once');
    expect(s().tree.elements.get(TEXT)!.name).toBe('ran at once');
    const loaded = storeWith({ home: ['divider'] }).getState().tree;
    s().loadSite(siteWith(['home']), { home: loaded });
    s().endLoadGate();
    const children = s().tree.elements.get(loaded.root)!.children;
    expect(children).toEqual(['D-1-DIV-1', 'D-1-SEC-1', 'D-1-B-1', 'D-1-IMG-1', 'D-1-T-1']);
    expect(s().selection).toEqual(['D-1-T-1']);
    expect(s().past).toHaveLength(4);
  });

  it('answers every held action with its held answer', () => {
    const store = storeWith({ home: ['text'] });
    const s = () => store.getState();
    const tree = s().tree;
    s().beginLoadGate();
    expect(s().insertFreeBox(tree.root)).toEqual({ id: null, refused: LOAD_GATE_HELD_NOTICE });
    expect(s().duplicateElement(TEXT)).toBeNull();
    expect(s().placeSnippet({ snippet: snippetRecord('hero'), parentId: tree.root, index: 0 })).toEqual({
      id: null,
      refused: LOAD_GATE_HELD_NOTICE,
      plan: { missing: [], hostProvided: [], conflicts: [] },
      blockers: [],
    });
    expect(s().setElementRegion(TEXT, 'main')).toEqual({ ok: false, refused: LOAD_GATE_HELD_NOTICE });
    expect(s().applyToChildren([tree.root]).refused).toBe(LOAD_GATE_HELD_NOTICE);
    expect(s().setShadowValue(page('home'), TEXT, '--mx-x', '1px')).toEqual({
      ok: false,
      refused: LOAD_GATE_HELD_NOTICE,
    });
    expect(s().removeElementKeepingBindings(TEXT)).toEqual({ tree, removed: false, blockers: [], refused: '' });
    expect(s().tryRemoveElement(TEXT)).toEqual({ tree, removed: false, blockers: [], refused: '' });
    expect(s().resetTokenShadow(page('home'), TEXT, '--mx-x')).toBeUndefined();
    expect(s().tree).toBe(tree);
    s().endLoadGate();
    expect(s().tree.elements.get(TEXT)!).toBeUndefined();
  });
});

describe('the snippet registry', () => {
  it('keeps the last record registered under an id', () => {
    const store = storeWith({ home: [] });
    store.getState().registerSnippet(snippetRecord('hero'));
    const second = snippetRecord('hero', { name: 'Hero two' });
    store.getState().registerSnippet(second);
    expect(store.getState().snippetRegistry()).toEqual({ hero: second });
  });
});

describe('shared structure', () => {
  it('keeps each step as the change it made, sharing every untouched element', () => {
    const store = storeWith({ home: ['text', ['section', ['button']]] });
    const start: ElementTree = store.getState().tree;
    store.getState().renameElement(TEXT, 'x');
    const next = store.getState().tree;
    expect(store.getState().past[0].change.elements.map((each) => each.id)).toEqual([TEXT]);
    expectSameTree(treeBeforeStep(next, store.getState().past[0]), start);
    expect(next.elements.get(SECTION)!).toBe(start.elements.get(SECTION)!);
    expect(store.getState().pages[page('home')]).toBe(next);
  });
});
