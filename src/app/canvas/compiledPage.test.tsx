import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { createTree } from '../../ir/insert';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementId, PageId } from '../../ir/types';
import { clearIconGeometryCache } from '../../siteAssets/icons';
import { clearProjectAssetCache } from '../../siteAssets/projectBytes';
import { projectStore } from '../../store/projectStore';
import { PointerDrag } from '../selection/pointerDrag';
import { editCoalesced } from '../../services/canvas/coalescedEdits';
import {
  compiledTreeOf,
  compiledWidthPxOf,
  editAwaited,
  followTreeEdits,
  forgetPageSiteAssets,
  notePreviewBoxesDrawn,
  useCompiledPage,
  type CompiledPage,
} from './compiledPage';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const ICONS = join(__dirname, '..', '..', '..', 'node_modules', '@tabler', 'icons', 'icons');

function Probe({ seen, everyRender = false }: { seen: CompiledPage[]; everyRender?: boolean }) {
  const page = useCompiledPage();
  if (everyRender || seen[seen.length - 1] !== page) seen.push(page);
  return null;
}

/** A page with an icon, a project image and an imported font family. */
function loadPage() {
  const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
  site.pages = [makePageMeta('home' as PageId, 'Home', 'index', '2026-01-01T00:00:00.000Z')];
  site.homePageId = 'home' as PageId;
  site.fonts = [
    { id: 'maven', family: 'Maven', file: 'assets/fonts/Maven.woff2', weight: '400', style: 'normal', licence: 'OFL' },
  ];
  projectStore.getState().loadSite(site, { home: createTree() });
  const state = projectStore.getState;
  const root = state().tree.root;
  const icon = state().insertElement(root, 'icon') as ElementId;
  const image = state().insertElement(root, 'image') as ElementId;
  state().setStyle(root, { 'font-family': 'Maven, serif' });
  state().setProps(icon, { name: 'star', variant: 'outline' });
  state().setProps(image, { src: 'assets/images/logo.png', alt: 'Logo' });
}

