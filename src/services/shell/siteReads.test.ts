import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { makePageMeta, makeSite } from '../../ir/site';
import { buildTree } from '../../ir/testSupport';
import type { PageId, Site } from '../../ir/types';
import { createProjectStore } from '../../store/createProjectStore';
import { loadProjectSite, type LoadReport } from './siteLoad';
import { readSiteAhead, startSiteReads, takeSiteReads } from './siteReads';

const NOW = () => new Date(Date.UTC(2026, 4, 1, 12, 0, 0, 5));
const NAME = 'Untitled site';

function siteOf(ids: string[]): Site {
  const site = makeSite('Mine', '2025-01-01T00:00:00.000Z');
  site.homePageId = ids[0] as PageId;
  site.pages = ids.map((id) => makePageMeta(id as PageId, id, id, '2025-01-01T00:00:00.000Z'));
  return site;
}

interface HostCase {
  label: string;
  site: unknown;
  pages?: Record<string, string | null | (() => never)>;
  legacyHome?: string;
  refuseSite?: string;
}

let shell: FakeShell | null = null;

/** A fake host: `ensure_site` answers the record (or refuses), `load_page` from the table (a function refuses). */
function host(c: HostCase): FakeShell {
  const fake = installFakeShell();
  fake.answer('ensure_site', () => {
    if (c.refuseSite !== undefined) throw c.refuseSite;
    return {
      status: 'existing',
      siteJson: typeof c.site === 'string' ? c.site : JSON.stringify(c.site),
      homePageTreeJson: c.legacyHome ?? null,
    };
  });
  fake.answer('load_page', (args) => {
    const entry = c.pages?.[String(args.pageId)];
    if (typeof entry === 'function') return entry();
    return entry ?? null;
  });
  shell = fake;
  return fake;
}

/** What a load leaves: its report, the store's site and pages, and every command the host was asked. */
async function load(c: HostCase, ahead: boolean) {
  const fake = host(c);
  const store = createProjectStore();
  const reads = ahead ? readSiteAhead('default', NAME, NOW().toISOString()) : undefined;
  // The reads sent ahead have all gone out before the load begins: nothing is asked twice after it.
  if (ahead) await new Promise((settle) => setTimeout(settle, 0));
  const asked = fake.invocations.length;
  const report: LoadReport = await loadProjectSite('default', { store, now: NOW, ...(reads ? { reads } : {}) });
  const { site, pages, tree, synthesizedPages } = store.getState();
  fake.uninstall();
  shell = null;
  const commands = fake.invocations.map((each) => `${each.name} ${JSON.stringify(each.args)}`);
  return { report, state: { site, pages, tree, synthesizedPages }, commands, askedAhead: asked };
}

const good = buildTree(['text']);
const other = buildTree(['button', 'text']);

const CASES: HostCase[] = [
  { label: 'an empty project', site: siteOf(['home']), pages: {} },
  {
    label: 'readable and unreadable pages',
    site: siteOf(['home', 'second', 'broken', 'refused', 'unsaved']),
    pages: {
      home: JSON.stringify(good),
      second: JSON.stringify(other),
      broken: '{nope',
      refused: () => {
        throw 'The page file could not be read.';
      },
      unsaved: null,
    },
  },
  { label: 'a page listed twice', site: siteOf(['home', 'home']), pages: { home: JSON.stringify(good) } },
  {
    label: 'a legacy home page carried in the answer',
    site: siteOf(['home', 'about']),
    pages: { about: JSON.stringify(other), home: JSON.stringify(other) },
    legacyHome: JSON.stringify(good),
  },
  { label: 'a record that is not JSON', site: '{not json', pages: { home: JSON.stringify(good) } },
  { label: 'a record of another schema', site: { ...siteOf(['home']), schemaVersion: 7 }, pages: {} },
  {
    label: 'a host that refuses the site',
    site: siteOf(['home']),
    refuseSite: 'The project folder could not be read.',
  },
];

beforeEach(() => {
  localStorage.clear();
  // A store that keeps its fresh site stamps it with the clock: both loads see the same time.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW());
});
afterEach(() => {
  vi.useRealTimers();
  shell?.uninstall();
  shell = null;
});

describe('reads sent ahead of the load', () => {
  it.each(CASES)('load $label the same as reads asked by the load itself', async (c) => {
    const direct = await load(c, false);
    const ahead = await load(c, true);
    expect(ahead.report).toEqual(direct.report);
    expect(ahead.state).toEqual(direct.state);
    // The same commands, each as often; only their order may differ, the pages having been asked together.
    expect([...ahead.commands].sort()).toEqual([...direct.commands].sort());
  });

  it('asks for every listed page before the load starts, and each early answer serves one read', async () => {
    const c = CASES[1];
    const ahead = await load(c, true);
    expect(ahead.askedAhead).toBe(1 + 5);
    expect(ahead.commands).toHaveLength(1 + 5);
    // A page listed twice is read once ahead and once more by the load's second read.
    const twice = await load(CASES[2], true);
    expect(twice.askedAhead).toBe(2);
    expect(twice.commands.filter((line) => line.startsWith('load_page'))).toHaveLength(2);
  });

  it('hands the reads started for the shell to one load; later loads read from the host', async () => {
    const fake = host(CASES[1]);
    startSiteReads('default', NAME, NOW().toISOString());
    startSiteReads('default', NAME, NOW().toISOString());
    const first = takeSiteReads();
    const second = takeSiteReads();
    expect(second).not.toBe(first);
    await first.ensureSite('default', NAME, 'later');
    expect(fake.invocations.filter((each) => each.name === 'ensure_site')).toHaveLength(1);
    await second.ensureSite('default', NAME, 'later');
    expect(fake.invocations.filter((each) => each.name === 'ensure_site').map((each) => each.args.nowIso)).toEqual([
      NOW().toISOString(),
      'later',
    ]);
  });
});
