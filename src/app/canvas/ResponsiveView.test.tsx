import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createTree } from '../../ir/insert';
import { makePageMeta, makeSite } from '../../ir/site';
import type { PageId } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { responsiveLayout, ResponsiveView } from './ResponsiveView';

describe('the responsive view', () => {
  it.each([
    ['no measurement: drawn at its own size', 390, 844, null, { scale: 1, frameHeightPx: 844, windowWidthPx: 390 }],
    [
      'a wide stage: never enlarged, as high as the stage',
      390,
      844,
      { width: 900, height: 450 },
      { scale: 1, frameHeightPx: 450, windowWidthPx: 390 },
    ],
    [
      'a narrow stage: scaled to its width, taller to fill its height',
      400,
      844,
      { width: 300, height: 450 },
      { scale: 0.75, frameHeightPx: 600, windowWidthPx: 300 },
    ],
  ])('%s', (_label, width, height, stage, expected) => {
    expect(responsiveLayout(width, height, stage)).toEqual(expected);
  });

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

  it('compiles at a typed phone width, and Escape closes it', async () => {
    const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
    site.pages = [makePageMeta('home' as PageId, 'Home', 'index', '2026-01-01T00:00:00.000Z')];
    site.homePageId = 'home' as PageId;
    projectStore.getState().loadSite(site, { home: createTree() });
    projectStore.getState().setViewportSize('phone-portrait', { widthPx: 430, heightPx: 900 });
    const onClose = vi.fn();
    await act(async () => root.render(<ResponsiveView onClose={onClose} />));
    expect(host.textContent).toContain('A preview at 430px. Edit on the canvas above.');
    const frame = host.querySelector<HTMLIFrameElement>('iframe[title="Page preview at phone width"]')!;
    expect(frame.style.width).toBe('430px');
    expect(frame.getAttribute('srcdoc')).toContain('<title>Responsive preview</title>');
    await act(async () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
