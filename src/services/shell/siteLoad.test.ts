import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { makePageMeta, makeSite } from '../../ir/site';
import { buildTree, snippetRecord } from '../../ir/testSupport';
import { writeTree } from '../../ir/treeDoor';
import type { PageId, Site } from '../../ir/types';
import { createProjectStore } from '../../store/createProjectStore';
import { LOAD_GATE_HELD_NOTICE } from '../../store/notices';
import { siteRecordIssue } from '../../ir/siteRecordCheck';
import { loadProjectSite, migrationNotice, missingPageFile } from './siteLoad';
import { STORED_RECORD_REFUSED } from '../siteRecordRepair';
import { knownTreeText } from './treeTexts';

let shell: FakeShell | null = null;
const NOW = () => new Date(Date.UTC(2026, 4, 1, 12, 0, 0, 5));

function siteOf(ids: string[]): Site {
  const site = makeSite('Mine', '2025-01-01T00:00:00.000Z');
  site.homePageId = ids[0] as PageId;
  site.pages = ids.map((id) => makePageMeta(id as PageId, id, id, '2025-01-01T00:00:00.000Z'));
  return site;
}

/** A fake host answering `ensure_site` with the record and `load_page` from the table (a function refuses). */
function host(
  site: unknown,
  pages: Record<string, string | null | (() => never)>,
  homePageTreeJson: string | null = null,
): FakeShell {
  const fake = installFakeShell();
  fake.answer('ensure_site', () => ({
    status: 'existing',
    siteJson: typeof site === 'string' ? site : JSON.stringify(site),
    homePageTreeJson,
  }));
  fake.answer('load_page', (args) => {
    const entry = pages[String(args.pageId)];
    if (typeof entry === 'function') return entry();
    return entry ?? null;
  });
  shell = fake;
  return fake;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  shell?.uninstall();
  shell = null;
});

