import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { siteRecordIssue } from '../ir/siteRecordCheck';
import { chain } from '../ir/testSupport';
import type { ElementId, PageId, PageMeta, ScalingPlan } from '../ir/types';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import {
  expectSound,
  page,
  siteWith,
  storeWith,
  tickingClock,
  treeBeforeStep,
  expectSameTree,
} from './storeTestSupport';

const id = (text: string) => text as ElementId;
const SECTION = id('D-1-SEC-1');

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

/** Pages home, about and blog (about holds a text, blog a section with a button); home is active. */
function fixture(): ProjectStore {
  return storeWith({ home: ['text'], about: ['text'], blog: [['section', ['button']]] });
}

const meta = (store: ProjectStore, pageId: string): PageMeta =>
  store.getState().site.pages.find((each) => each.id === pageId) as PageMeta;

describe('creating pages', () => {
  it('names a blank page "Page", then "Page 2", without changing the active page', () => {
    const store = fixture();
    expect(store.getState().createPage('  ')).toBe('page');
    expect(store.getState().createPage('')).toBe('page-2');
    const state = store.getState();
    expect(meta(store, 'page-2')).toMatchObject({ name: 'Page 2', fileName: 'page-2' });
    expect(state.activePageId).toBe('home');
    expect(state.dirtyPages).toEqual(['page', 'page-2']);
    expect(state.pageHistory[page('page')]).toEqual({ past: [], future: [], changeCount: 0 });
    expect(state.past).toEqual([]);
    expectSound(state);
  });

  it('never lands a flat file name on a document a routed page writes', () => {
    const store = fixture();
    store.getState().renamePage(page('home'), { route: '/' });
    expect(store.getState().createPage('Index')).toBe('index');
    expect(meta(store, 'index').fileName).toBe('index-2');
  });
});

describe('file names that cannot collide', () => {
  const fileNames = (store: ProjectStore) => store.getState().site.pages.map((each) => each.fileName);
  const expectDistinct = (store: ProjectStore) => {
    const names = fileNames(store);
    expect(new Set(names).size, names.join(', ')).toBe(names.length);
    expect(siteRecordIssue(JSON.parse(JSON.stringify(store.getState().site)))).toBeNull();
  };

  it('adds, renames and routes a page, then adds another: the second gets a file name of its own', () => {
    const store = fixture();
    const first = store.getState().createPage('Page');
    store.getState().renamePage(first, { name: 'About us' });
    store.getState().renamePage(first, { route: '/about-us/' });
    const second = store.getState().createPage('Page');
    expect(meta(store, first).fileName).toBe('page');
    expect(meta(store, second).fileName).toBe('page-2');
    expectDistinct(store);
  });

  it('duplicates, makes a page of an element and copies, with routed pages holding the names a copy would take', () => {
    const store = fixture();
    store.getState().renamePage(page('home'), { route: '/' });
    store.getState().renamePage(page('about'), { route: '/company/' });
    const copy = store.getState().duplicatePage(page('about'));
    expect(copy.ok).toBe(true);
    store.getState().renamePage(copy.pageId as PageId, { route: '/team/' });
    const again = store.getState().duplicatePage(page('about'));
    const textId = [...store.getState().pages[page('about')].elements.keys()].find((each) => each !== 'D-1');
    store.getState().switchPage(page('about'));
    const fromElement = store.getState().createPageFromElement(page('about'), textId as ElementId);
    expect(fromElement.ok).toBe(true);
    expect(store.getState().copySubtreeToPage(page('about'), textId as ElementId, page('blog')).ok).toBe(true);
    expect(again.ok).toBe(true);
    expectDistinct(store);
  });
});

