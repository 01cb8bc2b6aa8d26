import { afterEach, describe, expect, it, vi } from 'vitest';
import { node, pageTree } from '../../compiler/testSite';
import type { ElementId, PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementTree } from '../../ir/types';
import { planSiteInTurn, type SiteState } from './exportRun';

// The workers' plan as the case wants it: absent (planned here), or failing after handing over what it made.
const offThread = vi.hoisted(() => ({ fail: null as Error | null }));
vi.mock('./offThreadPlan', async (actual) => {
  const real = await actual<typeof import('./offThreadPlan')>();
  return {
    ...real,
    planSiteExportOffThread: () => (offThread.fail === null ? Promise.resolve(null) : Promise.reject(offThread.fail)),
  };
});

afterEach(() => {
  offThread.fail = null;
});

const NOW = '2026-01-01T00:00:00.000Z';

function page(text: string): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-T-1'] as ElementId[] }),
    node('D-1-T-1', 'text', { props: { content: text } }),
  );
}

function siteState(): SiteState {
  const base = makeSite('Shop', NOW);
  const site = { ...base, pages: [...base.pages, makePageMeta('about' as PageId, 'About', 'about', NOW)] };
  return {
    site,
    trees: { [site.pages[0]!.id]: page('Home'), about: page('About') },
    snippets: {},
    synthesizedPages: [],
  };
}

const OPTIONS = { customScript: '', viewportWidthPx: 1280, mode: 'single-file' } as const;
const deps = { listFiles: async () => [], iconGeometry: async () => ({}), pause: async () => {} };

/** The answer of a plan, or 'unsettled' when it has not settled within `ms` (real time: nothing else runs). */
function within<T>(plan: Promise<T>, ms = 2000): Promise<T | 'unsettled'> {
  return Promise.race([plan, new Promise<'unsettled'>((resolve) => setTimeout(() => resolve('unsettled'), ms))]);
}

describe('plans made in turn', () => {
  it('end when the workers fail, planning here what they did not hand over, and hold no later plan', async () => {
    offThread.fail = new Error('the worker could not be reached');
    const failed = await within(planSiteInTurn(siteState(), OPTIONS, deps));
    expect(failed).not.toBe('unsettled');
    if (failed === 'unsettled') return;
    expect(failed.planned.map((entry) => entry.fileName)).toEqual(['index', 'about']);
    offThread.fail = null;
    const next = await within(planSiteInTurn(siteState(), OPTIONS, deps));
    expect(next).not.toBe('unsettled');
  });

  it('go on after a plan that threw', async () => {
    let steps = 0;
    const throwing = {
      ...deps,
      pause: async () => {
        steps += 1;
        throw new Error('dropped');
      },
    };
    const first = planSiteInTurn(siteState(), OPTIONS, throwing);
    const second = planSiteInTurn(siteState(), OPTIONS, deps);
    await expect(first).rejects.toThrow('dropped');
    expect(steps).toBeGreaterThan(0);
    const after = await within(second);
    expect(after).not.toBe('unsettled');
    if (after !== 'unsettled') expect(after.planned.map((entry) => entry.fileName)).toEqual(['index', 'about']);
  });
});
