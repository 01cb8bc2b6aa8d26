import { act, Profiler } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { makePageMeta, makeSite } from '../../ir/site';
import { createTree } from '../../ir/insert';
import type { ElementId, ElementTree, PageId } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { BRIDGE_CHANNEL } from '../../services/canvas/bridgeMessages';
import { frameGuards, handOver, linkedPorts } from '../../services/canvas/portTestSupport';
import { Canvas } from './Canvas';
import { FRAME_MESSAGE_BUDGET_PER_SECOND } from './useFrameMessages';
import { READY_GRACE_MS } from './useFramePair';
import { geometryIdsFor } from './useOverlayGeometry';
import { owedScrollTarget } from './useOwedScroll';

interface Sent {
  kind: string;
  requestId: number;
  id?: string;
}

/** The guards of the frames' documents: what the canvas posts on each one's channel goes into `sent`. */
const guardsOf = (sent: Sent[]) => frameGuards<Window>((_, text) => sent.push(JSON.parse(text)));

function loadTwoPages(): { home: ElementTree; other: ElementTree } {
  const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
  site.pages = [
    makePageMeta('home' as PageId, 'Home', 'index', '2026-01-01T00:00:00.000Z'),
    makePageMeta('other' as PageId, 'Other', 'other', '2026-01-01T00:00:00.000Z'),
  ];
  site.homePageId = 'home' as PageId;
  const home = createTree();
  let other = createTree();
  projectStore.getState().loadSite(site, { home, other });
  projectStore.getState().switchPage('other' as PageId);
  for (let i = 0; i < 3; i += 1) projectStore.getState().insertElement(projectStore.getState().tree.root, 'text');
  other = projectStore.getState().tree;
  projectStore.getState().switchPage('home' as PageId);
  projectStore.getState().insertElement(projectStore.getState().tree.root, 'section');
  return { home: projectStore.getState().tree, other };
}

/** A React root in a host element of the document, made before and removed after each test of the block. */
function mountedRoot(): { root: Root; host: HTMLDivElement } {
  const made = {} as { root: Root; host: HTMLDivElement };
  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    made.host = document.createElement('div');
    document.body.appendChild(made.host);
    made.root = createRoot(made.host);
  });
  afterEach(() => {
    act(() => made.root.unmount());
    made.host.remove();
  });
  return made;
}

