import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { DesignToken, ElementId } from '../ir/types';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import { runStep, page, storeWith, tickingClock, expectSameTree } from './storeTestSupport';
import { withEntries } from '../ir/testSupport';

const id = (text: string) => text as ElementId;
const TEXT = id('D-1-T-1');
const SECTION = id('D-1-SEC-1');

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

/** Pages home (a text) and other (a section); the site declares the token brand (#fff). */
function fixture(): ProjectStore {
  const store = storeWith({ home: ['text'], other: ['section'] });
  store.getState().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#fff' });
  return store;
}

const token = (store: ProjectStore, tokenId: string) =>
  store.getState().site.tokens.find((each) => each.id === tokenId) as DesignToken;

describe('adding and updating tokens', () => {
  it('adds a token sorted by id, named after its id when the name is blank, marking no page', () => {
    const store = fixture();
    expect(
      store.getState().addToken({ id: ' accent ', name: ' ', kind: 'color', value: ' red ', description: '' }),
    ).toEqual({
      ok: true,
      refused: '',
      references: [],
    });
    expect(store.getState().site.tokens.map((each) => each.id)).toEqual(['accent', 'brand']);
    expect(token(store, 'accent')).toEqual({
      id: 'accent',
      cssName: '--mx-accent',
      name: 'accent',
      kind: 'color',
      value: ' red ',
    });
    expect(store.getState().dirtyPages).toEqual([]);
  });

  it.each([
    [
      'inh-x',
      'A token id must not begin with "inh-", because that namespace belongs to the published-property mechanism; "inh-x" is one that does.',
    ],
    ['brand', 'A token with the id "brand" already exists.'],
    ['none', '"none" is a reserved name and cannot be used as a token id.'],
  ])('refuses the id %s', (candidate, refused) => {
    const store = fixture();
    expect(store.getState().addToken({ id: candidate, name: 'x', kind: 'other', value: '1' }).refused).toBe(refused);
  });

  it('marks every page when the value changes and none when only the name does; an empty description goes', () => {
    const store = fixture();
    store.getState().updateToken('brand', { name: 'Brand colour', description: 'Main' });
    expect(store.getState().dirtyPages).toEqual([]);
    store.getState().updateToken('brand', { value: '#000', description: '' });
    expect(store.getState().dirtyPages).toEqual(['home', 'other']);
    expect(token(store, 'brand')).toEqual({
      id: 'brand',
      cssName: '--mx-brand',
      name: 'Brand colour',
      kind: 'color',
      value: '#000',
    });
    expect(store.getState().updateToken('nope', {}).refused).toBe('"nope" is not a token in this site.');
  });

  it('makes an edit of a token one undo step that takes the old value back', () => {
    const store = fixture();
    const s = () => store.getState();
    s().updateToken('brand', { value: '#000' });
    s().updateToken('brand', { value: '#111', name: 'Ink' });
    expect(s().past).toHaveLength(2);
    s().undo();
    expect(token(store, 'brand')).toEqual({
      id: 'brand',
      cssName: '--mx-brand',
      name: 'Brand',
      kind: 'color',
      value: '#000',
    });
    s().undo();
    expect(token(store, 'brand').value).toBe('#fff');
    s().redo();
    expect(token(store, 'brand').value).toBe('#000');
  });
});

function referencedStore(): ProjectStore {
  const store = fixture();
  const s = () => store.getState();
  s().setStyle(TEXT, { color: 'var(--mx-brand)', 'border-color': 'var(--mx-brand)' });
  s().switchPage(page('other'));
  s().setStyle(SECTION, { 'background-color': 'var(--mx-brand)' });
  s().setParams(SECTION, { tint: 'var(--mx-brand)' });
  s().switchPage(page('home'));
  return store;
}

