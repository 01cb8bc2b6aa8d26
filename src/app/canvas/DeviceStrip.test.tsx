import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { compilePreviewPage } from '../../compiler/previewPipeline';
import { anchoredTree } from '../../compiler/testFixtures';
import { setStyle } from '../../ir/edit';
import { createTree } from '../../ir/insert';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementId, ElementTree, PageId } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { viewportSizeFor } from '../../viewports/viewports';
import { frameGuards } from '../../services/canvas/portTestSupport';
import { BRIDGE_CHANNEL } from '../../services/canvas/bridgeMessages';
import { announceCanvasPatch, announceCanvasRestyle, noteCanvasCompiled } from '../../services/canvas/canvasRestyles';
import { compileWidthDocument, widthCompileCount } from './deviceDocument';
import { newestDeviceDocument } from './DeviceFrame';
import { STRIP_COMPILE_DELAY_MS, STRIP_TITLE } from '../../services/canvas/deviceStripModel';
import { DeviceStrip } from './DeviceStrip';
import { Canvas } from './Canvas';
import { deviceWaits, previewFallbacks } from '../../services/canvas/previewFallbacks';
import { sheetOverride } from '../../services/canvas/sheetOverride';

interface Sent {
  kind: string;
  requestId: number;
  replaced?: { id: string; html: string; keep?: string[] }[];
  css?: string;
  append?: string;
  later?: string;
  ids?: string[];
}

function load(views: string[] = ['desktop', 'phone-portrait'], tree?: ElementTree): void {
  const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
  site.pages = [makePageMeta('home' as PageId, 'Home', 'index', '2026-01-01T00:00:00.000Z')];
  site.homePageId = 'home' as PageId;
  const state = projectStore.getState();
  state.loadSite(site, { home: tree ?? createTree() });
  state.setStripIds(views);
  state.setEditedViewport('desktop');
  if (tree === undefined) projectStore.getState().insertElement(projectStore.getState().tree.root, 'section');
}

const headSheet = (text: string) => text.slice(text.indexOf('<style>') + '<style>'.length, text.indexOf('</style>'));

/** The page's sheet as the canvas compiles it at its width. */
function canvasSheet(tree: ElementTree): string {
  const { site, snippets, activePageId } = projectStore.getState();
  return headSheet(compilePreviewPage({ tree, site, snippets, activePageId, widthPx: 1440 }).documentHtml);
}

/** The page's sheet as a view's own compile at its width has it. */
function widthSheet(viewport: string): string {
  const { tree, site, snippets, activePageId, viewportSizes } = projectStore.getState();
  const widthPx = viewportSizeFor(viewport, viewportSizes)!.widthPx;
  return headSheet(compileWidthDocument({ tree, site, snippets, activePageId, widthPx, title: STRIP_TITLE }));
}

/** The canvas's own change list from one tree to the next, as its compiles at its width tell it. */
function canvasChanges(from: ElementTree, to: ElementTree) {
  const { site, snippets, activePageId } = projectStore.getState();
  compilePreviewPage({ tree: from, site, snippets, activePageId, widthPx: 1440 });
  return compilePreviewPage({ tree: to, site, snippets, activePageId, widthPx: 1440 }).changes!;
}

/** What a whole load of `text` shows: its head's sheet and its body, element for element. */
function loaded(text: string): { sheet: string; body: string } {
  const doc = new DOMParser().parseFromString(text, 'text/html');
  return { sheet: doc.querySelector('head > style')!.textContent!, body: doc.body.innerHTML };
}

