// The gate of the whole site when checking the pages fails: the panel says so instead of checking for ever, and
// the next check shows the rows again.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { node, pageTree } from '../../compiler/testSite';
import type { ElementId, PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import { projectStore } from '../../store/projectStore';
import { SiteGate } from './SiteGate';

const failing = vi.hoisted(() => ({ next: null as Error | null }));
vi.mock('../../services/export/exportRun', async (actual) => {
  const real = await actual<typeof import('../../services/export/exportRun')>();
  return {
    ...real,
    planSiteInTurn: (...args: Parameters<typeof real.planSiteInTurn>) => {
      const failure = failing.next;
      failing.next = null;
      return failure === null ? real.planSiteInTurn(...args) : Promise.reject(failure);
    },
  };
});

const NOW = '2026-01-01T00:00:00.000Z';
const page = (text: string) =>
  pageTree(
    node('D-1', 'div', { children: ['D-1-T-1'] as ElementId[] }),
    node('D-1-T-1', 'text', { props: { content: text } }),
  );

let root: Root | null = null;
let container: HTMLElement;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  const base = makeSite('Shop', NOW);
  const site = { ...base, pages: [...base.pages, makePageMeta('about' as PageId, 'About', 'about', NOW)] };
  act(() => projectStore.getState().loadSite(site, { home: page('Home'), about: page('About') }));
  container = document.body.appendChild(document.createElement('div'));
  root = createRoot(container);
});

afterEach(() => {
  act(() => root?.unmount());
  container.remove();
});

describe('the site at the gate', () => {
  it('says why the pages could not be checked, and shows the rows once a later check answers', async () => {
    failing.next = new Error('the plan workers stopped.');
    act(() => root?.render(<SiteGate customScript="" viewportWidthPx={1280} mode="single-file" />));
    expect(container.textContent).toContain('Checking every page of the site…');
    await vi.waitFor(
      () =>
        expect(container.textContent).toContain(
          'The pages could not be checked: the plan workers stopped. A site export checks every page again before it writes anything.',
        ),
      { timeout: 5_000 },
    );
    act(() => projectStore.getState().setDelivery({ contactEmail: 'owner@example.com' }));
    await vi.waitFor(
      () => expect(container.textContent).toContain('Every page passes the gate: a site export writes all 2 file(s).'),
      { timeout: 5_000 },
    );
    expect(container.textContent).not.toContain('could not be checked');
  });
});