describe('removing and renaming tokens', () => {
  function referenced(): ProjectStore {
    const store = fixture();
    const s = () => store.getState();
    s().setStyle(TEXT, { color: 'var(--mx-brand)', 'border-color': 'var(--mx-brand)' });
    s().switchPage(page('other'));
    s().setStyle(SECTION, { 'background-color': 'var(--mx-brand)' });
    s().setParams(SECTION, { tint: 'var(--mx-brand)' });
    s().switchPage(page('home'));
    return store;
  }

  it('refuses to remove a referenced token, listing the references', () => {
    const store = referenced();
    const outcome = store.getState().removeToken('brand');
    expect(outcome.refused).toBe(
      '"Brand" is still referenced by 3 style values and 1 parameter value. Inline its value into them, or remove the references first.',
    );
    expect(outcome.references).toEqual([
      { pageId: 'home', elementId: TEXT, property: 'color', source: 'style' },
      { pageId: 'home', elementId: TEXT, property: 'border-color', source: 'style' },
      { pageId: 'other', elementId: SECTION, property: 'background-color', source: 'style' },
      { pageId: 'other', elementId: SECTION, property: 'tint', source: 'parameter' },
    ]);
    expect(token(store, 'brand')).toBeDefined();
  });

  it('inlines the value on every page and removes the token, one step undone across every page', () => {
    const store = referenced();
    const s = () => store.getState();
    const home = s().tree;
    const other = s().pages[page('other')];
    runStep(store, {
      label: 'inline',
      act: (st) => st.getState().removeToken('brand', { inline: true }),
      step: true,
      check: (state) => {
        expect(state.site.tokens).toEqual([]);
        expect(state.tree.elements.get(TEXT)!.style).toEqual({ color: '#fff', 'border-color': '#fff' });
        expect(state.pages[page('other')].elements.get(SECTION)!.params).toEqual({ tint: '#fff' });
        expect(state.dirtyPages).toEqual(['home', 'other']);
      },
    });
    s().undo();
    expectSameTree(s().tree, home);
    expect(token(store, 'brand')).toBeDefined();
    // The other page was taken back by the same undo, and redoing there moves both pages forward again.
    s().switchPage(page('other'));
    expectSameTree(s().tree, other);
    expect(s().canRedo()).toBe(true);
    s().redo();
    expect(token(store, 'brand')).toBeUndefined();
    expect(s().tree.elements.get(SECTION)!.params).toEqual({ tint: '#fff' });
    expect(s().pages[page('home')].elements.get(TEXT)!.style).toEqual({ color: '#fff', 'border-color': '#fff' });
  });

  it('renames references and shadows, and re-sorts the list', () => {
    const store = referenced();
    const s = () => store.getState();
    s().addToken({ id: 'aa', name: 'A', kind: 'other', value: '1' });
    s().setStyle(TEXT, { '--mx-brand': '#111' });
    expect(s().renameToken('brand', 'inh-x').refused).toBe(
      'A token id must not begin with "inh-", because that namespace belongs to the published-property mechanism; "inh-x" is one that does.',
    );
    expect(s().renameToken('brand', 'aa').refused).toBe('A token with the id "aa" already exists.');
    expect(s().renameToken('brand', 'zz').ok).toBe(true);
    expect(s().site.tokens.map((each) => [each.id, each.cssName])).toEqual([
      ['aa', '--mx-aa'],
      ['zz', '--mx-zz'],
    ]);
    expect(s().tree.elements.get(TEXT)!.style).toEqual({
      color: 'var(--mx-zz)',
      'border-color': 'var(--mx-zz)',
      '--mx-zz': '#111',
    });
    expect(s().pages[page('other')].elements.get(SECTION)!.params).toEqual({ tint: 'var(--mx-zz)' });
  });
});

