import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { bindingIdFor } from '../ir/bindingTree';
import { freeBoxAnchor } from '../ir/freebox';
import { writeRequirements } from '../ir/requirements';
import { chain, parameter, snippetRecord, withBinding } from '../ir/testSupport';
import type { ElementId, ElementTree } from '../ir/types';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import { runStep, siteWith, storeWith, tickingClock, type StepRow } from './storeTestSupport';

const id = (text: string) => text as ElementId;
const ROOT = id('D-1');
const TEXT = id('D-1-T-1');
const SECTION = id('D-1-SEC-1');
const BUTTON = id('D-1-SEC-1-B-1');
const IMAGE = id('D-1-IMG-1');
const HERO = id('D-1-S-1');
const GHOST = id('D-1-S-2');
const BOX = id('D-1-D-1');

const hero = snippetRecord('hero', {
  name: 'Hero',
  regions: [
    { name: 'header', empty: 'collapse' },
    { name: 'footer', empty: 'collapse' },
  ],
  parameters: [parameter('title', 'Welcome'), parameter('size', 2)],
  dependencies: ['FontAwesome'],
});

/**
 * A page with a text (width 100px), a section holding a submit button, an image, a placed Hero snippet
 * (registered), a placed snippet whose record is not registered, and a free box; history empty.
 */
function fixture(): ProjectStore {
  const store = storeWith({ home: ['text', ['section', ['button']], 'image'] });
  const s = () => store.getState();
  s().setStyle(TEXT, { width: '100px' });
  s().setProps(BUTTON, { buttonType: 'submit' });
  s().placeSnippet({ snippet: hero, parentId: ROOT });
  s().placeSnippet({ snippet: snippetRecord('ghost'), parentId: ROOT });
  s().insertFreeBox(ROOT);
  s().loadSite(siteWith(['home']), { home: s().tree });
  s().registerSnippet(hero);
  return store;
}

function run<R>(row: StepRow<R>) {
  return runStep(fixture(), row);
}

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

describe('insertion', () => {
  const rows: StepRow<unknown>[] = [
    {
      label: 'a leaf parent refuses and leaves the selection',
      act: (store) => {
        store.getState().select([TEXT]);
        return store.getState().tryInsertElement(TEXT, 'text');
      },
      step: false,
      refused: 'A text cannot hold children, so nothing was added inside it.',
      check: (state) => expect(state.selection).toEqual([TEXT]),
    },
    {
      label: 'a parent the tree does not hold refuses',
      act: (store) => store.getState().tryInsertElement(id('D-9'), 'text'),
      step: false,
      refused: 'D-9 is not in the tree.',
    },
    {
      label: 'a landed insert selects only the new element',
      act: (store) => {
        store.getState().select([TEXT, SECTION]);
        return store.getState().tryInsertElement(SECTION, 'text', 0);
      },
      step: true,
      check: (state, answer) => {
        expect(answer).toEqual({ id: 'D-1-SEC-1-T-1', refused: '' });
        expect(state.selection).toEqual(['D-1-SEC-1-T-1']);
        expect(state.tree.elements.get(SECTION)!.children[0]).toBe('D-1-SEC-1-T-1');
      },
    },
    {
      label: 'insertElement answers only the id',
      act: (store) => store.getState().insertElement(ROOT, 'text'),
      step: true,
      check: (_state, answer) => expect(answer).toBe('D-1-T-2'),
    },
    {
      label: 'a declared region of a registered record takes the child',
      act: (store) => store.getState().tryInsertElement(HERO, 'text', undefined, { region: 'header' }),
      step: true,
      check: (state) => expect(state.tree.elements.get(id('D-1-S-1-T-1'))!.region).toBe('header'),
    },
    {
      label: 'an undeclared region refuses with the record’s regions',
      act: (store) => store.getState().tryInsertElement(HERO, 'text', undefined, { region: 'aside' }),
      step: false,
      refused: 'Hero declares no region called aside. Its regions are header, footer.',
    },
    {
      label: 'a region of an element that is no snippet refuses',
      act: (store) => store.getState().tryInsertElement(SECTION, 'text', undefined, { region: 'header' }),
      step: false,
      refused: 'Section (D-1-SEC-1) is not a snippet, so it declares no region called header.',
    },
    {
      label: 'a region of an unregistered record cannot be confirmed',
      act: (store) => store.getState().tryInsertElement(GHOST, 'text', undefined, { region: 'header' }),
      step: false,
      refused: 'The record for Snippet ghost (D-1-S-2) is not registered, so its region header cannot be confirmed.',
    },
    {
      label: 'a free box lands anchored at its default geometry, its parent positioned',
      act: (store) => store.getState().insertFreeBox(SECTION),
      step: true,
      check: (state, answer) => {
        const box = state.tree.elements.get(id('D-1-SEC-1-D-1'))!;
        expect(answer).toEqual({ id: 'D-1-SEC-1-D-1', refused: '' });
        expect(box.kind).toBe('anchored');
        expect(box.anchor).toEqual(freeBoxAnchor());
        expect(state.tree.elements.get(SECTION)!.style).toMatchObject({ position: 'relative' });
        expect(state.selection).toEqual(['D-1-SEC-1-D-1']);
      },
    },
    {
      label: 'a free box into a leaf refuses',
      act: (store) => store.getState().insertFreeBox(IMAGE),
      step: false,
      refused: 'An image cannot hold children, so nothing was added inside it.',
    },
  ];
  it.each(rows)('$label', (row) => {
    run(row);
  });

  it('refuses past the nesting limit', () => {
    const deep = chain(8);
    const store = storeWith({ home: deep.tree });
    runStep(store, {
      label: 'nesting',
      act: (s) => s.getState().tryInsertElement(deep.deepest, 'div'),
      step: false,
      refused: 'Nesting here would put an element 9 levels deep, past the limit of 8.',
    });
  });
});

