import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { ElementId } from '../ir/types';
import { setProjectClock } from './context';
import { runStep, storeWith, tickingClock, expectSameTree } from './storeTestSupport';
import { withEntries } from '../ir/testSupport';

const id = (text: string) => text as ElementId;
const ROOT = id('D-1');
const BOX = id('D-1-D-1');
const FLOW = id('D-1-SEC-1');
const START = { left: 0, top: 0, width: 200, height: 100 };

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

/** The labels of every gesture the store opens while `run` runs. */
function gestureLabels(store: ReturnType<typeof storeWith>, run: () => void): string[] {
  const labels: string[] = [];
  const stop = store.subscribe((state) => {
    if (state.gesture !== null && !labels.includes(state.gesture.label)) labels.push(state.gesture.label);
  });
  run();
  stop();
  return labels;
}

describe('resizing', () => {
  it('records a drag of sixty frames inside one gesture as one step', () => {
    const store = storeWith({ home: ['section'] });
    const s = () => store.getState();
    const before = s().tree;
    s().beginGesture('resize bottom right');
    for (let frame = 1; frame <= 60; frame += 1) s().resizeElement(FLOW, 'se', START, frame, frame);
    s().endGesture();
    expect(s().past).toHaveLength(1);
    expect(s().changeCount).toBe(1);
    s().undo();
    expectSameTree(s().tree, before);
  });

  it('makes a single call outside a gesture one step of its own, labelled by the handle', () => {
    const store = storeWith({ home: ['section'] });
    const labels = gestureLabels(store, () => store.getState().resizeElement(FLOW, 'se', START, 10, 10));
    expect(labels).toEqual(['resize bottom right']);
    expect(store.getState().past).toHaveLength(1);
    expect(gestureLabels(store, () => store.getState().resizeElement(FLOW, 'x' as never, START, 1, 1))).toEqual([
      'resize x',
    ]);
  });

  it('sizes a flow element in rem, keeping a declared max-width it would pass', () => {
    const store = storeWith({ home: ['section'] });
    runStep(store, {
      label: 'east',
      act: (s) => s.getState().resizeElement(FLOW, 'e', START, 40, 0),
      step: true,
      // The root stacks its children in a column, where flex-basis would be the height: the width alone.
      check: (state) => expect(state.tree.elements.get(FLOW)!.style).toEqual({ width: '15rem' }),
    });
    store.getState().setStyle(FLOW, { 'max-width': '220px' });
    store.getState().resizeElement(FLOW, 'e', START, 40, 0);
    expect(store.getState().tree.elements.get(FLOW)!.style).toEqual({ 'max-width': '220px', width: '220px' });
  });

  it('writes an anchored element’s box into its anchor in the units it declares, against the edited viewport', () => {
    const store = storeWith({ home: [] });
    const s = () => store.getState();
    s().insertFreeBox(ROOT);
    s().setViewportSize('desktop', { widthPx: 1000, heightPx: 800 });
    runStep(store, {
      label: 'west, following the pointer 100 px to the left',
      act: (st) => st.getState().resizeElement(BOX, 'w', { left: 350, top: 280, width: 300, height: 300 }, -100, 0),
      step: true,
      check: (state) =>
        expect(state.tree.elements.get(BOX)!.anchor).toEqual({
          strategy: 'scale',
          left: '25vw',
          top: '35vh',
          width: '40vw',
          height: '30vw',
        }),
    });
  });

  it('leaves an anchored element without an anchor as it is', () => {
    const store = storeWith({ home: ['section'] });
    const tree = store.getState().tree;
    const bare = { ...tree.elements.get(FLOW)!, kind: 'anchored' as const };
    store.getState().loadSite(store.getState().site, { home: withEntries(tree, { [FLOW]: bare }) });
    runStep(store, { label: 'bare', act: (s) => s.getState().resizeElement(FLOW, 'e', START, 5, 0), step: false });
  });
});