describe('a site-wide step undone as one', () => {
  it('takes a rename back on the site record and on every page, from whichever page undoes it', () => {
    const store = referencedStore();
    const s = () => store.getState();
    const home = s().tree;
    const other = s().pages[page('other')];
    const tokens = s().site.tokens;
    // Work on the other page after the rename is taken back first, so that page replays to its tree.
    expect(s().renameToken('brand', 'accent').ok).toBe(true);
    s().switchPage(page('other'));
    s().renameElement(SECTION, 'Later');
    s().switchPage(page('home'));
    s().undo();
    expect(s().site.tokens).toEqual(tokens);
    expectSameTree(s().tree, home);
    expectSameTree(s().pages[page('other')], other);
    expect(s().pageHistory[page('other')].future).toHaveLength(2);
    s().redo();
    expect(s().site.tokens.map((each) => each.id)).toEqual(['accent']);
    expect(s().tree.elements.get(TEXT)!.style).toEqual({
      color: 'var(--mx-accent)',
      'border-color': 'var(--mx-accent)',
    });
    expect(s().pages[page('other')].elements.get(SECTION)!.params).toEqual({ tint: 'var(--mx-accent)' });
    // The later edit on the other page waits on its own redo stack there.
    s().switchPage(page('other'));
    s().redo();
    expect(s().tree.elements.get(SECTION)!.name).toBe('Later');
  });

  it('records a rename of a token no page uses as one step of the active page', () => {
    const store = fixture();
    const s = () => store.getState();
    s().renameToken('brand', 'ink');
    expect(s().past).toHaveLength(1);
    s().undo();
    expect(s().site.tokens.map((each) => each.id)).toEqual(['brand']);
  });
});

describe('applying a token to matching literals', () => {
  it('rewrites style literals on the active page or on every page, and reports the counts', () => {
    const store = fixture();
    const s = () => store.getState();
    s().setStyle(TEXT, { color: ' #fff', background: 'var(--mx-brand)' });
    s().switchPage(page('other'));
    s().setStyle(SECTION, { color: '#fff', '--mx-brand': '#fff' });
    s().setParams(SECTION, { tint: '#fff' });
    s().switchPage(page('home'));
    expect(s().applyTokenToMatchingLiterals('brand', 'active')).toEqual({
      ok: true,
      refused: '',
      pages: 1,
      elements: 1,
      replacements: 1,
    });
    expect(s().pages[page('other')].elements.get(SECTION)!.style).toMatchObject({ color: '#fff' });
    expect(s().applyTokenToMatchingLiterals('brand', 'all')).toMatchObject({ pages: 1, replacements: 1 });
    expect(s().pages[page('other')].elements.get(SECTION)!.style).toEqual({
      color: 'var(--mx-brand)',
      '--mx-brand': '#fff',
    });
    expect(s().pages[page('other')].elements.get(SECTION)!.params).toEqual({ tint: '#fff' });
    expect(s().applyTokenToMatchingLiterals('nope', 'all').refused).toBe('"nope" is not a token in this site.');
  });
});

