import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { ElementId } from '../ir/types';
import { createProjectStore } from './createProjectStore';
import { VIEWPORT_SETTINGS_KEY } from './viewportSettings';

const stored = () => JSON.parse(localStorage.getItem(VIEWPORT_SETTINGS_KEY) ?? 'null');

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('workspace settings', () => {
  it('start from the defaults without a stored record', () => {
    const state = createProjectStore().getState();
    expect(state).toMatchObject({
      editedViewportId: 'desktop',
      viewportSizes: {},
      stripIds: ['desktop', 'chromebook-1366', 'tablet-portrait', 'phone-portrait'],
      canvasZoom: 1,
      trackedSize: null,
      trackedPinned: false,
      trackedPosition: null,
      trackedGuides: [],
      rememberedPlacements: [],
      overflowFlags: {},
    });
  });

  it('write the whole record on a change and nothing when the value is already held', () => {
    const store = createProjectStore();
    const writes = vi.spyOn(Storage.prototype, 'setItem');
    store.getState().setCanvasZoom(1.37);
    expect(store.getState().canvasZoom).toBe(1.25);
    expect(writes).toHaveBeenCalledTimes(1);
    store.getState().setCanvasZoom(1.3);
    store.getState().setEditedViewport('desktop');
    store.getState().setStripIds(['desktop', 'chromebook-1366', 'tablet-portrait', 'phone-portrait']);
    store.getState().setTrackedSize(null);
    expect(writes).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual({
      version: 4,
      editedViewportId: 'desktop',
      sizes: {},
      canvasZoom: 1.25,
      stripIds: ['desktop', 'chromebook-1366', 'tablet-portrait', 'phone-portrait'],
      tracked: { size: null, pinned: false, position: null, guides: [] },
    });
  });

  it('clamp sizes, normalise the strip, and come back in the next store', () => {
    const store = createProjectStore();
    const s = () => store.getState();
    s().setEditedViewport('phone-portrait');
    s().setViewportSize('phone-portrait', { widthPx: 100, heightPx: 5000.4 });
    s().setStripIds(['phone-portrait', 'desktop', 'desktop', 'nope', 'laptop', 'tablet-portrait', 'tablet-landscape']);
    s().setTrackedSize({ widthPx: 1920, heightPx: 1080 });
    s().toggleTrackedPin();
    s().setTrackedPosition({ leftPx: 4, topPx: 5 });
    s().toggleTrackedGuide({ axis: 'x', position: 50 });
    s().toggleTrackedGuide({ axis: 'y', position: 20 });
    s().toggleTrackedGuide({ axis: 'x', position: 50 });
    const next = createProjectStore().getState();
    expect(next.editedViewportId).toBe('phone-portrait');
    expect(next.viewportSizes).toEqual({ 'phone-portrait': { widthPx: 240, heightPx: 4096 } });
    expect(next.stripIds).toEqual(['phone-portrait', 'desktop', 'laptop', 'tablet-portrait']);
    expect(next.trackedSize).toEqual({ widthPx: 1920, heightPx: 1080 });
    expect(next.trackedPinned).toBe(true);
    expect(next.trackedPosition).toEqual({ leftPx: 4, topPx: 5 });
    expect(next.trackedGuides).toEqual([{ axis: 'y', position: 20 }]);
  });

  it('unpinning clears the pinned position; clearing guides empties them', () => {
    const store = createProjectStore();
    const s = () => store.getState();
    s().toggleTrackedPin();
    s().setTrackedPosition({ leftPx: 1, topPx: 2 });
    s().toggleTrackedGuide({ axis: 'x', position: 1 });
    s().toggleTrackedPin();
    s().clearTrackedGuides();
    expect(s()).toMatchObject({ trackedPinned: false, trackedPosition: null, trackedGuides: [] });
  });

  it('zoom to fit the tracked width, and do nothing without one', () => {
    const store = createProjectStore();
    store.getState().applyTrackedZoomToFit(1000);
    expect(store.getState().canvasZoom).toBe(1);
    store.getState().setTrackedSize({ widthPx: 1440, heightPx: 900 });
    store.getState().applyTrackedZoomToFit(1000);
    expect(store.getState().canvasZoom).toBe(0.5);
    store.getState().applyTrackedZoomToFit(300);
    expect(store.getState().canvasZoom).toBe(0.25);
    store.getState().applyTrackedZoomToFit(2000);
    expect(store.getState().canvasZoom).toBe(1);
  });

  it('keep overflow flags in memory only, never in a tree or the history', () => {
    const store = createProjectStore();
    const tree = store.getState().tree;
    store.getState().setOverflowFlags('phone-portrait', [] as ElementId[]);
    store.getState().setOverflowFlags('desktop', ['D-1'] as ElementId[]);
    store.getState().clearOverflowFlags(['desktop', 'laptop']);
    expect(store.getState().overflowFlags).toEqual({ 'phone-portrait': [] });
    expect(store.getState().tree).toBe(tree);
    expect(store.getState().past).toEqual([]);
    expect(stored()).toBeNull();
  });

  it('survive storage that refuses every write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    const store = createProjectStore();
    store.getState().setCanvasZoom(2);
    expect(store.getState().canvasZoom).toBe(2);
  });
});