describe('Canvas message intake', () => {
  const dom = mountedRoot();

  /** Mounts the canvas; each commit of it is noted in `commits` by its phase. */
  async function mount(commits: string[] = []) {
    await act(async () =>
      dom.root.render(
        <Profiler id="canvas" onRender={(_, phase) => commits.push(phase)}>
          <Canvas />
        </Profiler>,
      ),
    );
    const frame = dom.host.querySelector<HTMLIFrameElement>("iframe.canvas-frame[data-active='true']")!;
    const win = frame.contentWindow!;
    const sent: Sent[] = [];
    const toWindow: unknown[] = [];
    win.postMessage = ((text: string) => toWindow.push(text)) as typeof win.postMessage;
    const guard = guardsOf(sent);
    /** A message posted to the editor's window, as anyone in a frame can. */
    const deliver = async (data: object, source: Window | null = win) => {
      await act(async () => {
        window.dispatchEvent(
          new MessageEvent('message', { data: JSON.stringify({ channel: BRIDGE_CHANNEL, ...data }), source }),
        );
      });
    };
    /** A report of the frame's guard, on the channel it handed over. */
    const report = async (data: object, source: Window = win) => {
      await act(async () => guard(source).postMessage(JSON.stringify({ channel: BRIDGE_CHANNEL, ...data })));
    };
    await report({ kind: 'ready' });
    return { sent, deliver, report, win, toWindow, guard };
  }

  it("takes store-changing reports, and ready, only on its own frame's channel", async () => {
    loadTwoPages();
    const state = projectStore.getState;
    const section = state().tree.elements.get(state().tree.root)!.children[0];
    state().clearSelection();
    const { sent, deliver, report, toWindow } = await mount();
    expect(sent.filter((m) => m.kind === 'pointer-watch')).toHaveLength(1);
    // Nothing selected or anchored: no geometry is asked for (an empty list would measure every element).
    expect(sent.filter((m) => m.kind === 'geometry')).toEqual([]);

    // Posted to the window from the frame (a page that erased the guard's listeners and made them up), by the
    // editor's own window or by a stranger: none counts, and a "ready" there asks nothing of the frame.
    await deliver({ kind: 'select', id: section, path: [section], shift: false });
    await deliver({ kind: 'select', id: section, path: [section], shift: false }, window);
    await deliver({ kind: 'select', id: section, path: [section], shift: false }, {} as Window);
    await deliver({ kind: 'drop', x: 1, y: 1, id: section, path: [], rect: null, payload: '{"elementType":"text"}' });
    await deliver({ kind: 'natural-size', sizes: [{ id: section, naturalWidth: 5, naturalHeight: 5 }] });
    await deliver({ kind: 'ready' });
    expect(state().selection).toEqual([]);
    expect(state().tree.elements.get(section)!.children).toEqual([]);
    expect(sent.filter((m) => m.kind === 'pointer-watch')).toHaveLength(1);

    await report({ kind: 'select', id: section, path: [section], shift: false });
    expect(state().selection).toEqual([section]);
    // A click on nothing clears; with Shift it keeps.
    await report({ kind: 'select', id: null, path: [], shift: true });
    expect(state().selection).toEqual([section]);
    await report({ kind: 'select', id: 'NOT-IN-TREE', path: [], shift: false });
    expect(state().selection).toEqual([]);
    // Every request went on the channel: nothing to the frame's window, where a page's own listener hears it.
    expect(toWindow).toEqual([]);
  });

  it('takes nothing more from a frame whose window shows a document it did not load, and loads its own anew', async () => {
    loadTwoPages();
    const state = projectStore.getState;
    const section = state().tree.elements.get(state().tree.root)!.children[0];
    state().clearSelection();
    const { sent, report, guard, win } = await mount();
    const frames = () =>
      [...dom.host.querySelectorAll<HTMLIFrameElement>('iframe.canvas-frame')].map(
        (f) => f.getAttribute('srcdoc') ?? '',
      );
    // The page navigates its own frame: the new document's guard hands over a channel of its own.
    const [otherGuard, otherEnd] = linkedPorts();
    const heard: string[] = [];
    otherGuard.onmessage = (e) => heard.push(e.data as string);
    await act(async () => handOver(win, otherEnd));
    const asked = sent.length;
    for (const end of [otherGuard, guard(win)]) {
      await act(async () => {
        end.postMessage(JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'ready' }));
        end.postMessage(
          JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'select', id: section, path: [], shift: false }),
        );
      });
    }
    await report({ kind: 'select', id: section, path: [section], shift: false });
    expect(state().selection).toEqual([]);
    expect(heard).toEqual([]);
    expect(sent).toHaveLength(asked);
    // The next edit is not handed to that document in place: the canvas's own document is loaded whole.
    const before = frames();
    await act(async () => state().setStyle(section, { 'background-color': 'rgb(7, 8, 9)' }));
    expect(sent.filter((m) => m.kind === 'restyle')).toEqual([]);
    expect(frames().some((text) => text.includes('rgb(7, 8, 9)') && !before.includes(text))).toBe(true);
  });

  it('owes a scroll only to elements the user just added, never after a page switch', async () => {
    loadTwoPages();
    const state = projectStore.getState;
    const { sent } = await mount();
    const scrolls = () => sent.filter((m) => m.kind === 'scroll-to').map((m) => m.id);
    await act(async () => state().switchPage('other' as PageId));
    await act(async () => state().switchPage('home' as PageId));
    expect(scrolls()).toEqual([]);
    let added = '';
    await act(async () => {
      added = state().insertElement(state().tree.root, 'button') as string;
    });
    expect(scrolls()).toEqual([added]);
    await act(async () => state().undo());
    await act(async () => state().redo());
    expect(scrolls()).toEqual([added]);
  });

  it('posts a text edit, its undo and its redo to the shown page in the edit’s own task, before any render', async () => {
    loadTwoPages();
    const state = projectStore.getState;
    const text = state().insertElement(state().tree.root, 'text') as ElementId;
    const commits: string[] = [];
    const { sent } = await mount(commits);
    const frames = () =>
      [...dom.host.querySelectorAll<HTMLIFrameElement>('iframe.canvas-frame')].map(
        (f) => f.getAttribute('srcdoc') ?? '',
      );
    const before = frames();
    const patches = () => sent.filter((m) => m.kind === 'patch') as (Sent & { replaced: { html: string }[] })[];
    for (const [step, edit, words] of [
      ['the edit', () => state().setProps(text, { content: 'Early words' }), 'Early words'],
      ['its undo', () => state().undo(), null],
      ['its redo', () => state().redo(), 'Early words'],
    ] as const) {
      const count = patches().length;
      const rendered = commits.length;
      let postedInTask = false;
      await act(async () => {
        edit();
        // Still inside the edit's task: nothing has rendered yet.
        postedInTask = patches().length === count + 1;
      });
      expect(postedInTask, step).toBe(true);
      // The edit's own render shows that compile: no render of the page before it, no deferred render after.
      expect(commits.slice(rendered), step).toEqual(['update']);
      // The render that follows finds the frame showing its compile: nothing more is posted, nothing loaded.
      expect(patches(), step).toHaveLength(count + 1);
      if (words !== null) expect(patches().at(-1)!.replaced[0].html, step).toContain(words);
      expect(frames(), step).toEqual(before);
    }
  });

  it('hands a style edit to the shown page in place, and loads the page whole when the page cannot take it', async () => {
    loadTwoPages();
    const state = projectStore.getState;
    const { sent, deliver, report } = await mount();
    const frames = () =>
      [...dom.host.querySelectorAll<HTMLIFrameElement>('iframe.canvas-frame')].map(
        (f) => f.getAttribute('srcdoc') ?? '',
      );
    const before = frames();
    const section = state().tree.elements.get(state().tree.root)!.children[0];
    await act(async () => state().setStyle(section, { 'background-color': 'rgb(1, 2, 3)' }));
    const restyle = sent.find((m) => m.kind === 'restyle') as (Sent & { css?: string; append?: string }) | undefined;
    // The edit's own rules alone: the whole sheet goes only when the frame asks for it to fold them.
    expect(restyle?.append).toContain('rgb(1, 2, 3)');
    expect(restyle).not.toHaveProperty('css');
    expect(frames()).toEqual(before);
    const sheets = () => sent.filter((m) => m.kind === 'sheet') as (Sent & { css: string })[];
    // Asked for another edit's sheet, off the frame's channel, or by another window: no answer.
    await report({ kind: 'sheet-wanted', requestId: restyle!.requestId - 1 });
    await deliver({ kind: 'sheet-wanted', requestId: restyle!.requestId });
    await deliver({ kind: 'sheet-wanted', requestId: restyle!.requestId }, window);
    expect(sheets()).toEqual([]);
    await report({ kind: 'sheet-wanted', requestId: restyle!.requestId });
    expect(sheets()).toHaveLength(1);
    expect(sheets()[0].requestId).toBe(restyle!.requestId);
    expect(sheets()[0].css).toContain('rgb(1, 2, 3)');

    // A new element is not a style edit: its markup is handed over in place, and a page that refuses it is
    // loaded whole.
    let added = '';
    await act(async () => {
      added = state().insertElement(state().tree.root, 'text') as string;
    });
    expect(sent.filter((m) => m.kind === 'restyle')).toHaveLength(1);
    const insert = sent.find((m) => m.kind === 'insert') as (Sent & { html?: string }) | undefined;
    expect(insert?.html).toContain(`data-el-id="${added}"`);
    expect(frames()).toEqual(before);
    // The frame holds more than that sheet now: an ask for it is not answered.
    await report({ kind: 'sheet-wanted', requestId: restyle!.requestId });
    expect(sheets()).toHaveLength(1);
    await deliver({ kind: 'inserted', requestId: insert!.requestId, ok: false });
    expect(frames().some((text) => text.includes('rgb(1, 2, 3)') && text.includes(added))).toBe(true);

    // A page whose sheet is gone answers so, and the edited page is loaded whole.
    const loads = frames();
    const loading = dom.host.querySelector<HTMLIFrameElement>(
      "iframe.canvas-frame[data-active='false']",
    )!.contentWindow!;
    await report({ kind: 'ready' }, loading);
    expect(dom.host.querySelector<HTMLIFrameElement>("iframe.canvas-frame[data-active='true']")!.contentWindow).toBe(
      loading,
    );
    await act(async () => state().setStyle(section, { 'background-color': 'rgb(4, 5, 6)' }));
    const second = sent.filter((m) => m.kind === 'restyle').at(-1)!;
    expect(second.requestId).not.toBe(restyle!.requestId);
    await deliver({ kind: 'restyled', requestId: second.requestId, ok: false }, loading);
    expect(frames().some((text) => text.includes('rgb(4, 5, 6)') && !loads.includes(text))).toBe(true);
  });

  it('drops what a frame sends past its budget for the second, and shows a frame that never reports ready', async () => {
    loadTwoPages();
    const state = projectStore.getState;
    let now = 50_000;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => now);
    try {
      const { report, win } = await mount();
      const section = state().tree.elements.get(state().tree.root)!.children[0];
      // A page flooding the bridge: what passes the budget for the second is not read, and the editor keeps
      // working; the guard's own reports, on its channel, are never crowded out by it.
      const forged = (id: string | null) =>
        new MessageEvent('message', {
          data: JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'select', id, path: [], shift: false }),
          source: win,
        });
      await report({ kind: 'select', id: null, path: [], shift: false });
      await act(async () => {
        for (let i = 0; i < FRAME_MESSAGE_BUDGET_PER_SECOND + 100; i += 1) window.dispatchEvent(forged(section));
      });
      expect(state().selection).toEqual([]);
      await report({ kind: 'select', id: section, path: [], shift: false });
      expect(state().selection).toEqual([section]);
      now += 1_000;
      await report({ kind: 'select', id: null, path: [], shift: false });
      expect(state().selection).toEqual([]);

      // The next page's document never reports ready: the page shown stays until the grace runs out, then the new
      // one is shown with a note.
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      await act(async () => state().switchPage('other' as PageId));
      const active = () => dom.host.querySelector<HTMLIFrameElement>("iframe.canvas-frame[data-active='true']")!;
      expect(active().contentWindow).toBe(win);
      expect(dom.host.querySelector('.canvas-note')).toBeNull();
      await act(async () => vi.advanceTimersByTime(READY_GRACE_MS));
      expect(active().contentWindow).not.toBe(win);
      expect(dom.host.querySelector('.canvas-note')?.textContent).toBeTruthy();
    } finally {
      vi.useRealTimers();
      clock.mockRestore();
    }
  });

  it('loads the page whole when an insertion is refused after a later one was sent', async () => {
    loadTwoPages();
    const state = projectStore.getState;
    const { sent, deliver } = await mount();
    const frames = () =>
      [...dom.host.querySelectorAll<HTMLIFrameElement>('iframe.canvas-frame')].map(
        (f) => f.getAttribute('srcdoc') ?? '',
      );
    const section = state().tree.elements.get(state().tree.root)!.children[0];
    const added: string[] = [];
    for (let i = 0; i < 2; i += 1) {
      await act(async () => {
        added.push(state().insertElement(section, 'text', i) as string);
      });
    }
    const inserts = sent.filter((m) => m.kind === 'insert');
    expect(inserts).toHaveLength(2);
    const before = frames();
    await deliver({ kind: 'inserted', requestId: inserts[0].requestId, ok: true });
    expect(frames()).toEqual(before);
    await deliver({ kind: 'inserted', requestId: inserts[0].requestId, ok: false });
    expect(frames().some((text) => added.every((id) => text.includes(`data-el-id="${id}"`)))).toBe(true);
  });
});