describe('renaming pages', () => {
  const rows: Array<{
    label: string;
    pageId: string;
    changes: object;
    refused: string;
    setup?: (store: ProjectStore) => void;
  }> = [
    { label: 'an unlisted page', pageId: 'gone', changes: { name: 'x' }, refused: 'gone is not a page in this site.' },
    { label: 'an empty name', pageId: 'about', changes: { name: '   ' }, refused: 'A page name must not be empty.' },
    {
      label: 'a taken name',
      pageId: 'about',
      changes: { name: ' Blog ' },
      refused: 'Another page is already named "Blog".',
    },
    {
      label: 'a name of 201 characters',
      pageId: 'about',
      changes: { name: 'x'.repeat(201) },
      refused: 'A page name must be at most 200 characters.',
    },
    {
      label: 'a name of 10,000 characters',
      pageId: 'about',
      changes: { name: 'é'.repeat(10_000) },
      refused: 'A page name must be at most 200 characters.',
    },
    {
      label: 'a file name another page writes, together with a good name',
      pageId: 'about',
      changes: { name: 'New name', fileName: 'Home!' },
      refused:
        '"home.html" is the document the page "Home" exporting flat as "home" already writes. Type a different file name for this page, or move that page\'s route first.',
    },
    {
      label: 'a file name the root route writes',
      pageId: 'about',
      changes: { fileName: 'index' },
      setup: (store) => store.getState().renamePage(page('home'), { route: '/' }),
      refused:
        '"index.html" is the document the page "Home" answering the route / already writes. Type a different file name for this page, or move that page\'s route first.',
    },
    {
      label: 'a route another page answers',
      pageId: 'about',
      changes: { route: '/' },
      setup: (store) => store.getState().renamePage(page('home'), { route: '/' }),
      refused: 'Another page already answers /. Two pages cannot share one address.',
    },
    {
      label: 'a route whose document a flat page writes',
      pageId: 'about',
      changes: { route: ' / ' },
      setup: (store) => store.getState().renamePage(page('home'), { fileName: 'index' }),
      refused:
        '"index.html" is the document the page "Home" exporting flat as "index" already writes. Type a route with folder names, or give that page a different file name first.',
    },
    {
      label: 'a file name a routed page still holds',
      pageId: 'about',
      changes: { fileName: 'blog' },
      setup: (store) => store.getState().renamePage(page('blog'), { route: '/news/' }),
      refused: 'The page "Blog" already has the file name "blog". Type a different file name for this page.',
    },
    {
      label: 'leaving a route for a file name another page writes',
      pageId: 'about',
      changes: { route: '' },
      setup: (store) => {
        store.getState().renamePage(page('about'), { route: '/about/' });
        store.getState().renamePage(page('about'), { fileName: 'index' });
        store.getState().renamePage(page('home'), { route: '/' });
      },
      refused:
        '"index.html" is the document the page "Home" answering the route / already writes. Give this page a different file name before it exports flat, or keep its route.',
    },
    {
      label: 'a route that cannot be one',
      pageId: 'about',
      changes: { route: '/!!/' },
      refused:
        '"/!!/" is not a route this page can hold. Type the address as folder names, such as /products/marlixx/, using letters, digits and hyphens.',
    },
  ];
  it.each(rows)('refuses $label and changes nothing', ({ pageId, changes, refused, setup }) => {
    const store = fixture();
    setup?.(store);
    const before = store.getState();
    expect(store.getState().renamePage(page(pageId), changes)).toEqual({ ok: false, refused });
    expect(store.getState()).toBe(before);
  });

  it('applies name, file name and route, and stamps the page', () => {
    const store = fixture();
    const stamp = meta(store, 'about').updatedAt;
    expect(
      store.getState().renamePage(page('about'), { name: ' About us ', fileName: 'About Us', route: 'company/About' }),
    ).toEqual({
      ok: true,
      refused: '',
    });
    expect(meta(store, 'about')).toMatchObject({ name: 'About us', fileName: 'about-us', route: '/company/about/' });
    expect(meta(store, 'about').updatedAt).not.toBe(stamp);
    store.getState().renamePage(page('about'), { route: '   ' });
    expect('route' in meta(store, 'about')).toBe(false);
    // The cap counts characters, not UTF-16 units: 200 emoji are a name of 200.
    expect(store.getState().renamePage(page('about'), { name: '🌊'.repeat(200) }).ok).toBe(true);
  });
});

describe('ordering, home, error page and head', () => {
  it('swaps neighbours and refuses past either end', () => {
    const store = fixture();
    expect(store.getState().reorderPages(page('home'), 'up')).toEqual({
      ok: false,
      refused: 'Home is already the first page.',
    });
    expect(store.getState().reorderPages(page('blog'), 'down')).toEqual({
      ok: false,
      refused: 'Blog is already the last page.',
    });
    store.getState().reorderPages(page('blog'), 'up');
    expect(store.getState().site.pages.map((each) => each.id)).toEqual(['home', 'blog', 'about']);
  });

  it('makes a listed page home and marks at most one error page', () => {
    const store = fixture();
    expect(store.getState().setPageHome(page('nope')).refused).toBe('nope is not a page in this site.');
    store.getState().setPageHome(page('about'));
    store.getState().setPageErrorPage(page('blog'));
    store.getState().setPageErrorPage(page('about'));
    expect(store.getState().site.homePageId).toBe('about');
    expect(store.getState().site.pages.map((each) => each.errorPage)).toEqual([undefined, true, undefined]);
    expect('errorPage' in meta(store, 'blog')).toBe(false);
  });

  it('keeps only non-blank head fields, trimmed, and clears an empty head', () => {
    const store = fixture();
    store.getState().setPageHead(page('about'), { title: ' About ', description: '  ', canonical: 'https://x.test/a' });
    expect(meta(store, 'about').head).toEqual({ title: 'About', canonical: 'https://x.test/a' });
    store.getState().setPageHead(page('about'), { title: ' ' });
    expect('head' in meta(store, 'about')).toBe(false);
    store.getState().setPageHead(page('about'), { title: 'T' });
    store.getState().setPageHead(page('about'), null);
    expect('head' in meta(store, 'about')).toBe(false);
  });

  it('keeps the site script as typed, as site data', () => {
    const store = fixture();
    store.getState().setSiteScript('console.log(1);\n');
    expect(store.getState().site.script).toBe('console.log(1);\n');
    expect(store.getState().past).toEqual([]);
  });
});

