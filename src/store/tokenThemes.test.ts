// The named themes kept in step with the site's token ids, and what the compiled page says about them.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { compilePreviewPage } from '../compiler/previewPipeline';
import type { ElementId } from '../ir/types';
import { setProjectClock } from './context';
import { storeWith, tickingClock } from './storeTestSupport';

const TEXT = 'D-1-T-1' as ElementId;

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

function themed() {
  const store = storeWith({ home: ['text'], other: ['section'] });
  const s = () => store.getState();
  s().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#112233' });
  s().setStyle(TEXT, { color: 'var(--mx-brand)' });
  s().addTheme('Day');
  s().addTheme('Night');
  return { store, s };
}

const themeIds = (s: () => { site: { themes?: { id: string; tokens: { id: string; cssName: string }[] }[] } }) =>
  s().site.themes?.map((theme) => [theme.id, theme.tokens.map((token) => `${token.id}=${token.cssName}`)]);

function css(s: ReturnType<typeof themed>['s']) {
  return compilePreviewPage({
    tree: s().tree,
    site: s().site,
    snippets: {},
    activePageId: s().activePageId,
    widthPx: 1440,
  }).result;
}

describe('named themes follow the site token ids', () => {
  it('renames the token in every theme, keeps each theme value, and undo takes both back', () => {
    const { s } = themed();
    expect(s().updateToken('brand', { value: '#445566' }).ok).toBe(true);
    expect(s().renameToken('brand', 'accent').ok).toBe(true);
    expect(themeIds(s)).toEqual([
      ['day', ['accent=--mx-accent']],
      ['night', ['accent=--mx-accent']],
    ]);
    // Each theme keeps the value it copied.
    expect(s().site.themes?.[0].tokens[0].value).toBe('#112233');
    const compiled = css(s);
    expect(compiled.css).toContain('--mx-accent: #112233;');
    expect(compiled.css).not.toContain('--mx-brand');
    expect(compiled.warnings.filter((w) => w.code === 'unresolved-token-ref')).toEqual([]);

    s().undo();
    expect(themeIds(s)).toEqual([
      ['day', ['brand=--mx-brand']],
      ['night', ['brand=--mx-brand']],
    ]);
    expect(s().tree.elements.get(TEXT)?.style).toEqual({ color: 'var(--mx-brand)' });
    s().redo();
    expect(themeIds(s)?.[1]).toEqual(['night', ['accent=--mx-accent']]);
  });

  it('removes the token from every theme with an inlining removal, and undo puts it back', () => {
    const { s } = themed();
    expect(s().removeToken('brand', { inline: true }).ok).toBe(true);
    expect(themeIds(s)).toEqual([
      ['day', []],
      ['night', []],
    ]);
    expect(s().tree.elements.get(TEXT)?.style).toEqual({ color: '#112233' });
    s().undo();
    expect(themeIds(s)?.[0]).toEqual(['day', ['brand=--mx-brand']]);
  });

  it('adds a new token to every theme, so a reference to it resolves in the stylesheet', () => {
    const { s } = themed();
    s().addToken({ id: 'gap', name: 'Gap', kind: 'length', value: '8px' });
    s().setStyle(TEXT, { gap: 'var(--mx-gap)' });
    expect(themeIds(s)?.[1]).toEqual(['night', ['brand=--mx-brand', 'gap=--mx-gap']]);
    expect(css(s).css).toContain('--mx-gap: 8px;');
  });

  it('warns about a reference that no theme defines, even when the site list holds the token', () => {
    const { store, s } = themed();
    // A theme set written before the themes were kept in step: the site knows "late", no theme does.
    store.setState({
      site: {
        ...s().site,
        tokens: [...s().site.tokens, { id: 'late', cssName: '--mx-late', name: 'Late', kind: 'color', value: '#000' }],
      },
    });
    s().setStyle(TEXT, { 'background-color': 'var(--mx-late)' });
    const messages = css(s)
      .warnings.filter((w) => w.code === 'unresolved-token-ref')
      .map((w) => w.message);
    expect(messages).toEqual([
      'D-1-T-1 references the token late (var(--mx-late)), which the supplied theme does not define.',
    ]);
  });
});

describe('values that would end a declaration or run script', () => {
  it.each(['red; color: blue', 'x}', 'url(javascript:alert(1))', 'expression(alert(1))', 'url(JAVA\\SCRIPT:alert(1))'])(
    'refuses %j on create and update',
    (value) => {
      const { s } = themed();
      const added = s().addToken({ id: 'bad', name: 'Bad', kind: 'other', value });
      expect(added.ok).toBe(false);
      expect(added.refused).not.toBe('');
      expect(s().updateToken('brand', { value }).ok).toBe(false);
      expect(s().site.tokens.map((token) => token.value)).toEqual(['#112233']);
    },
  );

  it('never emits such a value into the compiled stylesheet, from a style bag or a token record', () => {
    const store = storeWith({ home: ['text'] });
    const s = () => store.getState();
    s().setStyle(TEXT, { 'background-image': 'url(javascript:alert(1))', width: 'expression(alert(1))', color: 'red' });
    store.setState({
      site: {
        ...s().site,
        tokens: [{ id: 'evil', cssName: '--mx-evil', name: 'Evil', kind: 'other', value: 'url(javascript:alert(1))' }],
      },
    });
    const compiled = compilePreviewPage({
      tree: s().tree,
      site: s().site,
      snippets: {},
      activePageId: s().activePageId,
      widthPx: 1440,
    }).result;
    expect(compiled.css.toLowerCase()).not.toContain('javascript');
    expect(compiled.css.toLowerCase()).not.toContain('expression(');
    expect(compiled.css).toContain('color: red');
    expect(compiled.warnings.filter((w) => w.code === 'forbidden-url-scheme')).toHaveLength(3);
  });
});
