import { describe, expect, it } from 'vitest';

import { makePageMeta, makeSite } from '../ir/site';
import { createTree } from '../ir/insert';
import type { PageId } from '../ir/ids';
import { assembledScript, compilePreviewPage, PAGE_TITLE } from './previewPipeline';

const site = () => {
  const s = makeSite('Site', '2026-01-01T00:00:00.000Z');
  s.pages = [makePageMeta('home' as PageId, 'Home & garden', 'index', '2026-01-01T00:00:00.000Z')];
  return s;
};

describe('the preview compile', () => {
  it.each([
    ['both blank', '', ' \n', ' \n'],
    ['compiled blank', '  ', 'site()', 'site()'],
    ['site blank', 'page()', '\t', 'page()'],
    ['site absent', 'page()', undefined, 'page()'],
    ['both', 'page()', 'site()', 'page()\nsite()'],
  ])('assembles the script: %s', (_what, compiled, siteScript, expected) => {
    expect(assembledScript(compiled, siteScript)).toBe(expected);
  });

  it("titles the document with the page's name, or Untitled page without a record, and carries the site script only in the document", () => {
    const s = site();
    s.script = 'window.fromSite = 1;';
    const tree = createTree();
    const named = compilePreviewPage({ tree, site: s, snippets: {}, activePageId: 'home', widthPx: 1440 });
    expect(named.documentHtml).toContain('<title>Home &amp; garden</title>');
    expect(named.documentHtml).toContain('window.fromSite = 1;');
    expect(named.result.js).not.toContain('window.fromSite');
    const unnamed = compilePreviewPage({ tree, site: s, snippets: {}, activePageId: 'gone', widthPx: 1440 });
    expect(unnamed.documentHtml).toContain(`<title>${PAGE_TITLE}</title>`);
  });

  it('opens with the default theme when the site names themes', () => {
    const s = site();
    s.themes = [
      { id: 'light', name: 'Light', tokens: [] },
      { id: 'dark', name: 'Dark', tokens: [] },
    ] as never;
    expect(
      compilePreviewPage({ tree: createTree(), site: s, snippets: {}, activePageId: 'home', widthPx: 375 })
        .documentHtml,
    ).toContain('<html lang="en" data-theme="light">');
    s.defaultThemeId = 'dark';
    expect(
      compilePreviewPage({ tree: createTree(), site: s, snippets: {}, activePageId: 'home', widthPx: 375 })
        .documentHtml,
    ).toContain('data-theme="dark"');
  });
});