describe('the overlay through a style edit', () => {
  const dom = mountedRoot();

  it('keeps the selection marker where it was until the restyled page reports its boxes', async () => {
    loadTwoPages();
    const state = projectStore.getState;
    const section = state().tree.elements.get(state().tree.root)!.children[0];
    state().select([section]);
    await act(async () => dom.root.render(<Canvas />));
    const win = dom.host.querySelector<HTMLIFrameElement>("iframe.canvas-frame[data-active='true']")!.contentWindow!;
    const sent: Sent[] = [];
    const guard = guardsOf(sent);
    const deliver = (data: object) =>
      act(async () => {
        window.dispatchEvent(
          new MessageEvent('message', { data: JSON.stringify({ channel: BRIDGE_CHANNEL, ...data }), source: win }),
        );
      });
    const asked = () => sent.filter((m) => m.kind === 'geometry');
    const marker = () => dom.host.querySelector<HTMLElement>('[data-testid=selection-marker]');
    await act(async () => guard(win).postMessage(JSON.stringify({ channel: BRIDGE_CHANNEL, kind: 'ready' })));
    const box = { id: section, top: 10, left: 20, width: 300, height: 40 };
    await deliver({ kind: 'geometry', requestId: asked().at(-1)!.requestId, rects: [box] });
    expect(marker()?.style.top).toBe('10px');

    const cases: Array<{ style: Record<string, string>; reported: typeof box; top: string }> = [
      // A colour moves nothing: the same boxes come back.
      { style: { 'background-color': 'rgb(1, 2, 3)' }, reported: { ...box }, top: '10px' },
      // A margin moves the box: the marker follows once the page says where it went.
      { style: { 'margin-top': '30px' }, reported: { ...box, top: 40 }, top: '40px' },
    ];
    for (const { style, reported, top } of cases) {
      const was = marker()!.style.top;
      await act(async () => state().setStyle(section, style));
      const restyle = sent.filter((m) => m.kind === 'restyle').at(-1)!;
      const before = asked().length;
      // Taken in place: the marker stays, and the page is asked for boxes only once it holds the new sheet.
      expect(marker()?.style.top, JSON.stringify(style)).toBe(was);
      expect(asked()).toHaveLength(before);
      await deliver({ kind: 'restyled', requestId: restyle.requestId, ok: true });
      expect(marker()?.style.top).toBe(was);
      expect(asked()).toHaveLength(before + 1);
      await deliver({ kind: 'geometry', requestId: asked().at(-1)!.requestId, rects: [reported] });
      expect(marker()?.style.top, JSON.stringify(style)).toBe(top);
    }
  });
});