describe('loading the project', () => {
  it('without the shell reports nothing loaded and no issue, and the store keeps its site', async () => {
    const store = createProjectStore();
    const before = store.getState().site;
    expect(await loadProjectSite('default', { store })).toEqual({ loaded: false, issues: [] });
    expect(store.getState().site).toBe(before);
  });

  it('asks for the site with the untitled name and the time, and reports an empty project as nothing loaded', async () => {
    const fake = installFakeShell();
    shell = fake;
    fake.answer('ensure_site', () => ({ status: 'empty', siteJson: null, homePageTreeJson: null }));
    const store = createProjectStore();
    expect(await loadProjectSite('default', { store, now: NOW })).toEqual({ loaded: false, issues: [] });
    expect(fake.invocations[0]).toEqual({
      name: 'ensure_site',
      args: { id: 'default', name: 'Untitled site', nowIso: '2026-05-01T12:00:00.005Z' },
    });
  });

  const recordRows: Array<{ label: string; record: unknown; issue: string }> = [
    {
      label: 'a record of schema version 1',
      record: { ...siteOf(['home']), schemaVersion: 1 },
      issue:
        'The site record could not be read: the site record declares schema version 1, and only version 2 can be loaded',
    },
    {
      label: 'a record that is no object',
      record: '[1, 2]',
      issue: 'The site record could not be read: the site record is not an object',
    },
    {
      label: 'a record without a page list',
      record: { schemaVersion: 2, homePageId: 'home' },
      issue: 'The site record could not be read: the site record names no page list or home page',
    },
  ];
  it.each(recordRows)('fails on $label', async ({ record, issue }) => {
    host(record, {});
    const store = createProjectStore();
    const before = store.getState().site;
    expect(await loadProjectSite('default', { store })).toEqual({ loaded: false, issues: [issue] });
    expect(store.getState().site).toBe(before);
  });

  it('fails on a record that is not JSON, and on a host that refuses', async () => {
    host('{"schemaVersion": 2', {});
    const report = await loadProjectSite('default', { store: createProjectStore() });
    expect(report.loaded).toBe(false);
    expect(report.issues[0]).toMatch(/^The site record could not be read: ./);
    shell?.refuse('ensure_site', 'The project folder could not be read.');
    expect(await loadProjectSite('default', { store: createProjectStore() })).toEqual({
      loaded: false,
      issues: ['The site record could not be read: The project folder could not be read.'],
    });
  });

  it('loads every readable page, inventing a tree for each page it could not read, one sentence each', async () => {
    const good = buildTree(['text']);
    host(siteOf(['home', 'broken', 'refused', 'shapeless', 'unsaved']), {
      home: JSON.stringify(good),
      broken: '{nope',
      refused: () => {
        throw 'The page file could not be read.';
      },
      shapeless: JSON.stringify({ version: 1, elements: {} }),
      unsaved: null,
    });
    const store = createProjectStore();
    const report = await loadProjectSite('default', { store });
    expect(report.loaded).toBe(true);
    expect(report.issues).toHaveLength(4);
    expect(report.issues[0]).toMatch(/^The page broken holds a tree that is not valid JSON: ./);
    expect(report.issues.slice(1)).toEqual([
      'The page refused could not be read: The page file could not be read.',
      'The page shapeless holds a tree that cannot be loaded: The page tree names no root element.',
      // A file deleted while the project was open (or by hand) is named, with the way back.
      missingPageFile({ id: 'unsaved', name: 'unsaved' }),
    ]);
    expect(report.issues[3]).toContain('restore them from its version history');
    const state = store.getState();
    expect(state.tree).toEqual(good);
    expect(state.synthesizedPages).toEqual(['broken', 'refused', 'shapeless', 'unsaved']);
  });

  it('takes a legacy project’s home tree from the answer and renames ids of the old scheme', async () => {
    const legacy = {
      root: 'PAGE-1',
      version: 1,
      elements: {
        'PAGE-1': {
          id: 'PAGE-1',
          name: 'Page',
          type: 'div',
          kind: 'flow',
          props: {},
          params: {},
          children: ['TXT-1'],
          bindings: [],
          requires: [],
        },
        'TXT-1': {
          id: 'TXT-1',
          name: 'T',
          type: 'text',
          kind: 'flow',
          parent: 'PAGE-1',
          props: { content: 'x' },
          params: {},
          children: [],
          bindings: [],
          requires: [],
        },
      },
    };
    const fake = host(siteOf(['home']), {}, JSON.stringify(legacy));
    const store = createProjectStore();
    expect(await loadProjectSite('default', { store })).toEqual({ loaded: true, issues: [] });
    expect(store.getState().tree.elements.keys()).toEqual(['D-1', 'D-1-T-1']);
    expect(fake.invocations.map((each) => each.name)).toEqual(['ensure_site']);
  });

  it('says so when a page served by the host had its garbage ids renamed, and not for a page already current', async () => {
    const garbage = {
      root: 'zz!1',
      version: 1,
      elements: {
        'zz!1': {
          id: 'zz!1',
          name: 'Page',
          type: 'div',
          kind: 'flow',
          props: {},
          params: {},
          children: ['??'],
          bindings: [],
          requires: [],
        },
        '??': {
          id: '??',
          name: 'T',
          type: 'text',
          kind: 'flow',
          parent: 'zz!1',
          props: { content: 'x' },
          params: {},
          children: [],
          bindings: [],
          requires: [],
        },
      },
    };
    host(siteOf(['home', 'about']), { home: JSON.stringify(garbage), about: JSON.stringify(buildTree(['text'])) });
    const store = createProjectStore();
    expect(await loadProjectSite('default', { store })).toEqual({
      loaded: true,
      issues: [
        "The page home held element ids of an older or unknown form, so they were renamed as it loaded; the file as it was is kept beside it in the project's pages folder as home.json.before-migration.",
      ],
    });
    expect(store.getState().pages['home' as PageId].elements.keys()).toEqual(['D-1', 'D-1-T-1']);
    expect(migrationNotice('home')).toContain('home.json.before-migration');
    // The text served is kept as the tree's own only where the tree holds it unchanged.
    expect(knownTreeText('home', store.getState().pages['home' as PageId])).toBeNull();
    expect(knownTreeText('about', store.getState().pages['about' as PageId])).toBe(JSON.stringify(buildTree(['text'])));
  });

  it('keeps a page as it was saved: read through the door and written back, the very same text', async () => {
    const tree = buildTree(['text', ['section', ['button']]]);
    const record = JSON.parse(JSON.stringify(tree));
    // Saved by hand out of document order, with a retired id: the order and every field survive.
    const text = JSON.stringify({
      ...record,
      retired: ['D-1-T-9'],
      elements: Object.fromEntries(Object.entries(record.elements).reverse()),
    });
    host(siteOf(['home']), { home: text });
    const store = createProjectStore();
    expect(await loadProjectSite('default', { store })).toEqual({ loaded: true, issues: [] });
    expect(JSON.stringify(writeTree(store.getState().tree))).toBe(text);
  });

  it('registers the records the pages place, each once, and names the one the library lacks', async () => {
    const store = createProjectStore();
    const s = () => store.getState();
    s().placeSnippet({ snippet: snippetRecord('hero'), parentId: s().tree.root });
    s().placeSnippet({ snippet: snippetRecord('gone'), parentId: s().tree.root });
    s().placeSnippet({ snippet: snippetRecord('hero'), parentId: s().tree.root });
    s().placeSnippet({ snippet: snippetRecord('card'), parentId: s().tree.root });
    const fake = host(siteOf(['home']), { home: JSON.stringify(s().tree) });
    fake.answer('load_snippet', (args) => (args.id === 'gone' ? null : snippetRecord(String(args.id))));
    // Every registry the loaded page is shown with is compiled and posted whole: the page arrives with its
    // records, never with part of them.
    const shown: string[][] = [];
    const stop = store.subscribe((state, before) => {
      if (state.tree.elements.size > 1 && (state.tree !== before.tree || state.snippets !== before.snippets)) {
        shown.push(Object.keys(state.snippets));
      }
    });
    const report = await loadProjectSite('default', { store });
    stop();
    expect(shown).toEqual([['hero', 'card']]);
    expect(report).toEqual({
      loaded: true,
      issues: ['The snippet gone is placed on a page but could not be read from the library.'],
    });
    expect(fake.invocations.filter((each) => each.name === 'load_snippet').map((each) => each.args.id)).toEqual([
      'hero',
      'gone',
      'card',
    ]);
    expect(Object.keys(s().snippets)).toEqual(['hero', 'card']);
  });

  it('holds a placement made while the project opens and lands it on the loaded tree', async () => {
    const loaded = buildTree(['section']);
    const fake = installFakeShell();
    shell = fake;
    let release: (value: unknown) => void = () => {};
    fake.answer('ensure_site', () => new Promise((resolve) => (release = resolve)));
    fake.answer('load_page', () => JSON.stringify(loaded));
    const store = createProjectStore();
    const pending = loadProjectSite('default', { store });
    const held = store.getState().tryInsertElement(store.getState().tree.root, 'text');
    expect(held).toEqual({ id: null, refused: LOAD_GATE_HELD_NOTICE });
    release({ status: 'existing', siteJson: JSON.stringify(siteOf(['home'])), homePageTreeJson: null });
    await pending;
    expect(store.getState().tree.elements.get('D-1')!.children).toEqual(['D-1-SEC-1', 'D-1-T-1']);
    expect(store.getState().selection).toEqual(['D-1-T-1']);
  });
});