describe('useCompiledPage', () => {
  let root: Root;
  let host: HTMLDivElement;
  let shell: FakeShell;
  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    clearIconGeometryCache();
    clearProjectAssetCache();
    forgetPageSiteAssets();
    shell = installFakeShell();
    shell.answer('icon_svg', (args) =>
      readFileSync(join(ICONS, String(args.variant), `${String(args.name)}.svg`), 'utf8'),
    );
    shell.answer('asset_read', () => 'AAAA');
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    shell.uninstall();
  });

  it('compiles with the page’s icons, imported fonts and project images, fetched once per change of what it names', async () => {
    loadPage();
    const seen: CompiledPage[] = [];
    await act(async () => root.render(<Probe seen={seen} />));
    await act(async () => undefined);
    const page = seen[seen.length - 1];
    expect(page.documentHtml).toContain('<path d="M12 17.75l-6.172 3.245');
    expect(page.documentHtml).toContain('data:image/png;base64,AAAA');
    expect(page.result.css).toContain("font-family: 'Maven'");
    expect(page.result.css).toContain("url('data:font/woff2;base64,AAAA')");
    const fetches = () =>
      shell.invocations.filter((call) => call.name === 'icon_svg' || call.name === 'asset_read').length;
    const before = fetches();

    // An edit that names nothing new neither fetches nor waits for an answer.
    const count = seen.length;
    await act(async () =>
      projectStore
        .getState()
        .setStyle(projectStore.getState().tree.root, { color: 'red', 'font-family': 'Maven, serif' }),
    );
    await act(async () => undefined);
    expect(fetches()).toBe(before);
    expect(seen.length).toBe(count + 1);
    expect(seen[seen.length - 1].result.css).toContain('color: red');
  });

  it('keeps the page as compiled through a drop, site record and all, until the preview has answered', async () => {
    loadPage();
    const seen: CompiledPage[] = [];
    await act(async () => root.render(<Probe seen={seen} />));
    await act(async () => undefined);
    const count = seen.length;
    const state = projectStore.getState;
    const drag = new PointerDrag();
    const write = () => state().setStyle(state().tree.root, { color: 'blue', 'font-family': 'Maven, serif' });
    act(
      () =>
        void drag.start({ pointerId: 1, clientX: 0, clientY: 0 }, null, 'move free box', {
          move: () => {},
          commit: write,
          stop: () => {},
        }),
    );
    const site = state().site;
    await act(async () => drag.end({ pointerId: 1 }));
    expect(state().site).not.toBe(site);
    expect(seen.length).toBe(count);
    await act(async () => {
      notePreviewBoxesDrawn();
      await new Promise((resolve) => setTimeout(resolve, 80));
    });
    expect(seen.length).toBe(count + 1);
    expect(seen[seen.length - 1].result.css).toContain('color: blue');
  });

  it('compiles the page once for every reader: the canvas and the code pane share one document per edit', async () => {
    loadPage();
    const canvas: CompiledPage[] = [];
    const codePane: CompiledPage[] = [];
    const both = (
      <>
        <Probe seen={canvas} />
        <Probe seen={codePane} />
      </>
    );
    await act(async () => root.render(both));
    await act(async () => undefined);
    await act(async () => projectStore.getState().setStyle(projectStore.getState().tree.root, { color: 'green' }));
    await act(async () => undefined);
    expect(canvas[canvas.length - 1].result.css).toContain('color: green');
    expect(codePane[codePane.length - 1]).toBe(canvas[canvas.length - 1]);
  });

  it('compiles a page visited lately with its assets at once, not first without them', async () => {
    loadPage();
    const first: CompiledPage[] = [];
    await act(async () => root.render(<Probe seen={first} />));
    await act(async () => undefined);
    expect(first[0].documentHtml).not.toContain('data:image/png;base64,AAAA');
    await act(async () => root.render(<></>));
    const again: CompiledPage[] = [];
    await act(async () => root.render(<Probe seen={again} />));
    await act(async () => undefined);
    expect(again).toHaveLength(1);
    expect(again[0].documentHtml).toContain('data:image/png;base64,AAAA');
  });

  it('compiles an edit of the tree alone in the edit’s own render, and never goes back to an older page', async () => {
    loadPage();
    // Each render: whether the page it was handed is compiled from the store's tree as it stands.
    const renders: { current: boolean; page: CompiledPage }[] = [];
    function Watch() {
      const page = useCompiledPage();
      renders.push({ current: compiledTreeOf(page) === projectStore.getState().tree, page });
      return null;
    }
    await act(async () => root.render(<Watch />));
    await act(async () => undefined);
    const text = projectStore.getState().insertElement(projectStore.getState().tree.root, 'text') as ElementId;
    await act(async () => undefined);
    for (const [at, words] of ['One', 'Two', 'Three'].entries()) {
      const from = renders.length;
      await act(async () => projectStore.getState().setProps(text, { content: words }));
      const after = renders.slice(from);
      expect(after.length, `edit ${at}`).toBeGreaterThan(0);
      expect(
        after.every((r) => r.current),
        `edit ${at}`,
      ).toBe(true);
      expect(after[0].page.result.html).toContain(words);
    }
    // A change of more than the tree (the width) is compiled in a render of its own; until then the page last
    // compiled stands, never an older one.
    const shown = renders[renders.length - 1].page;
    const state = projectStore.getState();
    const other = state.editedViewportId === 'phone-portrait' ? 'desktop' : 'phone-portrait';
    const from = renders.length;
    await act(async () => projectStore.getState().setEditedViewport(other));
    const pages = renders.slice(from).map((r) => r.page);
    expect(pages.every((page) => page === shown || compiledWidthPxOf(page) !== compiledWidthPxOf(shown))).toBe(true);
    expect(compiledWidthPxOf(pages[pages.length - 1])).not.toBe(compiledWidthPxOf(shown));
    expect(pages[pages.length - 1].result.html).toContain('Three');
  });

  it('hands a listener the compile of an edit of the tree alone in the edit’s own task, which the render then shows', async () => {
    loadPage();
    const seen: CompiledPage[] = [];
    await act(async () => root.render(<Probe seen={seen} everyRender />));
    await act(async () => undefined);
    const text = projectStore.getState().insertElement(projectStore.getState().tree.root, 'text') as ElementId;
    await act(async () => undefined);
    const handed: CompiledPage[] = [];
    const stop = followTreeEdits((page) => handed.push(page));
    try {
      // Handed before any render, and the very page every render after it shows: the edit's own render commits
      // it, with no render of the page before it and no deferred render after.
      for (const words of ['Early', 'Earlier', 'Earliest']) {
        const from = seen.length;
        let early: CompiledPage | undefined;
        await act(async () => {
          projectStore.getState().setProps(text, { content: words });
          early = handed[handed.length - 1];
        });
        expect(early?.result.html, words).toContain(words);
        expect(compiledTreeOf(early!), words).toBe(projectStore.getState().tree);
        expect(
          seen.slice(from).map((page) => page === early),
          words,
        ).toEqual([true]);
      }
      // Two edits in one task: the first is handed, and the edit's render compiles the second from it and shows
      // that alone.
      const from = seen.length;
      await act(async () => {
        projectStore.getState().setProps(text, { content: 'One' });
        projectStore.getState().setProps(text, { content: 'Two' });
      });
      expect(handed.at(-1)?.result.html).toContain('One');
      expect(seen.slice(from).map((page) => compiledTreeOf(page) === projectStore.getState().tree)).toEqual([true]);
      // Anything more than the tree (the width), or a tree held back for a drag, is left to the render.
      const other = projectStore.getState().editedViewportId === 'phone-portrait' ? 'desktop' : 'phone-portrait';
      await act(async () => projectStore.getState().setEditedViewport(other));
      const drag = new PointerDrag();
      act(
        () =>
          void drag.start({ pointerId: 1, clientX: 0, clientY: 0 }, null, 'move free box', {
            move: () => {},
            commit: () => {},
            stop: () => {},
          }),
      );
      await act(async () => projectStore.getState().setProps(text, { content: 'Dragged' }));
      await act(async () => drag.end({ pointerId: 1 }));
      expect(handed).toHaveLength(4);
    } finally {
      stop();
    }
  });
  it('hands a held key’s presses that come before the window’s next frame on as one compile of the newest tree, each press its own undo step', async () => {
    loadPage();
    const seen: CompiledPage[] = [];
    await act(async () => root.render(<Probe seen={seen} everyRender />));
    await act(async () => undefined);
    const text = projectStore.getState().insertElement(projectStore.getState().tree.root, 'text') as ElementId;
    await act(async () => undefined);
    // A frame an earlier test's edit waited for has begun by now.
    await new Promise((resolve) => setTimeout(resolve, 150));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const handed: CompiledPage[] = [];
    const stop = followTreeEdits((page) => handed.push(page));
    const press = (px: number) => editCoalesced(() => projectStore.getState().setStyle(text, { width: `${px}px` }));
    try {
      const steps = projectStore.getState().past.length;
      // The first press goes at once; the next two, before the window's next frame, wait for it, and the renders
      // meanwhile show the page handed.
      await act(async () => press(101));
      expect(handed).toHaveLength(1);
      const from = seen.length;
      await act(async () => press(102));
      await act(async () => press(103));
      expect(handed).toHaveLength(1);
      expect(seen.slice(from).every((page) => page === handed[0])).toBe(true);
      expect(projectStore.getState().past.length).toBe(steps + 3);
      // The frame: one compile of the newest tree, which the render then shows.
      await act(async () => void vi.advanceTimersToNextFrame());
      expect(handed).toHaveLength(2);
      expect(compiledTreeOf(handed[1])).toBe(projectStore.getState().tree);
      expect(handed[1].result.css).toContain('103px');
      expect(seen[seen.length - 1]).toBe(handed[1]);
      // An edit of another kind (an undo) goes at once, with a press held before it; a window that paints no
      // frame holds a press no longer than a tenth of a second.
      await act(async () => press(104));
      await act(async () => projectStore.getState().undo());
      expect(handed).toHaveLength(3);
      expect(compiledTreeOf(handed[2])).toBe(projectStore.getState().tree);
      expect(handed[2].result.css).toContain('103px');
      await act(async () => press(105));
      expect(handed).toHaveLength(3);
      await act(async () => void vi.advanceTimersByTime(100));
      expect(handed).toHaveLength(4);
      expect(handed[3].result.css).toContain('105px');
      expect(seen[seen.length - 1]).toBe(handed[3]);
    } finally {
      stop();
      vi.useRealTimers();
    }
  });
  it('hands a listener an awaited edit (a drop) in its own task even after a slow compile, and no other edit then', async () => {
    loadPage();
    // Every render's page, in order.
    const seen: CompiledPage[] = [];
    function Every() {
      seen.push(useCompiledPage());
      return null;
    }
    await act(async () => root.render(<Every />));
    await act(async () => undefined);
    const text = projectStore.getState().insertElement(projectStore.getState().tree.root, 'text') as ElementId;
    await act(async () => undefined);
    const handed: CompiledPage[] = [];
    const stop = followTreeEdits((page) => handed.push(page));
    // Every compile from here on reads as slower than an edit's own task allows.
    let clock = 0;
    const slow = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 60));
    try {
      await act(async () => projectStore.getState().setProps(text, { content: 'Slow' }));
      expect(seen[seen.length - 1].result.durationMs).toBeGreaterThan(50);
      handed.length = 0;
      // A keystroke after a slow compile is left to the render.
      await act(async () => projectStore.getState().setProps(text, { content: 'Typed' }));
      expect(handed).toHaveLength(0);
      expect(seen[seen.length - 1].result.html).toContain('Typed');
      // A drop is compiled in its own task all the same, and its own render (the first after it) shows that very
      // compile, not the page before it.
      let early: CompiledPage | undefined;
      const from = seen.length;
      await act(async () => {
        editAwaited(() => projectStore.getState().insertElement(projectStore.getState().tree.root, 'button'));
        early = handed[0];
      });
      expect(early).toBeDefined();
      expect(compiledTreeOf(early!)).toBe(projectStore.getState().tree);
      expect(seen[from]).toBe(early);
      expect(seen[seen.length - 1]).toBe(early);
      // The next keystroke is a keystroke again.
      await act(async () => projectStore.getState().setProps(text, { content: 'After' }));
      expect(handed).toHaveLength(1);
    } finally {
      slow.mockRestore();
      stop();
    }
  });
});