describe('placing snippets', () => {
  it('places with default parameters and requirements as one step, and selects the element', () => {
    run({
      label: 'place',
      act: (store) => store.getState().placeSnippet({ snippet: hero, parentId: SECTION, index: 0 }),
      step: true,
      check: (state, answer) => {
        const placed = state.tree.elements.get(id('D-1-SEC-1-S-1'))!;
        expect(answer.id).toBe('D-1-SEC-1-S-1');
        expect(answer.plan.missing.map((each) => each.name)).toEqual(['FontAwesome']);
        expect(placed.params).toEqual({ title: 'Welcome', size: 2 });
        expect(placed.requires.map((each) => each.role)).toEqual(['FontAwesome']);
        expect(state.selection).toEqual([placed.id]);
      },
    });
  });

  it('refuses an undeclared region but keeps the record registered', () => {
    const store = storeWith({ home: [] });
    const other = snippetRecord('card', { name: 'Card' });
    store.getState().placeSnippet({ snippet: hero, parentId: ROOT });
    store.getState().clearHistory();
    runStep(store, {
      label: 'region',
      act: (s) => s.getState().placeSnippet({ snippet: other, parentId: HERO, index: 0, region: 'aside' }),
      step: false,
      refused: 'Hero declares no region called aside. Its regions are header, footer.',
      check: (state) => expect(state.snippets.card).toBe(other),
    });
  });

  it('writes the region onto a placed element and joins an open gesture', () => {
    const store = fixture();
    store.getState().beginGesture('drop');
    store.getState().placeSnippet({ snippet: hero, parentId: HERO, region: 'footer' });
    store.getState().satisfyDependency('FontAwesome');
    store.getState().endGesture();
    expect(store.getState().past).toHaveLength(1);
    expect(store.getState().tree.elements.get(id('D-1-S-1-S-1'))!.region).toBe('footer');
    expect(store.getState().tree.elements.get(HERO)!.requires[0].satisfied).toBe(true);
  });
});

