// Every record of the table runs as a pure function of the committed project: on a deeply frozen view (any
// write into it throws), it answers a refusal, a change or a move, and leaves the view as it was.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { BindingDraft } from '../../bindings/types';
import { deepFreeze, snippetRecord } from '../../ir/testSupport';
import type { ElementId, SnippetId } from '../../ir/types';
import { setProjectClock } from '../context';
import type { ProjectStore } from '../createProjectStore';
import { page, storeWith, tickingClock } from '../storeTestSupport';
import type { ProjectStoreState, TokenBatchWriter } from '../types';
import { isMove, isRefusal } from './record';
import { ACTIONS, actionRecord, type ActionName } from './table';

const id = (text: string) => text as ElementId;
const ROOT = id('D-1');
const TEXT = id('D-1-T-1');
const SECTION = id('D-1-SEC-1');
const BUTTON = id('D-1-SEC-1-B-1');
const IMAGE = id('D-1-SEC-1-IMG-1');
const BOX = id('D-1-D-1');
const HOME = page('home');
const ABOUT = page('about');
const PHONE = 'phone-portrait';
const hero = snippetRecord('hero', { name: 'Hero' });
const binding: BindingDraft = {
  trigger: { element: BUTTON, event: 'click' },
  action: 'toggle-panel' as SnippetId,
  targets: [TEXT],
  params: {},
  isManual: false,
};
const anchor = { strategy: 'fixed', left: '1vw', top: '1vh', width: '2vw', height: '2vw' } as const;

/** A project with something for every action to work on: two pages, a token in use, a theme, a plan, a box. */
function fixture(): ProjectStore {
  const store = storeWith({ home: ['text', ['section', ['button', 'image']], 'div'], about: ['text'] });
  const s = store.getState;
  s().convertKind(BOX, 'anchored');
  s().setAnchor(BOX, anchor);
  s().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#123456' });
  s().setStyle(TEXT, { color: 'var(--mx-brand)', 'background-color': '#123456' });
  s().addBinding(binding);
  s().addTheme('Light');
  s().syncScalingPlan(null, [PHONE]);
  s().registerSnippet(hero);
  s().setTrackedSize({ widthPx: 400, heightPx: 800 });
  s().toggleTrackedGuide({ axis: 'y', position: 9 });
  s().setOverflowFlags(PHONE, [TEXT]);
  s().addImportedFont({
    id: 'kept',
    family: 'Kept',
    file: 'assets/fonts/kept.woff2',
    weight: '400',
    style: 'normal',
    licence: 'OFL',
  });
  s().addSpriteSymbol({ name: 'kept', variant: 'outline' });
  s().applyScalingProposals(null, [{ elementId: TEXT, target: PHONE, kind: 'hidden', rationale: 'Small.' }]);
  s().setShadowValue(HOME, SECTION, '--mx-brand', '#000');
  s().select([TEXT]);
  s().renameElement(TEXT, 'Renamed');
  s().undo();
  return store;
}

type Args = (state: ProjectStoreState) => unknown[];

