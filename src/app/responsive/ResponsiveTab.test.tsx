import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createTree } from '../../ir/insert';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementId, PageId } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { DEFAULT_STRIP_IDS } from '../../viewports/viewports';
import { widthCompileCount } from '../canvas/deviceDocument';
import { ResponsiveTab, UNRESOLVED_MEANING } from './ResponsiveTab';

/** A page with an anchored text; `overflowing` stands for the phone frame having reported content wider than
 * the phone, which is what makes the editor open decisions at that width. */
function load(overflowing = true): { text: ElementId } {
  const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
  site.pages = [makePageMeta('home' as PageId, 'Home', 'index', '2026-01-01T00:00:00.000Z')];
  site.homePageId = 'home' as PageId;
  const state = projectStore.getState();
  state.loadSite(site, { home: createTree() });
  state.setStripIds([...DEFAULT_STRIP_IDS]);
  state.setEditedViewport('desktop');
  state.setViewportSize('desktop', { widthPx: 1440, heightPx: 900 });
  const text = projectStore.getState().insertElement(projectStore.getState().tree.root, 'text') as ElementId;
  projectStore.getState().convertKind(text, 'anchored');
  if (overflowing) projectStore.getState().setOverflowFlags('phone-portrait', []);
  return { text };
}

const click = async (element: Element | null) => {
  expect(element).not.toBeNull();
  await act(async () => (element as HTMLElement).click());
};