describe('a stored site record the host would refuse', () => {
  const tree = JSON.stringify(writeTree(buildTree(['text'])));
  const named = (site: Site, changes: Record<string, { name?: string; fileName?: string }>) => ({
    ...site,
    pages: site.pages.map((each) => ({ ...each, ...(changes[each.id] ?? {}) })),
  });

  it.each([
    {
      label: 'two pages of one file name',
      changes: { about: { name: 'About us', fileName: 'page' }, shop: { name: 'Shop', fileName: 'page' } },
      sentences: [
        'The page “Shop” has the file name "page", which another page of this site already has, so changes to the pages, tokens and routes cannot be saved. Rename its file to “shop” to save the site again.',
      ],
      renames: { shop: 'shop' },
    },
    {
      label: 'a file name reaching out of the folder',
      changes: { about: { name: 'About', fileName: '../x' }, shop: { name: 'Shop', fileName: 'about' } },
      sentences: [
        'The page “About” has the file name "../x", which is not a plain file name (it must not be empty, begin with a dot, or hold a slash, a backslash, ".." or a control character), so changes to the pages, tokens and routes cannot be saved. Rename its file to “about-2” to save the site again.',
      ],
      renames: { about: 'about-2' },
    },
  ])('loads $label, names the page, and offers the rename that lets the record be saved', async (row) => {
    const site = named(siteOf(['home', 'about', 'shop']), row.changes);
    host(site, { home: tree, about: tree, shop: tree });
    const store = createProjectStore();
    const report = await loadProjectSite('default', { store });
    expect(report.loaded).toBe(true);
    expect(report.issues).toEqual(row.sentences);
    expect(Object.fromEntries((report.repairs ?? []).map((each) => [each.pageId, each.suggested]))).toEqual(
      row.renames,
    );
    for (const repair of report.repairs ?? []) {
      expect(store.getState().renamePage(repair.pageId, { fileName: repair.suggested }).ok).toBe(true);
    }
    expect(siteRecordIssue(JSON.parse(JSON.stringify(store.getState().site)))).toBeNull();
  });

  it('says what else the host would refuse, with its own sentence', async () => {
    const site = {
      ...siteOf(['home']),
      tokens: [{ id: 'Brand', cssName: '--x', name: 'B', kind: 'color', value: '#000' }],
    };
    host(site, { home: tree });
    const report = await loadProjectSite('default', { store: createProjectStore() });
    expect(report.issues).toEqual([
      `${STORED_RECORD_REFUSED} Brand is not a valid token id, so it cannot enter the site record: a token id must start with a lowercase letter and use only lowercase letters, digits and hyphens.`,
    ]);
    expect(report.repairs).toBeUndefined();
  });
});