describe('duplicate, remove, rename and move', () => {
  const rows: StepRow<unknown>[] = [
    {
      label: 'a duplicate lands right after its source, named with " copy"',
      act: (store) => store.getState().duplicateElement(SECTION),
      step: true,
      check: (state, answer) => {
        expect(answer).toBe('D-1-SEC-2');
        expect(state.tree.elements.get(ROOT)!.children.slice(0, 3)).toEqual([TEXT, SECTION, 'D-1-SEC-2']);
        expect(state.tree.elements.get(id('D-1-SEC-2'))!.name).toBe('Section copy');
        expect(state.tree.elements.get(id('D-1-SEC-2'))!.children).toEqual(['D-1-SEC-2-B-1']);
        expect(state.selection).toEqual(['D-1-SEC-2']);
      },
    },
    { label: 'the root has no duplicate', act: (store) => store.getState().duplicateElement(ROOT), step: false },
    {
      label: 'a removal drops the removed id from the selection',
      act: (store) => {
        store.getState().select([TEXT, SECTION, BUTTON]);
        store.getState().removeElement(SECTION);
      },
      step: true,
      check: (state) => {
        expect(state.tree.elements.get(SECTION)!).toBeUndefined();
        expect(state.selection).toEqual([TEXT, BUTTON]);
      },
    },
    { label: 'the root is never removed', act: (store) => store.getState().removeElement(ROOT), step: false },
    { label: 'a missing id removes nothing', act: (store) => store.getState().removeElement(id('D-7')), step: false },
    {
      label: 'tryRemoveElement removes and answers the tree',
      act: (store) => store.getState().tryRemoveElement(IMAGE),
      step: true,
      check: (state, answer) => expect(answer).toEqual({ tree: state.tree, removed: true, blockers: [], refused: '' }),
    },
    { label: 'a rename', act: (store) => store.getState().renameElement(TEXT, 'Title'), step: true },
    { label: 'a rename to the same name', act: (store) => store.getState().renameElement(TEXT, 'Text'), step: false },
    {
      label: 'a move counts the children that remain',
      act: (store) => store.getState().moveElement(TEXT, SECTION, 1),
      step: true,
      check: (state) => expect(state.tree.elements.get(SECTION)!.children).toEqual([BUTTON, TEXT]),
    },
    {
      label: 'a move into a leaf changes nothing',
      act: (store) => store.getState().moveElement(TEXT, IMAGE),
      step: false,
    },
  ];
  it.each(rows)('$label', (row) => {
    run(row);
  });

  it('keeps the bindings that named a deleted element, in hand-written form under a fresh id', () => {
    const store = fixture();
    const bound = withBinding(store.getState().tree, BUTTON, 'click', [TEXT]);
    store.getState().loadSite(siteWith(['home']), { home: bound });
    const old = bindingIdFor(storeWith({ x: [] }).getState().tree, BUTTON, 'click');
    runStep(store, {
      label: 'keep bindings',
      act: (s) => s.getState().removeElementKeepingBindings(TEXT),
      step: true,
      check: (state, answer) => {
        expect(answer.removed).toBe(true);
        const [binding] = state.tree.elements.get(BUTTON)!.bindings;
        expect(binding.isManual).toBe(true);
        expect(binding.targets).toEqual([]);
        expect(binding.id).not.toBe(old);
        expect(state.tree.retiredBindings).toContain(old);
        expect(binding.params).toMatchObject({ origin: 'converted', 'lost-targets': TEXT });
      },
    });
  });

  it('refuses a removal a requirement forbids, answering the blockers', () => {
    const store = fixture();
    let tree: ElementTree = writeRequirements(store.getState().tree, IMAGE, ['gallery-lib'], ['gallery-lib']);
    tree = writeRequirements(tree, TEXT, ['gallery-lib'], []);
    store.getState().loadSite(siteWith(['home']), { home: tree });
    runStep(store, {
      label: 'blocked',
      act: (s) => s.getState().removeElementKeepingBindings(IMAGE),
      step: false,
      refused: 'This cannot be removed. gallery-lib is still required by Text.',
      check: (_state, answer) => {
        expect(answer.removed).toBe(false);
        expect(answer.blockers.map((each) => each.role)).toEqual(['gallery-lib']);
      },
    });
  });
});