describe('deleting pages', () => {
  it('refuses the last page for any id, the home page, and an unlisted id, in that order', () => {
    const one = storeWith({ home: [] });
    expect(one.getState().deletePage(page('nope')).refused).toBe(
      'The last page cannot be deleted; a site is at least one page.',
    );
    const store = fixture();
    expect(store.getState().deletePage(page('home')).refused).toBe(
      'The home page cannot be deleted. Choose another page as home first.',
    );
    expect(store.getState().deletePage(page('nope')).refused).toBe('nope is not a page in this site.');
  });

  it('enters the home page first when the active page goes, and removes every trace of the page', () => {
    const store = fixture();
    const s = () => store.getState();
    s().switchPage(page('blog'));
    s().renameElement(SECTION, 'x');
    s().markPagesDirty([page('blog')]);
    const plans = { blog: { decisions: [] } } as unknown as Record<PageId, ScalingPlan>;
    s().loadSite(
      { ...s().site, scalingPlans: plans },
      { home: s().pages[page('home')], about: s().pages[page('about')] },
    );
    s().switchPage(page('blog'));
    expect(s().synthesizedPages).toEqual(['blog']);
    s().markPagesDirty([page('blog')]);
    expect(s().deletePage(page('blog'))).toEqual({ ok: true, refused: '' });
    const state = s();
    expect(state.activePageId).toBe('home');
    expect(state.site.pages.map((each) => each.id)).toEqual(['home', 'about']);
    expect(state.pages[page('blog')]).toBeUndefined();
    expect(state.pageHistory[page('blog')]).toBeUndefined();
    expect(state.site.scalingPlans).toBeUndefined();
    expect(state.synthesizedPages).toEqual([]);
    expect(state.dirtyPages).toEqual([]);
    expectSound(state);
  });
});

describe('duplicating pages and pages from elements', () => {
  it('duplicates "Home" as "Home copy" right after it, then "Home copy 2"', () => {
    const store = fixture();
    const first = store.getState().duplicatePage(page('home'));
    const second = store.getState().duplicatePage(page('home'));
    expect(first).toEqual({ ok: true, refused: '', pageId: 'home-copy' });
    expect(second.pageId).toBe('home-copy-2');
    expect(store.getState().site.pages.map((each) => each.name)).toEqual([
      'Home',
      'Home copy 2',
      'Home copy',
      'About',
      'Blog',
    ]);
    const copy = store.getState().pages[page('home-copy')];
    expect(copy.elements.keys()).toEqual(['D-2', 'D-2-T-1']);
    expect(store.getState().activePageId).toBe('home');
    expect(store.getState().dirtyPages).toEqual(['home-copy', 'home-copy-2']);
    expect(store.getState().duplicatePage(page('nope')).refused).toBe('nope is not a page in this site.');
  });

  it('makes a page of an element and enters it; the open gesture closes as a step of the page it was on', () => {
    const store = fixture();
    const s = () => store.getState();
    s().switchPage(page('blog'));
    s().select([SECTION]);
    const blog = s().tree;
    s().beginGesture('drag');
    s().renameElement(SECTION, 'Dragged');
    const outcome = s().createPageFromElement(page('blog'), SECTION);
    expect(outcome).toEqual({ ok: true, refused: '', pageId: 'dragged' });
    expect(s().activePageId).toBe('dragged');
    expect(s().gesture).toBeNull();
    expect(s().selection).toEqual([]);
    expect(s().tree.elements.get(s().tree.root)!.children).toHaveLength(1);
    expect(meta(store, 'dragged').name).toBe('Dragged');
    expect(s().pages[page('blog')].elements.get(SECTION)!).toBeDefined();
    expectSound(s());
    expect(s().createPageFromElement(page('blog'), id('D-1-T-9')).refused).toBe(
      'D-1-T-9 is not an element of this page.',
    );
    // The copy took the element as the gesture left it, and the gesture's work is one step back on its page.
    expect(
      s()
        .tree.elements.values()
        .map((element) => element.name),
    ).toContain('Dragged');
    s().switchPage(page('blog'));
    expect(s().past).toHaveLength(1);
    s().undo();
    expectSameTree(s().tree, blog);
  });

  it('refuses a page from an element whose copy would pass the nesting limit', () => {
    const deep = chain(8);
    const store = storeWith({ home: deep.tree });
    expect(store.getState().createPageFromElement(page('home'), deep.tree.root).refused).toBe(
      'This copy would sit 9 levels deep, past the limit of 8.',
    );
  });
});