describe('shadows', () => {
  it('refuses without a token, a selection, or a selection on this page', () => {
    const store = fixture();
    const s = () => store.getState();
    expect(s().shadowToken('nope').refused).toBe('The site has no token named nope.');
    expect(s().shadowToken('brand').refused).toBe(
      'Nothing is selected. Select the element you want to shadow this token for, then try again.',
    );
    s().select([SECTION]);
    expect(s().shadowToken('brand').refused).toBe(
      'The selected element is not on this page. Select an element on the page you are editing, then try again.',
    );
  });

  it('declares the token’s value on the first selected element as one step', () => {
    const store = fixture();
    store.getState().select([TEXT]);
    runStep(store, {
      label: 'shadow',
      act: (s) => s.getState().shadowToken('brand'),
      step: true,
      check: (state) => expect(state.tree.elements.get(TEXT)!.style).toEqual({ '--mx-brand': '#fff' }),
    });
    runStep(store, { label: 'again', act: (s) => s.getState().shadowToken('brand'), step: false });
  });

  it('checks the value against the token’s kind', () => {
    const store = fixture();
    expect(store.getState().setShadowValue(page('home'), TEXT, '--mx-brand', '12px').refused).toBe(
      '"12px" is not a colour this token can hold. Type a colour such as #336699, rgb(51, 102, 153) or a colour name, then try again.',
    );
    expect(store.getState().setShadowValue(page('home'), TEXT, '--mx-nope', 'red').refused).toBe(
      'The site declares no token whose shadow this property is, so there is no value to edit. Edit the value from the row of the token it shadows, in the shadowed-tokens list.',
    );
    expect(store.getState().setShadowValue(page('gone'), TEXT, '--mx-brand', 'red')).toEqual({ ok: true, refused: '' });
  });

  it('writes the mobile bag too when it declares the shadow with another value', () => {
    const store = fixture();
    const tree = store.getState().tree;
    const text = { ...tree.elements.get(TEXT)!, mobile: { style: { '--mx-brand': '#111' }, maxWidth: 768 } };
    store.getState().loadSite(store.getState().site, { home: withEntries(tree, { [TEXT]: text }) });
    runStep(store, {
      label: 'value',
      act: (s) => s.getState().setShadowValue(page('home'), TEXT, '--mx-brand', 'red'),
      step: true,
      check: (state) => {
        expect(state.tree.elements.get(TEXT)!.style).toEqual({ '--mx-brand': 'red' });
        expect(state.tree.elements.get(TEXT)!.mobile?.style).toEqual({ '--mx-brand': 'red' });
      },
    });
    runStep(store, {
      label: 'same',
      act: (s) => s.getState().setShadowValue(page('home'), TEXT, '--mx-brand', 'red'),
      step: false,
    });
    runStep(store, {
      label: 'reset',
      act: (s) => s.getState().resetTokenShadow(page('home'), TEXT, '--mx-brand'),
      step: true,
      check: (state) => {
        expect(state.tree.elements.get(TEXT)!.style).toEqual({});
        expect(state.tree.elements.get(TEXT)!.mobile?.style).toEqual({});
      },
    });
  });

  it('keeps a shadow edit on another page undoable there, instead of letting undo discard it', () => {
    const store = fixture();
    const s = () => store.getState();
    s().switchPage(page('other'));
    s().setStyle(SECTION, { color: 'red' });
    const edited = s().tree;
    s().switchPage(page('home'));
    s().setShadowValue(page('other'), SECTION, '--mx-brand', '#123');
    s().resetTokenShadow(page('other'), SECTION, 'color');
    const shadowed = s().pages[page('other')];
    expect(s().dirtyPages).toEqual(['other']);
    s().switchPage(page('other'));
    expect(s().tree).toBe(shadowed);
    s().undo();
    expect(s().tree.elements.get(SECTION)!.style).toEqual({ color: 'red', '--mx-brand': '#123' });
    s().undo();
    expectSameTree(s().tree, edited);
    s().redo();
    s().redo();
    expectSameTree(s().tree, shadowed);
  });
});

describe('themes', () => {
  it('copies the tokens into the first theme and makes it the default; removing it leaves no themes', () => {
    const store = fixture();
    const s = () => store.getState();
    expect(s().addTheme('  ').refused).toBe('A theme must have a name. Type a name for the theme, then try again.');
    s().addTheme(' Night ');
    s().addTheme('Night');
    expect(s().site.themes?.map((theme) => [theme.id, theme.name])).toEqual([
      ['night', 'Night'],
      ['night-2', 'Night'],
    ]);
    expect(s().site.themes?.[0].tokens).toEqual(s().site.tokens);
    expect(s().site.defaultThemeId).toBe('night');
    s().removeTheme('night');
    expect(s().site.defaultThemeId).toBe('night-2');
    expect(s().setDefaultTheme('x').refused).toBe('No theme with the id "x" exists in this site.');
    s().removeTheme('night-2');
    expect('themes' in s().site).toBe(false);
    expect('defaultThemeId' in s().site).toBe(false);
    expect(s().removeTheme('night').refused).toBe('No theme with the id "night" exists in this site.');
  });
});