const CASES: Record<ActionName, Args> = {
  beginGesture: () => ['drag'],
  endGesture: () => [],
  cancelGesture: () => [],
  undo: () => [],
  redo: () => [],
  clearHistory: () => [],
  canUndo: () => [],
  canRedo: () => [],
  switchPage: () => [ABOUT],
  loadSite: (state) => [state.site, { home: state.pages[HOME] }],
  loadTree: (state) => [state.pages[ABOUT]],
  restorePageVersion: (state) => [state.pages[ABOUT], state.tree],
  commitTree: (state) => [state.pages[ABOUT], 'adopt'],
  beginLoadGate: () => [],
  endLoadGate: () => [],
  select: () => [[SECTION]],
  toggleSelected: () => [SECTION],
  clearSelection: () => [],
  markPagesDirty: () => [[ABOUT]],
  touchAllPagesForTokenEdit: () => [],
  clearDirtyPages: () => [[ABOUT]],
  registerSnippet: () => [snippetRecord('other')],
  snippetRegistry: () => [],
  recordNaturalSizes: () => [[{ id: IMAGE, naturalWidth: 10, naturalHeight: 5 }]],
  satisfyDependency: () => ['stylesheet'],
  renameElement: () => [TEXT, 'Title'],
  moveElement: () => [TEXT, SECTION, 0],
  setStyle: () => [SECTION, { padding: '4px' }],
  setStateStyle: () => [SECTION, 'hover', { color: 'red' }],
  clearState: () => [SECTION, 'hover'],
  setPublishedProperty: () => [SECTION, 'padding', true],
  setParams: () => [TEXT, { title: 'A' }],
  setParam: () => [TEXT, 'title', 'B'],
  setMobileParams: () => [TEXT, { title: 'C' }],
  setProps: () => [TEXT, { content: 'x' }],
  setAnchor: () => [BOX, { ...anchor, left: '3vw' }],
  setAnchorStrategy: () => [BOX, 'hidden'],
  convertKind: () => [SECTION, 'anchored'],
  setLayout: () => [SECTION, { mode: 'grid', columns: 20 }],
  setMobileEnabled: () => [false],
  insertElement: () => [ROOT, 'text'],
  tryInsertElement: () => [SECTION, 'text', 0],
  insertFreeBox: () => [ROOT],
  placeSnippet: () => [{ snippet: hero, parentId: ROOT }],
  duplicateElement: () => [SECTION],
  setElementRegion: () => [TEXT, null],
  applyToChildren: () => [[SECTION], { overwrite: true }],
  resetParams: () => [TEXT, hero],
  canNest: () => [ROOT, TEXT],
  removeElement: () => [SECTION],
  removeElementKeepingBindings: () => [BUTTON],
  tryRemoveElement: () => [SECTION],
  resizeElement: () => [SECTION, 'se', { left: 0, top: 0, width: 100, height: 50 }, 10, 10],
  moveAnchoredSet: () => [[{ id: BOX, from: { left: 0, top: 0 } }], 5, 5],
  createPage: () => ['New'],
  renamePage: () => [ABOUT, { name: 'About us', fileName: 'about-us', route: '/about-us' }],
  reorderPages: () => [ABOUT, 'up'],
  setPageHome: () => [ABOUT],
  setPageErrorPage: () => [ABOUT],
  setPageHead: () => [ABOUT, { title: 'About' }],
  setSiteScript: () => ['console.log(1);'],
  deletePage: () => [ABOUT],
  duplicatePage: () => [HOME],
  createPageFromElement: () => [HOME, SECTION],
  copySubtreeToPage: () => [HOME, SECTION, ABOUT],
  setPageMobileEnabled: () => [ABOUT, false],
  addToken: () => [{ id: 'ink', name: 'Ink', kind: 'color', value: '#000' }],
  applyTokenBatch: () => [
    (writer: TokenBatchWriter) => [
      writer.addToken({ id: 'ink', name: 'Ink', kind: 'color', value: '#000' }),
      writer.updateToken('brand', { value: '#654321' }),
    ],
  ],
  updateToken: () => ['brand', { value: '#654321', description: 'Main' }],
  removeToken: () => ['brand', { inline: true }],
  renameToken: () => ['brand', 'accent'],
  applyTokenToMatchingLiterals: () => ['brand', 'all'],
  shadowToken: () => ['brand'],
  setShadowValue: () => [ABOUT, id('D-1-T-1'), '--mx-brand', 'red'],
  resetTokenShadow: () => [HOME, SECTION, '--mx-brand'],
  addTheme: () => ['Dark'],
  removeTheme: () => ['light'],
  setDefaultTheme: () => ['light'],
  syncScalingPlan: () => [null, [PHONE, 'tablet']],
  acceptScalingProposal: () => [null, TEXT, PHONE],
  rejectScalingProposal: () => [null, TEXT, PHONE],
  setScalingKind: () => [null, TEXT, PHONE, 'hidden'],
  acceptScalingStrategy: () => [BOX, PHONE],
  chooseScalingStrategy: () => [BOX, PHONE, 'hidden'],
  resolveAllScalingDefaults: () => [null],
  applyScalingProposals: () => [null, [{ elementId: TEXT, target: PHONE, kind: 'reflow', rationale: 'Wide.' }]],
  scalingPlanFor: () => [null],
  addBinding: () => [binding],
  updateBinding: (state) => [state.tree.elements.get(BUTTON)!.bindings[0].id, { ...binding, targets: [SECTION] }],
  removeBinding: (state) => [state.tree.elements.get(BUTTON)!.bindings[0].id],
  setBackendConfig: () => [{ driver: 'sqlite', schema: { tables: [] } }],
  setDelivery: () => [{ publicAddress: 'https://x.test' }],
  setAssets: () => [{ fonts: [], icons: [] }],
  addImportedFont: () => [
    { id: 'inter', family: 'Inter', file: 'assets/fonts/inter.woff2', weight: '400', style: 'normal', licence: 'OFL' },
  ],
  removeImportedFont: () => ['kept'],
  addSpriteSymbol: () => [{ name: 'star', variant: 'outline' }],
  removeSpriteSymbol: () => [{ name: 'kept', variant: 'outline' }],
  setEditedViewport: () => [PHONE],
  setViewportSize: () => [PHONE, { widthPx: 380, heightPx: 700 }],
  setStripIds: () => [[PHONE]],
  setCanvasZoom: () => [2],
  setTrackedSize: () => [{ widthPx: 500, heightPx: 900 }],
  toggleTrackedPin: () => [],
  setTrackedPosition: () => [{ leftPx: 1, topPx: 2 }],
  toggleTrackedGuide: () => [{ axis: 'x', position: 3 }],
  clearTrackedGuides: () => [],
  applyTrackedZoomToFit: () => [200],
  rememberTrackedPlacement: () => [BOX],
  trackedPlacementProposals: () => [[{ id: PHONE, widthPx: 390 }]],
  setOverflowFlags: () => [PHONE, [TEXT]],
  clearOverflowFlags: () => [[PHONE]],
};

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

describe('every action record', () => {
  it.each(Object.keys(ACTIONS) as ActionName[])('%s runs on a frozen view and leaves it as it was', (name) => {
    const store = fixture();
    const view = store.getState();
    const args = CASES[name](view);
    const before = JSON.stringify(view);
    const trees = Object.values(view.pages);
    deepFreeze(view);
    const record = actionRecord(name);
    expect(record).not.toBeNull();
    const answer = record!.run(view, ...args);
    expect(isRefusal(answer) || isMove(answer) || 'result' in answer).toBe(true);
    expect(JSON.stringify(view)).toBe(before);
    expect(Object.values(view.pages)).toEqual(trees);
    // Nothing reached the store: only the commit door writes there.
    expect(store.getState()).toBe(view);
  });
});