describe('copying into another page', () => {
  const rows: Array<{ label: string; args: [string, string, string]; refused: string }> = [
    { label: 'an unlisted source', args: ['nope', 'D-1-T-1', 'about'], refused: 'nope is not a page in this site.' },
    { label: 'an unlisted target', args: ['home', 'D-1-T-1', 'nope'], refused: 'nope is not a page in this site.' },
    {
      label: 'the same page',
      args: ['home', 'D-1-T-1', 'home'],
      refused: 'Choose a different page; a copy beside the original is Duplicate.',
    },
    {
      label: 'an element not on the source',
      args: ['home', 'D-1-T-7', 'about'],
      refused: 'D-1-T-7 is not an element of this page.',
    },
  ];
  it.each(rows)('refuses $label', ({ args, refused }) => {
    const store = fixture();
    const before = store.getState();
    expect(store.getState().copySubtreeToPage(page(args[0]), id(args[1]), page(args[2]))).toEqual({
      ok: false,
      refused,
    });
    expect(store.getState()).toBe(before);
  });

  it('refuses a copy that would pass the nesting limit', () => {
    const deep = chain(8);
    const store = storeWith({ home: deep.tree, other: [] });
    expect(store.getState().copySubtreeToPage(page('home'), deep.tree.root, page('other')).refused).toBe(
      'This copy would sit 9 levels deep, past the limit of 8.',
    );
  });

  it('lifts an invented page’s mark, and undo there takes the copy back first', () => {
    const store = fixture();
    const s = () => store.getState();
    s().loadSite(siteWith(['home', 'about', 'blog']), { home: s().pages[page('home')], blog: s().pages[page('blog')] });
    expect(s().synthesizedPages).toEqual(['about']);
    const invented = s().pages[page('about')];
    expect(s().copySubtreeToPage(page('blog'), SECTION, page('about')).ok).toBe(true);
    expect(s().synthesizedPages).toEqual([]);
    expect(s().dirtyPages).toEqual(['about']);
    expect(s().past).toEqual([]);
    s().switchPage(page('about'));
    expect(s().tree.elements.keys()).toEqual(['D-1', 'D-1-SEC-2', 'D-1-SEC-2-B-1']);
    s().undo();
    expectSameTree(s().tree, invented);
    expect(s().synthesizedPages).toEqual(['about']);
  });
});

describe('the mobile flag of any page', () => {
  it('is one step on the active page and one parked step on another; the state it has costs nothing', () => {
    const store = fixture();
    const s = () => store.getState();
    expect(s().setPageMobileEnabled(page('home'), false)).toEqual({ ok: true, refused: '' });
    expect(s().past).toHaveLength(1);
    const about = s().pages[page('about')];
    s().setPageMobileEnabled(page('about'), false);
    expect(s().pageHistory[page('about')].past.map((entry) => treeBeforeStep(s().pages[page('about')], entry))).toEqual(
      [about],
    );
    expect(s().dirtyPages).toEqual(['about']);
    const before = s();
    expect(s().setPageMobileEnabled(page('blog'), true)).toEqual({ ok: true, refused: '' });
    expect(s()).toBe(before);
    expect(s().setPageMobileEnabled(page('nope'), true).refused).toBe('nope is not a page in this site.');
    s().switchPage(page('about'));
    s().undo();
    expectSameTree(s().tree, about);
  });

  it('makes an invented page the user’s own, as any recorded change does, and undo there gives the mark back', () => {
    const store = fixture();
    const s = () => store.getState();
    s().loadSite(siteWith(['home', 'about', 'blog']), { home: s().pages[page('home')], blog: s().pages[page('blog')] });
    const invented = s().pages[page('about')];
    const stamp = meta(store, 'about').updatedAt;
    s().setPageMobileEnabled(page('about'), false);
    expect(s().synthesizedPages).toEqual([]);
    expect(meta(store, 'about').updatedAt).not.toBe(stamp);
    s().switchPage(page('about'));
    s().undo();
    expectSameTree(s().tree, invented);
    expect(s().synthesizedPages).toEqual(['about']);
  });
});