/** What the page `text` shows once the frame took each change list in turn: the elements made anew, kept ones moved in. */
function taken(text: string, lists: Sent[]): { sheet: string; body: string } {
  const doc = new DOMParser().parseFromString(text, 'text/html');
  for (const { replaced } of lists)
    for (const { id, html, keep } of replaced!) {
      const holder = doc.createElement('template');
      holder.innerHTML = html;
      const made = holder.content.firstElementChild!;
      for (const kept of keep ?? [])
        made.querySelector(`[data-el-id="${kept}"]`)!.replaceWith(doc.querySelector(`[data-el-id="${kept}"]`)!);
      doc.querySelector(`[data-el-id="${id}"]`)!.replaceWith(made);
    }
  return { sheet: doc.querySelector('head > style')!.textContent!, body: doc.body.innerHTML };
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, STRIP_COMPILE_DELAY_MS + 60)));

describe('the device views', () => {
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  /** Mounts the strip, lets each frame "load", and answers what each frame was sent. */
  async function mount(views: string[] = ['desktop', 'phone-portrait'], tree?: ElementTree, withCanvas = false) {
    load(views, tree);
    await act(async () =>
      root.render(
        withCanvas ? (
          <>
            <Canvas />
            <DeviceStrip active />
          </>
        ) : (
          <DeviceStrip active />
        ),
      ),
    );
    const sent: Record<string, Sent[]> = {};
    const frameOf = (viewport: string) => host.querySelector<HTMLIFrameElement>(`iframe[data-viewport="${viewport}"]`)!;
    const owners = new Map<Window, string>();
    // Each frame's document hands over its guard's channel; a frame loaded again is a new window with its own.
    const guard = frameGuards<Window>((win, text) => sent[owners.get(win)!].push(JSON.parse(text)));
    const channelOf = (viewport: string) => {
      const win = frameOf(viewport).contentWindow!;
      owners.set(win, viewport);
      return guard(win);
    };
    for (const viewport of views) {
      sent[viewport] = [];
      await act(async () => {
        channelOf(viewport);
        frameOf(viewport).dispatchEvent(new Event('load'));
      });
    }
    /** A reply posted to the editor's window, as anyone in the frame can. */
    const reply = async (viewport: string, data: object, source: Window | null = frameOf(viewport).contentWindow) => {
      await act(async () => {
        window.dispatchEvent(
          new MessageEvent('message', { data: JSON.stringify({ channel: BRIDGE_CHANNEL, ...data }), source }),
        );
      });
    };
    /** A report of the frame's guard, on its channel. */
    const report = async (viewport: string, data: object) => {
      await act(async () => channelOf(viewport).postMessage(JSON.stringify({ channel: BRIDGE_CHANNEL, ...data })));
    };
    return { sent, frameOf, reply, report };
  }

  it('asks each loaded frame for its overflow and marks only the newest answer of the frame that sent it', async () => {
    const { sent, frameOf, reply } = await mount();
    // The test's frames load as they are put in, before their guards hand over a channel: a request asked
    // then waits for it, so the newest is the one of the load the test makes.
    const asked = sent['phone-portrait'].filter((m) => m.kind === 'overflow').slice(-1);
    expect(asked).toHaveLength(1);
    const wide = { kind: 'overflow', scrollWidth: 410, clientWidth: 390, scrollHeight: 844, clientHeight: 844 };

    // A stranger's window, and an answer to an older request, change nothing.
    await reply('phone-portrait', { ...wide, requestId: asked[0].requestId }, window);
    await reply('phone-portrait', { ...wide, requestId: asked[0].requestId - 100 });
    expect(host.querySelector('[data-testid=device-overflow]')).toBeNull();

    await reply('phone-portrait', { ...wide, requestId: asked[0].requestId });
    const marker = host.querySelectorAll('[data-testid=device-overflow]');
    expect([...marker].map((m) => m.textContent)).toEqual(['Overflow: content is 20px wider than the 390px viewport.']);
    expect(host.querySelector('figure[data-viewport=phone-portrait]')?.getAttribute('data-overflowing')).toBe('true');
    expect(host.querySelector('[data-testid=device-strip-status]')?.textContent).toBe('2 of 4 shown · 1 overflowing');
    // The phone is a decision width: the flag is set with no element named.
    expect(projectStore.getState().overflowFlags).toEqual({ 'phone-portrait': [] });

    // Asked again (the frame loaded anew): the same reading changes nothing, one that fits clears the marker.
    const again = async (reading: object) => {
      await act(async () => frameOf('phone-portrait').dispatchEvent(new Event('load')));
      const latest = sent['phone-portrait'].filter((m) => m.kind === 'overflow').at(-1)!;
      await reply('phone-portrait', { ...reading, requestId: latest.requestId });
    };
    await again(wide);
    expect(host.querySelectorAll('[data-testid=device-overflow]')).toHaveLength(1);
    await again({ ...wide, scrollWidth: 390 });
    expect(host.querySelector('[data-testid=device-overflow]')).toBeNull();
    expect(projectStore.getState().overflowFlags).toEqual({});
    await again(wide);
    expect(projectStore.getState().overflowFlags).toEqual({ 'phone-portrait': [] });

    // The desktop overflowing is no decision width: no flag.
    const desktopAsked = sent.desktop.filter((m) => m.kind === 'overflow').slice(-1);
    await reply('desktop', { ...wide, clientWidth: 1440, scrollWidth: 1500, requestId: desktopAsked[0].requestId });
    expect(Object.keys(projectStore.getState().overflowFlags)).toEqual(['phone-portrait']);
  });

  it('hands a style edit to the loaded frames in place once the edits settle, and asks again after', async () => {
    const { sent, frameOf, reply, report } = await mount();
    const before = frameOf('phone-portrait').getAttribute('srcdoc');
    const section = projectStore.getState().tree.elements.get(projectStore.getState().tree.root)!.children[0];
    projectStore.getState().setStyle(section, { 'background-color': 'rgb(1, 2, 3)' });
    projectStore.getState().setStyle(section, { 'background-color': 'rgb(4, 5, 6)' });
    await settle();
    for (const viewport of ['desktop', 'phone-portrait']) {
      const restyles = sent[viewport].filter((m) => m.kind === 'restyle');
      // A burst of edits is taken once, as it stood at the end.
      expect(restyles).toHaveLength(1);
      // Only the edited element's own rules go, appended: the frame restyles that element, not the whole page,
      // and the whole sheet goes only when the frame asks for it.
      expect(restyles[0].ids).toEqual([section]);
      expect(restyles[0].append).toContain('rgb(4, 5, 6)');
      expect(restyles[0]).not.toHaveProperty('css');
    }
    expect(frameOf('phone-portrait').getAttribute('srcdoc')).toBe(before);
    const restyle = sent['phone-portrait'].find((m) => m.kind === 'restyle')!;
    const sheets = (v: string) => sent[v].filter((m) => m.kind === 'sheet');
    // The sheet goes to the frame's guard that asked, for the edit it took last: not to an ask posted to the
    // window, from the frame's page or a stranger's window.
    await report('phone-portrait', { kind: 'sheet-wanted', requestId: restyle.requestId - 1 });
    await reply('phone-portrait', { kind: 'sheet-wanted', requestId: restyle.requestId });
    await reply('phone-portrait', { kind: 'sheet-wanted', requestId: restyle.requestId }, window);
    expect(sheets('phone-portrait')).toEqual([]);
    await report('phone-portrait', { kind: 'sheet-wanted', requestId: restyle.requestId });
    expect(sheets('phone-portrait')).toHaveLength(1);
    expect(sheets('phone-portrait')[0].requestId).toBe(restyle.requestId);
    expect(sheets('phone-portrait')[0].css).toContain('rgb(4, 5, 6)');
    expect(sheets('desktop')).toEqual([]);
    const overflowAsks = () => sent['phone-portrait'].filter((m) => m.kind === 'overflow').length;
    const asked = overflowAsks();
    await reply('phone-portrait', { kind: 'restyled', requestId: restyle.requestId, ok: true });
    expect(overflowAsks()).toBe(asked + 1);

    const desktopRestyle = sent.desktop.find((m) => m.kind === 'restyle')!;
    await reply('desktop', { kind: 'restyled', requestId: desktopRestyle.requestId, ok: true });

    // A new element changes the markup: the frames take the compile's change list in place, the section made
    // anew around its kept children, with the new sheet.
    const text = projectStore.getState().insertElement(section, 'text')!;
    await settle();
    expect(frameOf('phone-portrait').getAttribute('srcdoc')).toBe(before);
    for (const viewport of ['desktop', 'phone-portrait']) {
      const patches = sent[viewport].filter((m) => m.kind === 'patch');
      expect(patches).toHaveLength(1);
      expect(patches[0]).toMatchObject({ replaced: [{ id: section, keep: [], moved: [] }], readers: [], touched: [] });
      expect(patches[0].replaced![0].html).toContain(`data-el-id="${text}"`);
      expect(patches[0].css).toContain(`.el-${text}`);
    }
    const patch = sent['phone-portrait'].find((m) => m.kind === 'patch')!;
    await reply('phone-portrait', { kind: 'patched', requestId: patch.requestId, ok: true, reason: null });
    const desktopPatch = sent.desktop.find((m) => m.kind === 'patch')!;
    await reply('desktop', { kind: 'patched', requestId: desktopPatch.requestId, ok: true, reason: null });
    expect(frameOf('phone-portrait').getAttribute('srcdoc')).toBe(before);

    // A frame that refuses the list (its page no longer matches it) loads the document whole, the reason logged.
    const logged = previewFallbacks().length;
    projectStore.getState().setProps(text, { content: 'Changed words' });
    await settle();
    const edit = sent['phone-portrait'].filter((m) => m.kind === 'patch').at(-1)!;
    expect(edit.requestId).not.toBe(patch.requestId);
    await reply('phone-portrait', { kind: 'patched', requestId: edit.requestId, ok: false, reason: 'no such element' });
    expect(frameOf('phone-portrait').getAttribute('srcdoc')).not.toBe(before);
    expect(frameOf('phone-portrait').getAttribute('srcdoc')).toContain('Changed words');
    expect(previewFallbacks().slice(logged)).toMatchObject([{ surface: 'phone-portrait', reason: 'no such element' }]);
    // The frame loaded since: an ask for the sheet its predecessor took goes unanswered.
    await report('phone-portrait', { kind: 'sheet-wanted', requestId: restyle.requestId });
    expect(sheets('phone-portrait')).toHaveLength(1);

    // A page script that could read any element: loaded whole, the reason logged.
    projectStore.getState().setSiteScript('walk(document.body);');
    await settle();
    const walked = frameOf('phone-portrait').getAttribute('srcdoc');
    projectStore.getState().setProps(text, { content: 'Walked words' });
    await settle();
    expect(frameOf('phone-portrait').getAttribute('srcdoc')).not.toBe(walked);
    expect(previewFallbacks().map((f) => f.reason)).toContain("the page's script hands document.body around");
  });

  it.each([
    // One document (both the mobile compile, neither scaled).
    ['tablet-portrait', 'phone-portrait'],
    // Two documents (two scales) that carry one sheet.
    ['desktop', 'chromebook-1366'],
  ])('restyles the views %s and %s alike, each with a request of its own', async (first, second) => {
    const { sent, reply } = await mount([first, second]);
    const section = projectStore.getState().tree.elements.get(projectStore.getState().tree.root)!.children[0];
    projectStore.getState().setStyle(section, { color: 'rgb(7, 8, 9)' });
    await settle();
    const [one, two] = [first, second].map((v) => sent[v].filter((m) => m.kind === 'restyle'));
    expect(one).toHaveLength(1);
    expect(two).toHaveLength(1);
    expect(one[0].requestId).not.toBe(two[0].requestId);
    expect({ ...one[0], requestId: 0 }).toEqual({ ...two[0], requestId: 0 });
    expect(two[0].append).toContain('rgb(7, 8, 9)');
    // Each frame's answer is its own: the second's does not stand for the first's.
    const asks = (v: string) => sent[v].filter((m) => m.kind === 'overflow').length;
    const firstAsks = asks(first);
    await reply(first, { kind: 'restyled', requestId: two[0].requestId, ok: true });
    expect(asks(first)).toBe(firstAsks);
    await reply(first, { kind: 'restyled', requestId: one[0].requestId, ok: true });
    expect(asks(first)).toBe(firstAsks + 1);
  });

  // The fixture's scaled badge has a narrow-viewport block of each width's own scale after every element rule.
  it.each([
    ['a plain element’s colour', 'D-1-T-1', { 'background-color': 'rgb(1, 2, 3)' }, null],
    ['an element whose later block differs by width', 'D-1-D-1', { opacity: 0.5 }, null],
    // The canvas's compile is not what the frames then compile (its tree was not the store's): each frame is
    // brought from what it took to its own compile's sheet.
    ['an edit the frames then compile otherwise', 'D-1-T-1', { color: 'rgb(1, 2, 3)' }, { color: 'rgb(9, 9, 9)' }],
  ])(
    'takes the canvas’s style edit for %s in the canvas’s turn, and ends on each width’s own sheet',
    async (...row) => {
      const [, name, style, canvasStyle] = row;
      const id = name as ElementId;
      const views = ['desktop', 'chromebook-1366', 'phone-portrait'];
      const { sent, reply, report } = await mount(views, anchoredTree());
      await settle();
      const restyles = (v: string) => sent[v].filter((m) => m.kind === 'restyle');
      const held = Object.fromEntries(views.map((v) => [v, widthSheet(v)]));
      // As the canvas does in the commit of the edit.
      await act(async () => {
        const from = projectStore.getState().tree;
        projectStore.getState().setStyle(id, style);
        const to = projectStore.getState().tree;
        const after = canvasSheet(canvasStyle === null ? to : setStyle(from, id, canvasStyle));
        announceCanvasRestyle({ before: canvasSheet(from), after, fromTree: from, toTree: to });
      });
      // Sent at once, before any compile of the frames', as rules to append worked out from each frame's own sheet.
      for (const v of views) {
        expect(restyles(v)).toHaveLength(1);
        expect(restyles(v)[0]).not.toHaveProperty('css');
        expect(restyles(v)[0].ids).toEqual([id]);
      }
      if (canvasStyle === null) {
        for (const v of views) {
          const wanted = sheetOverride(held[v], widthSheet(v))!;
          expect(restyles(v)[0]).toMatchObject({ append: wanted.own, later: wanted.later });
        }
      }
      for (const v of views) await reply(v, { kind: 'restyled', requestId: restyles(v)[0].requestId, ok: true });
      await settle();
      for (const v of views) {
        // The frames' own compile only confirms an edit they took as it is; any other is brought to that compile.
        expect(restyles(v)).toHaveLength(canvasStyle === null ? 1 : 2);
        const last = restyles(v).at(-1)!;
        await report(v, { kind: 'sheet-wanted', requestId: last.requestId });
        const shown = last.css ?? sent[v].filter((m) => m.kind === 'sheet').at(-1)?.css;
        expect(shown).toBe(widthSheet(v));
      }
    },
  );

  it('takes the canvas’s edit just after the canvas caught up late with an edit from before the views’ tree', async () => {
    const views = ['desktop', 'phone-portrait'];
    const { sent } = await mount(views, anchoredTree());
    await settle();
    const restyles = (v: string) => sent[v].filter((m) => m.kind === 'restyle').length;
    const shownTree = projectStore.getState().tree;
    await act(async () => {
      // The canvas's compile of an edit made before the views' tree comes only now (it gave way to other work).
      const older = setStyle(shownTree, 'D-1-T-1' as ElementId, { color: 'rgb(5, 5, 5)' });
      announceCanvasRestyle({
        before: canvasSheet(older),
        after: canvasSheet(shownTree),
        fromTree: older,
        toTree: shownTree,
      });
      // The next edit, from the tree the views show, well inside the settle delay.
      projectStore.getState().setStyle('D-1-T-1' as ElementId, { 'background-color': 'rgb(1, 2, 3)' });
      const to = projectStore.getState().tree;
      announceCanvasRestyle({
        before: canvasSheet(shownTree),
        after: canvasSheet(to),
        fromTree: shownTree,
        toTree: to,
      });
    });
    for (const v of views) expect(restyles(v), v).toBe(1);
  });

  const FOUR = ['desktop', 'chromebook-1366', 'tablet-portrait', 'phone-portrait'];

  it.each([
    ['the text the frames then compile', 'New words', null],
    // The canvas's compile is of another tree than the one the frames settle on (the edits went on): each frame
    // is brought from what it took to its own compile's elements.
    ['another text than the frames then compile', 'Canvas words', 'New words'],
  ])(
    'takes a text edit in place in the canvas’s turn (%s), and shows what a whole load of its document shows',
    async (_name, canvasText, storeText) => {
      const { sent, frameOf, reply } = await mount(FOUR);
      const state = () => projectStore.getState();
      const section = state().tree.elements.get(state().tree.root)!.children[0];
      const text = state().insertElement(section, 'text')!;
      await settle();
      for (const v of FOUR) {
        const last = sent[v].at(-1)!;
        if (last.kind === 'patch')
          await reply(v, { kind: 'patched', requestId: last.requestId, ok: true, reason: null });
      }
      const shown = Object.fromEntries(FOUR.map((v) => [v, frameOf(v).getAttribute('srcdoc')!]));
      const held = Object.fromEntries(FOUR.map((v) => [v, newestDeviceDocument(v)!]));
      const patches = (v: string) => sent[v].filter((m) => m.kind === 'patch');
      const before = Object.fromEntries(FOUR.map((v) => [v, patches(v).length]));
      const [logged, waited, compiled] = [previewFallbacks().length, deviceWaits().length, widthCompileCount()];

      // As the canvas does in the commit of the edit.
      await act(async () => {
        const from = state().tree;
        state().setProps(text, { content: canvasText });
        const canvasTree = state().tree;
        if (storeText !== null) state().setProps(text, { content: storeText });
        const changes = canvasChanges(from, canvasTree);
        expect(changes.rules).toEqual([]);
        noteCanvasCompiled(state().tree);
        announceCanvasPatch({
          replaced: changes.replaced,
          rulesChanged: false,
          mobile: false,
          fromTree: from,
          toTree: storeText === null ? canvasTree : state().tree,
        });
      });
      // Sent at once to every frame, the mobile ones too, before any compile of the frames'.
      expect(widthCompileCount()).toBe(compiled);
      for (const v of FOUR) {
        expect(patches(v)).toHaveLength(before[v] + 1);
        expect(
          patches(v)
            .at(-1)!
            .replaced!.map((each) => each.id),
        ).toEqual([text]);
        await reply(v, { kind: 'patched', requestId: patches(v).at(-1)!.requestId, ok: true, reason: null });
      }
      await settle();
      for (const v of FOUR) {
        // Never loaded again; its own compile only confirms the list, or brings the frame to its own elements.
        expect(frameOf(v).getAttribute('srcdoc')).toBe(shown[v]);
        expect(patches(v)).toHaveLength(before[v] + (storeText === null ? 1 : 2));
        const newest = newestDeviceDocument(v)!;
        expect(newest).not.toBe(held[v]);
        expect(newest).toContain('New words');
        expect(taken(held[v], patches(v).slice(before[v]))).toEqual(loaded(newest));
      }
      expect(previewFallbacks().slice(logged)).toEqual([]);
      expect(deviceWaits().slice(waited)).toEqual([]);
    },
  );

  it('waits for its own compile where the canvas’s list cannot stand for the view’s, and says why', async () => {
    const { sent, frameOf, reply } = await mount(FOUR);
    const state = () => projectStore.getState();
    const section = state().tree.elements.get(state().tree.root)!.children[0];
    const text = state().insertElement(section, 'text')!;
    await settle();
    for (const v of FOUR) {
      const last = sent[v].at(-1)!;
      if (last.kind === 'patch') await reply(v, { kind: 'patched', requestId: last.requestId, ok: true, reason: null });
    }
    const patches = (v: string) => sent[v].filter((m) => m.kind === 'patch').length;
    const announce = async (edit: () => void, rulesChanged: boolean) => {
      const counts = FOUR.map(patches);
      await act(async () => {
        const from = state().tree;
        edit();
        const changes = canvasChanges(from, state().tree);
        noteCanvasCompiled(state().tree);
        announceCanvasPatch({
          replaced: changes.replaced,
          rulesChanged,
          mobile: false,
          fromTree: from,
          toTree: state().tree,
        });
      });
      return FOUR.map(patches).map((n, at) => n - counts[at]);
    };
    // Rules changed with the elements: every view compiles its own sheet first.
    const waited = deviceWaits().length;
    expect(await announce(() => state().setProps(text, { content: 'Ruled words' }), true)).toEqual([0, 0, 0, 0]);
    expect(
      deviceWaits()
        .slice(waited)
        .map((w) => w.surface),
    ).toEqual(expect.arrayContaining(FOUR));
    expect(deviceWaits().at(-1)!.reason).toContain('rules');
    await settle();
    for (const v of FOUR) {
      const last = sent[v].filter((m) => m.kind === 'patch').at(-1)!;
      await reply(v, { kind: 'patched', requestId: last.requestId, ok: true, reason: null });
    }

    // A frame that refuses the list it took ahead shows its page as it was: its own compile brings the edit.
    const shown = frameOf('phone-portrait').getAttribute('srcdoc');
    expect(await announce(() => state().setProps(text, { content: 'Refused words' }), false)).toEqual([1, 1, 1, 1]);
    const refused = sent['phone-portrait'].filter((m) => m.kind === 'patch').at(-1)!;
    await reply('phone-portrait', {
      kind: 'patched',
      requestId: refused.requestId,
      ok: false,
      reason: 'no such element',
    });
    expect(deviceWaits().at(-1)).toMatchObject({ surface: 'phone-portrait' });
    expect(deviceWaits().at(-1)!.reason).toContain('no such element');
    await settle();
    const again = sent['phone-portrait'].filter((m) => m.kind === 'patch').at(-1)!;
    expect(again.requestId).not.toBe(refused.requestId);
    expect(again.replaced![0].html).toContain('Refused words');
    expect(frameOf('phone-portrait').getAttribute('srcdoc')).toBe(shown);

    // Undone before the frames compiled the edit they took: their documents come out as before, and each is
    // loaded whole, the reason logged.
    for (const v of FOUR) {
      const last = sent[v].filter((m) => m.kind === 'patch').at(-1)!;
      await reply(v, { kind: 'patched', requestId: last.requestId, ok: true, reason: null });
    }
    const logged = previewFallbacks().length;
    const held = newestDeviceDocument('desktop');
    const frame = frameOf('desktop');
    expect(await announce(() => state().setProps(text, { content: 'Undone words' }), false)).toEqual([1, 1, 1, 1]);
    await act(async () => {
      state().undo();
      noteCanvasCompiled(state().tree);
    });
    await settle();
    expect(newestDeviceDocument('desktop')).toBe(held);
    expect(frameOf('desktop')).not.toBe(frame);
    expect(frameOf('desktop').getAttribute('srcdoc')).toBe(held);
    expect(
      previewFallbacks()
        .slice(logged)
        .map((f) => f.surface),
    ).toEqual(expect.arrayContaining(FOUR));
  });

  it('takes each edit the canvas posts from the store’s listener in the edit’s task, before anything renders', async () => {
    const { sent, frameOf, reply } = await mount(FOUR, undefined, true);
    const canvas = host.querySelector<HTMLIFrameElement>("iframe.canvas-frame[data-active='true']")!.contentWindow!;
    const canvasSent: Sent[] = [];
    const canvasGuard = frameGuards<Window>((_, text) => canvasSent.push(JSON.parse(text)))(canvas);
    await act(async () => canvasGuard.postMessage(JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'ready' })));
    const state = () => projectStore.getState();
    const section = state().tree.elements.get(state().tree.root)!.children[0];
    let text = '' as ElementId;
    await act(async () => {
      text = state().insertElement(section, 'text')!;
    });
    /** Answers every frame's newest change, lets the views settle on their own compiles, and answers again. */
    const answerAndSettle = async () => {
      const answer = async () => {
        for (const v of FOUR) {
          const last = sent[v].filter((m) => m.kind === 'patch' || m.kind === 'restyle').at(-1);
          if (last?.kind === 'patch')
            await reply(v, { kind: 'patched', requestId: last.requestId, ok: true, reason: null });
          if (last?.kind === 'restyle') await reply(v, { kind: 'restyled', requestId: last.requestId, ok: true });
        }
      };
      await answer();
      await settle();
      await answer();
    };
    await answerAndSettle();
    const shown = Object.fromEntries(FOUR.map((v) => [v, frameOf(v).getAttribute('srcdoc')]));
    const changes = (messages: Sent[], kind: string) => messages.filter((m) => m.kind === kind).length;
    for (const [step, kind, edit] of [
      ['a style edit', 'restyle', () => state().setStyle(section, { 'background-color': 'rgb(12, 34, 56)' })],
      ['a text edit', 'patch', () => state().setProps(text, { content: 'Second words' })],
      ['its undo', 'patch', () => state().undo()],
    ] as const) {
      const counts = (): Record<string, number> => ({
        canvas: changes(canvasSent, kind),
        ...Object.fromEntries(FOUR.map((v) => [v, changes(sent[v], kind)])),
      });
      const before = counts();
      const compiled = widthCompileCount();
      let inTask: Record<string, number> = {};
      await act(async () => {
        edit();
        // Still the edit's own task: nothing has rendered, and every frame has the change.
        inTask = counts();
      });
      expect(inTask, step).toEqual(Object.fromEntries(Object.entries(before).map(([k, n]) => [k, n + 1])));
      expect(widthCompileCount(), step).toBe(compiled);
      await answerAndSettle();
      // The views' own compiles only confirm what they took: nothing more is sent, nothing loaded.
      expect(widthCompileCount(), step).toBeGreaterThan(compiled);
      for (const v of FOUR) {
        expect(changes(sent[v], kind), `${step} ${v}`).toBe(before[v] + 1);
        expect(frameOf(v).getAttribute('srcdoc'), `${step} ${v}`).toBe(shown[v]);
      }
    }
  });

  it('mounts no frame while hidden and shows the empty note without views', async () => {
    load();
    await act(async () => root.render(<DeviceStrip active={false} />));
    expect(host.querySelectorAll('iframe')).toHaveLength(0);
    projectStore.getState().setStripIds([]);
    await act(async () => root.render(<DeviceStrip active />));
    expect(host.textContent).toContain('No views shown. Add one from the bar below.');
    expect(host.querySelector('[data-testid=device-strip-status]')?.textContent).toBe(
      '0 of 4 shown · nothing overflows',
    );
  });
});