describe('the responsive tab', () => {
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

  it('compiles nothing while hidden, and the four opening views when chosen', async () => {
    load();
    const before = widthCompileCount();
    await act(async () => root.render(<ResponsiveTab active={false} />));
    projectStore.getState().setStyle(projectStore.getState().tree.root, { color: 'red' });
    await act(async () => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(widthCompileCount()).toBe(before);
    expect(host.querySelectorAll('iframe')).toHaveLength(0);
    expect(projectStore.getState().scalingPlanFor(null)).toBeNull();

    await act(async () => root.render(<ResponsiveTab active />));
    // One document per distinct compile (the tablet and the phone views compile alike, so they share one); the
    // page's fonts and icons arriving may compile the three once more.
    expect([3, 6]).toContain(widthCompileCount() - before);
    const frames = [...host.querySelectorAll<HTMLIFrameElement>('iframe.device-frame')];
    expect(frames.map((frame) => frame.style.width)).toEqual(['1440px', '1366px', '768px', '390px']);
    expect(frames.map((frame) => frame.title)).toEqual([
      'Page preview at Desktop',
      'Page preview at Chromebook 1366×768',
      'Page preview at Tablet portrait',
      'Page preview at Phone portrait',
    ]);
    // The phone is the mobile page; without the shell the document is carried in srcdoc.
    expect(frames[3].getAttribute('srcdoc')).toContain('<title>Viewport preview</title>');
    expect(host.querySelector('[data-testid=device-strip-status]')?.textContent).toBe(
      '4 of 4 shown · nothing overflows',
    );
  });

  it('commits a typed width, removes the edited view and refuses a fifth', async () => {
    load();
    await act(async () => root.render(<ResponsiveTab active />));
    const desktop = host.querySelector('figure[data-viewport=desktop]') as HTMLElement;
    const width = desktop.querySelector('input') as HTMLInputElement;
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(width, '100');
      width.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => width.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(projectStore.getState().viewportSizes.desktop).toEqual({ widthPx: 240, heightPx: 900 });

    await click(host.querySelector('[aria-label="Remove Desktop"]'));
    expect(projectStore.getState().stripIds).toEqual(['chromebook-1366', 'tablet-portrait', 'phone-portrait']);
    expect(projectStore.getState().editedViewportId).toBe('chromebook-1366');

    await click(host.querySelector('[aria-label="Add Laptop"]'));
    expect(host.querySelector('[aria-label="Laptop is shown"]')).not.toBeNull();
    await click(host.querySelector('[aria-label="Add Tablet landscape"]'));
    expect(host.querySelector('[role=alert]')?.textContent).toBe(
      'The tab shows at most 4 views at once. Remove one to add another.',
    );
    expect(projectStore.getState().stripIds).toHaveLength(4);
  });

  it('opens no decision at a width the page fits, however long the page, and opens them once it overflows', async () => {
    load(false);
    await act(async () => root.render(<ResponsiveTab active />));
    expect(projectStore.getState().scalingPlanFor(null)?.decisions ?? []).toEqual([]);
    expect(host.querySelector('[aria-label^="Open the decision queue"]')).toBeNull();
    expect(host.textContent).toContain('Nothing to decide at this width.');
    // The tab says what a frame's count means.
    expect(host.querySelector('[data-testid=unresolved-meaning]')?.textContent).toBe(UNRESOLVED_MEANING);

    await act(async () => projectStore.getState().setOverflowFlags('phone-portrait', []));
    expect(projectStore.getState().scalingPlanFor(null)?.decisions).toHaveLength(2);
    expect(
      host.querySelector('[aria-label="Open the decision queue at Phone portrait: 2 decisions unresolved"]'),
    ).not.toBeNull();
  });

  it('opens no decision on another page for the overflow of the page shown before', async () => {
    load();
    const other = makePageMeta('other' as PageId, 'Other', 'other', '2026-01-01T00:00:00.000Z');
    await act(async () => root.render(<ResponsiveTab active />));
    expect(projectStore.getState().scalingPlanFor(null)?.decisions).toHaveLength(2);
    await act(async () => {
      const state = projectStore.getState();
      state.loadSite({ ...state.site, pages: [...state.site.pages, other] }, { home: state.tree, other: createTree() });
    });
    await act(async () => projectStore.getState().setOverflowFlags('phone-portrait', []));
    await act(async () => projectStore.getState().switchPage('other' as PageId));
    expect(projectStore.getState().overflowFlags).toEqual({});
    expect(projectStore.getState().scalingPlanFor(null)?.decisions ?? []).toEqual([]);
  });

  it('syncs the plan while shown, and shows a refused accept without touching the tree', async () => {
    const { text } = load();
    await act(async () => root.render(<ResponsiveTab active />));
    const plan = projectStore.getState().scalingPlanFor(null);
    expect(plan?.decisions.map((each) => [each.elementId, each.target])).toEqual([
      [projectStore.getState().tree.root, 'phone-portrait'],
      [text, 'phone-portrait'],
    ]);
    expect(host.querySelector('[aria-label="Target width"]')?.textContent).toBe('Phone portrait · 390px');
    // The phone frame's badge counts both waiting records.
    expect(
      host.querySelector('[aria-label="Open the decision queue at Phone portrait: 2 decisions unresolved"]'),
    ).not.toBeNull();

    await act(async () => {
      projectStore
        .getState()
        .applyScalingProposals(null, [
          { elementId: text, target: 'phone-portrait', kind: 'hidden', rationale: 'Too wide.' },
        ]);
    });
    const item = host.querySelector(`li[data-element="${text}"]`) as HTMLElement;
    const accept = [...item.querySelectorAll('button')].find(
      (b) => b.textContent === 'Accept proposal',
    ) as HTMLButtonElement;
    expect(accept.disabled).toBe(false);
    // The suggestion goes between the panel's last drawing and the click: the accept is refused as a whole.
    const tree = projectStore.getState().tree;
    await act(async () => {
      projectStore.getState().rejectScalingProposal(null, text, 'phone-portrait');
      accept.click();
    });
    expect(item.querySelector('[role=alert]')?.textContent).toBe(
      `${text} at phone-portrait has no proposal waiting to accept.`,
    );
    expect(projectStore.getState().tree).toBe(tree);
    expect(findElement(tree, text)?.anchor?.strategy).not.toBe('hidden');
  });

  it('accepts a waiting strategy as one step and shows the record resolved', async () => {
    const { text } = load();
    await act(async () => root.render(<ResponsiveTab active />));
    await act(async () => {
      projectStore
        .getState()
        .applyScalingProposals(null, [
          { elementId: text, target: 'phone-portrait', kind: 'fixed', rationale: 'Keep it.' },
        ]);
    });
    const item = host.querySelector(`li[data-element="${text}"]`) as HTMLElement;
    expect(item.textContent).toContain('Suggested: fixed — Keep it.');
    const steps = projectStore.getState().past.length;
    await click([...item.querySelectorAll('button')].find((b) => b.textContent === 'Accept proposal') ?? null);
    expect(findElement(projectStore.getState().tree, text)?.anchor?.strategy).toBe('fixed');
    expect(projectStore.getState().past).toHaveLength(steps + 1);
    expect(host.querySelector(`li[data-element="${text}"]`)?.getAttribute('data-resolved')).toBe('true');
    expect(host.querySelector('[data-testid=scaling-count]')?.textContent).toBe('1 of 2 resolved');
  });

  it('loads no scaling preview off screen, and the newest one once it comes on screen', async () => {
    // An observer the test answers for: which queue items are on screen.
    let report: (entries: Array<{ target: Element; isIntersecting: boolean }>) => void = () => undefined;
    class Observer {
      constructor(callback: typeof report) {
        report = callback;
      }
      observe() {}
      unobserve() {}
      disconnect() {}
    }
    const had = globalThis.IntersectionObserver;
    globalThis.IntersectionObserver = Observer as unknown as typeof IntersectionObserver;
    try {
      const { text } = load();
      await act(async () => root.render(<ResponsiveTab active />));
      const item = () => host.querySelector(`li[data-element="${text}"]`) as HTMLElement;
      const frame = () => item().querySelector('iframe.scaling-preview');
      const seen = async (isIntersecting: boolean) => act(async () => report([{ target: item(), isIntersecting }]));
      const settle = async () => act(async () => new Promise((resolve) => setTimeout(resolve, 200)));

      await settle();
      expect(item().querySelector('.scaling-preview-waiting')).not.toBeNull();
      expect(frame()).toBeNull();
      await seen(true);
      expect(frame()?.getAttribute('srcdoc')).toContain(`<title>${text} at phone-portrait</title>`);

      await seen(false);
      await act(async () => projectStore.getState().setStyle(text, { color: 'rgb(1, 2, 3)' }));
      await settle();
      expect(frame()?.getAttribute('srcdoc')).not.toContain('rgb(1, 2, 3)');
      await seen(true);
      expect(frame()?.getAttribute('srcdoc')).toContain('rgb(1, 2, 3)');
    } finally {
      globalThis.IntersectionObserver = had;
    }
  });
});