describe('moving anchored elements', () => {
  it('moves only the anchored member of the selection, from the drag’s start, keeping its units', () => {
    const store = storeWith({ home: ['section'] });
    const s = () => store.getState();
    s().insertFreeBox(ROOT);
    s().setAnchor(BOX, { strategy: 'scale', left: '10vw', top: '10vh', width: '10vw', height: '10vw' });
    s().setViewportSize('desktop', { widthPx: 1000, heightPx: 1000 });
    const flow = s().tree.elements.get(FLOW)!;
    const moves = [
      { id: FLOW, from: { left: 0, top: 0 } },
      { id: BOX, from: { left: 100, top: 100 } },
    ];
    const labels = gestureLabels(store, () => {
      s().moveAnchoredSet(moves, 50, 20);
      s().moveAnchoredSet(moves, 50, 20);
    });
    expect(labels).toEqual(['move selection']);
    expect(s().tree.elements.get(BOX)!.anchor).toEqual({
      strategy: 'scale',
      left: '15vw',
      top: '12vh',
      width: '10vw',
      height: '10vw',
    });
    expect(s().tree.elements.get(FLOW)!).toBe(flow);
  });

  it('writes a plain whole number of pixels where the declared unit cannot be kept', () => {
    const store = storeWith({ home: [] });
    store.getState().insertFreeBox(ROOT);
    store.getState().setAnchor(BOX, { strategy: 'fixed', left: 10, top: '5%', width: 10, height: 10 });
    store.getState().moveAnchoredSet([{ id: BOX, from: { left: 10.2, top: 7 } }], 3, 0.4);
    expect(store.getState().tree.elements.get(BOX)!.anchor).toMatchObject({ left: 13, top: 7 });
  });
});

describe('remembered placements', () => {
  it('remembers nothing without a tracked size', () => {
    const store = storeWith({ home: [] });
    store.getState().insertFreeBox(ROOT);
    store.getState().moveAnchoredSet([{ id: BOX, from: { left: 0, top: 0 } }], 10, 10);
    expect(store.getState().rememberedPlacements).toEqual([]);
  });

  it('keeps one entry per page, element and tracked width, and proposes it for the nearest target', () => {
    const store = storeWith({ home: [] });
    const s = () => store.getState();
    s().setTrackedSize({ widthPx: 390, heightPx: 844 });
    s().setViewportSize('desktop', { widthPx: 1000, heightPx: 1000 });
    s().insertFreeBox(ROOT);
    s().moveAnchoredSet([{ id: BOX, from: { left: 350, top: 350 } }], 10, 0);
    s().moveAnchoredSet([{ id: BOX, from: { left: 350, top: 350 } }], 20, 0);
    expect(s().rememberedPlacements).toEqual([
      {
        pageId: 'home',
        elementId: BOX,
        widthPx: 390,
        geometry: { left: '37vw', top: '35vh', width: '30vw', height: '30vw' },
      },
    ]);
    expect(
      s().trackedPlacementProposals([
        { target: 'phone-portrait', widthPx: 390 },
        { target: 'small', widthPx: 320 },
      ]),
    ).toEqual([
      {
        elementId: BOX,
        target: 'phone-portrait',
        rationale: 'Placed at 37vw, 35vh (30vw × 30vw) for a tracked width of 390px.',
      },
    ]);
  });

  it('remembers only an anchor whose four values are viewport units', () => {
    const store = storeWith({ home: [] });
    const s = () => store.getState();
    s().setTrackedSize({ widthPx: 1366, heightPx: 768 });
    s().insertFreeBox(ROOT);
    s().setAnchor(BOX, { strategy: 'scale', left: '10px', top: '1vh', width: '1vw', height: '1vw' });
    s().rememberTrackedPlacement(BOX);
    expect(s().rememberedPlacements).toHaveLength(1);
    expect(s().rememberedPlacements[0].geometry.left).toBe('35vw');
  });
});