describe('regions', () => {
  const rows: StepRow<unknown>[] = [
    {
      label: 'a missing element',
      act: (store) => store.getState().setElementRegion(id('D-8'), 'header'),
      step: false,
      refused: 'D-8 is not in the tree, so it has no region to name.',
    },
    {
      label: 'the root',
      act: (store) => store.getState().setElementRegion(ROOT, 'header'),
      step: false,
      refused: 'Page (D-1) is the page root, and no host record holds it.',
    },
    {
      label: 'a child of an element that is no snippet',
      act: (store) => store.getState().setElementRegion(BUTTON, 'header'),
      step: false,
      refused: 'Section (D-1-SEC-1) is not a snippet, so it declares no region called header.',
    },
    {
      label: 'none for an element that has none',
      act: (store) => store.getState().setElementRegion(BUTTON, null),
      step: false,
    },
  ];
  it.each(rows)('$label', (row) => {
    run(row);
  });

  it('names a declared region, answers ok for the same name, and removes it with null', () => {
    const store = fixture();
    store.getState().tryInsertElement(HERO, 'text');
    const child = id('D-1-S-1-T-1');
    runStep(store, { label: 'name', act: (s) => s.getState().setElementRegion(child, 'footer'), step: true });
    runStep(store, { label: 'same', act: (s) => s.getState().setElementRegion(child, 'footer'), step: false });
    runStep(store, {
      label: 'remove',
      act: (s) => s.getState().setElementRegion(child, null),
      step: true,
      check: (state) => expect('region' in state.tree.elements.get(child)!).toBe(false),
    });
  });
});

describe('style, state and published writes', () => {
  const rows: StepRow<unknown>[] = [
    {
      label: 'a width the bag already holds',
      act: (store) => store.getState().setStyle(TEXT, { width: '100px' }),
      step: false,
    },
    {
      label: 'removing a property that is absent',
      act: (store) => store.getState().setStyle(TEXT, { color: null }),
      step: false,
    },
    { label: 'a missing element', act: (store) => store.getState().setStyle(id('D-5'), { color: 'red' }), step: false },
    {
      label: 'a new value',
      act: (store) => store.getState().setStyle(TEXT, { width: '120px', color: 'red' }),
      step: true,
      check: (state) => expect(state.tree.elements.get(TEXT)!.style).toEqual({ width: '120px', color: 'red' }),
    },
    {
      label: 'a free box border width brings a solid border style and publishes what it may',
      act: (store) => store.getState().setStyle(BOX, { 'border-width': '2px' }),
      step: true,
      check: (state) => {
        expect(state.tree.elements.get(BOX)!.style).toMatchObject({ 'border-width': '2px', 'border-style': 'solid' });
        expect(state.tree.elements.get(BOX)!.scope).toEqual(['border-style', 'border-width']);
      },
    },
    {
      label: 'a state value',
      act: (store) => store.getState().setStateStyle(TEXT, 'hover', { color: 'blue' }),
      step: true,
      check: (state) => expect(state.tree.elements.get(TEXT)!.states).toEqual({ hover: { color: 'blue' } }),
    },
    {
      label: 'clearing a state the element lacks',
      act: (store) => store.getState().clearState(TEXT, 'hover'),
      step: false,
    },
    {
      label: 'publishing a property',
      act: (store) => store.getState().setPublishedProperty(SECTION, 'padding', true),
      step: true,
      check: (state) => expect(state.tree.elements.get(SECTION)!.scope).toEqual(['padding']),
    },
    {
      label: 'unpublishing what nothing publishes',
      act: (store) => store.getState().setPublishedProperty(SECTION, 'padding', false),
      step: false,
    },
  ];
  it.each(rows)('$label', (row) => {
    run(row);
  });

  it('publishes a property once and drops the field with the last one', () => {
    const store = fixture();
    store.getState().setPublishedProperty(SECTION, 'color', true);
    runStep(store, {
      label: 'twice',
      act: (s) => s.getState().setPublishedProperty(SECTION, 'color', true),
      step: false,
    });
    runStep(store, {
      label: 'off',
      act: (s) => s.getState().setPublishedProperty(SECTION, 'color', false),
      step: true,
      check: (state) => expect('scope' in state.tree.elements.get(SECTION)!).toBe(false),
    });
  });

  it('writes the same state value a second time for nothing', () => {
    const store = fixture();
    store.getState().setStateStyle(TEXT, 'focus', { color: 'blue' });
    runStep(store, {
      label: 'again',
      act: (s) => s.getState().setStateStyle(TEXT, 'focus', { color: 'blue' }),
      step: false,
    });
    runStep(store, { label: 'clear', act: (s) => s.getState().clearState(TEXT, 'focus'), step: true });
  });
});