describe('what the canvas measures and scrolls to after an edit', () => {
  const st = () => projectStore.getState();
  beforeEach(() => st().loadTree(createTree()));

  it('scrolls to the newest element added, or to the selection once it is placed, never after other edits', () => {
    const root = st().tree.root;
    const kept = st().insertElement(root, 'section')!;
    const gone = st().insertElement(root, 'text')!;
    const base = st().tree;
    const rows: Array<[string, () => void, string | null]> = [
      ['a style edit', () => st().setStyle(kept, { color: 'red' }), null],
      ['a removal', () => st().removeElement(gone), null],
      [
        'several added, the last one first in the page',
        () => {
          for (let i = 0; i < 8; i += 1) st().insertElement(i % 2 === 0 ? kept : root, 'text', 0);
        },
        'last',
      ],
      [
        'one added while the section stays selected',
        () => (st().insertElement(root, 'text'), st().select([kept])),
        kept,
      ],
    ];
    for (const [name, edit, want] of rows) {
      st().loadTree(base);
      st().clearSelection();
      edit();
      const added = [...st().tree.elements.keys()].filter((id) => !base.elements.has(id));
      const expected = want === 'last' ? added[added.length - 1] : want;
      expect(owedScrollTarget(base, st().tree, st().selection), name).toBe(expected);
    }
    // An undone removal brings an element back: it is new to the tree before the undo.
    st().loadTree(base);
    st().removeElement(gone);
    const removed = st().tree;
    st().undo();
    expect(owedScrollTarget(removed, st().tree, [])).toBe(gone);
  });

  it('measures the selection and the anchored elements only', () => {
    const root = st().tree.root;
    const text = st().insertElement(root, 'text')!;
    st().insertElement(root, 'section');
    const box = st().insertFreeBox(root).id!;
    expect(new Set(geometryIdsFor(st().tree, [text]))).toEqual(new Set([text, box]));
    expect(geometryIdsFor(st().tree, [])).toEqual([box]);
  });
});