describe('parameters and props', () => {
  const rows: StepRow<unknown>[] = [
    {
      label: 'a parameter to the value it holds',
      act: (store) => store.getState().setParam(HERO, 'title', 'Welcome'),
      step: false,
    },
    {
      label: 'a parameter to a new value',
      act: (store) => store.getState().setParam(HERO, 'title', 'Hello'),
      step: true,
      check: (state) => expect(state.tree.elements.get(HERO)!.params).toEqual({ title: 'Hello', size: 2 }),
    },
    {
      label: 'an equal bag in another key order',
      act: (store) => store.getState().setParams(HERO, { size: 2, title: 'Welcome' }),
      step: false,
    },
    {
      label: 'a mobile bag creates the override at the breakpoint',
      act: (store) => store.getState().setMobileParams(HERO, { size: 1 }),
      step: true,
      check: (state) => {
        expect(state.tree.elements.get(HERO)!.mobile).toEqual({ style: {}, maxWidth: 768, params: { size: 1 } });
        expect(state.tree.elements.get(HERO)!.params).toEqual({ title: 'Welcome', size: 2 });
      },
    },
    {
      label: 'an empty mobile bag where there is none',
      act: (store) => store.getState().setMobileParams(HERO, {}),
      step: false,
    },
    {
      label: 'a new label keeps the button type',
      act: (store) => store.getState().setProps(BUTTON, { label: 'Send' }),
      step: true,
      check: (state) => expect(state.tree.elements.get(BUTTON)!.props).toEqual({ label: 'Send', buttonType: 'submit' }),
    },
    {
      label: 'props laid over with the same values',
      act: (store) => store.getState().setProps(BUTTON, { buttonType: 'submit' }),
      step: false,
    },
  ];
  it.each(rows)('$label', (row) => {
    run(row);
  });

  it('resets parameters as one step, joining nothing else', () => {
    const store = fixture();
    store.getState().setParam(HERO, 'title', 'Changed');
    store.getState().setParam(HERO, 'size', 9);
    runStep(store, {
      label: 'reset',
      act: (s) => s.getState().resetParams(HERO, hero),
      step: true,
      check: (state) => expect(state.tree.elements.get(HERO)!.params).toEqual({ title: 'Welcome', size: 2 }),
    });
  });

  it('gives each element its own bag', () => {
    const store = fixture();
    store.getState().placeSnippet({ snippet: hero, parentId: ROOT });
    store.getState().setParam(HERO, 'title', 'Only mine');
    expect(store.getState().tree.elements.get(id('D-1-S-3'))!.params.title).toBe('Welcome');
  });
});

describe('anchors, kinds and layout', () => {
  const rows: StepRow<unknown>[] = [
    {
      label: 'an anchor',
      act: (store) =>
        store.getState().setAnchor(BOX, { strategy: 'fixed', left: '1vw', top: '1vh', width: '2vw', height: '2vw' }),
      step: true,
    },
    { label: 'the strategy it has', act: (store) => store.getState().setAnchorStrategy(BOX, 'scale'), step: false },
    { label: 'a conversion to anchored', act: (store) => store.getState().convertKind(TEXT, 'anchored'), step: true },
    {
      label: 'grid columns held to twelve',
      act: (store) => store.getState().setLayout(SECTION, { mode: 'grid', columns: 20 }),
      step: true,
      check: (state) => expect(state.tree.elements.get(SECTION)!.layout).toEqual({ mode: 'grid', columns: 12 }),
    },
    { label: 'the page off mobile', act: (store) => store.getState().setMobileEnabled(false), step: true },
    { label: 'the page on mobile as it is', act: (store) => store.getState().setMobileEnabled(true), step: false },
  ];
  it.each(rows)('$label', (row) => {
    run(row);
  });

  it('answers the nesting check on the active tree', () => {
    const store = fixture();
    expect(store.getState().canNest(SECTION, TEXT)).toEqual({ refused: '' });
    expect(store.getState().canNest(BUTTON, SECTION).refused).toBe('D-1-SEC-1 cannot be moved inside itself.');
  });
});
