import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { compile } from '../compiler/compile';
import { setStyle } from '../ir/edit';
import { withElements } from '../ir/insert';
import { moveElement } from '../ir/move';
import type { ElementTree } from '../ir/types';
import { buildTree } from '../ir/testSupport';
import type { Element, ElementId, Site } from '../ir/types';
import { installFakeShell, type FakeShell } from '../ipc/fakeShell';
import { usedProjectImagePaths } from '../compiler/pageAssets';
import { clearIconGeometryCache } from './icons';
import {
  pageAssetKey,
  pageAssetKeyAfter,
  pageExportFiles,
  resolvePageSiteAssets,
  sameSiteAssets,
  type KeyedPage,
} from './pageSiteAssets';
import { clearProjectAssetCache } from './projectBytes';

// Counted, to tell a key carried over from the previous page's from one worked out by walking the whole page.
vi.mock('../compiler/pageAssets', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../compiler/pageAssets')>();
  return { ...actual, usedProjectImagePaths: vi.fn(actual.usedProjectImagePaths) };
});

const ICONS = join(__dirname, '..', '..', 'node_modules', '@tabler', 'icons', 'icons');
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

function page() {
  let tree = buildTree(['text', 'icon', 'image']);
  tree = setStyle(tree, 'D-1-T-1', { 'font-family': "'Lato', sans-serif" });
  tree = setStyle(tree, 'D-1', { 'font-family': 'Maven, serif' });
  const at = (id: string) => tree.elements.get(id as ElementId)!;
  return withElements(tree, [
    { ...at('D-1-ICON-1'), props: { name: 'star', variant: 'outline' } } as Element,
    { ...at('D-1-IMG-1'), props: { src: 'assets/images/logo.png', alt: 'Logo' } } as Element,
  ]);
}

const site: Pick<Site, 'tokens' | 'fonts' | 'sprite'> = {
  tokens: [],
  fonts: [
    { id: 'maven', family: 'Maven', file: 'assets/fonts/Maven.woff2', weight: '400', style: 'normal', licence: 'OFL' },
  ],
  sprite: [{ name: 'heart', variant: 'filled' }],
};

describe('a page’s site assets', () => {
  let shell: FakeShell;
  beforeEach(() => {
    clearIconGeometryCache();
    clearProjectAssetCache();
    shell = installFakeShell();
    shell.answer('icon_svg', (args) =>
      readFileSync(join(ICONS, String(args.variant), `${String(args.name)}.svg`), 'utf8'),
    );
    shell.answer('asset_read', () => 'AAAA');
  });
  afterEach(() => shell.uninstall());

  it('previews a catalogued family through the font scheme, an icon drawn, and project files as data URIs', async () => {
    const tree = page();
    expect(tree.elements.has('D-1-IMG-1' as ElementId)).toBe(true);
    const assets = await resolvePageSiteAssets(tree, 'preview', { site, userAgent: LINUX });
    expect(assets.fontFaces?.map((face) => face.src).slice(0, 1)).toEqual([
      "url('mxfont://localhost/fonts/Lato Thin.woff2')",
    ]);
    expect(assets.fontFaces?.at(-1)).toMatchObject({ family: 'Maven', src: "url('data:font/woff2;base64,AAAA')" });
    expect(Object.keys(assets.iconGeometry ?? {}).sort()).toEqual(['filled/heart', 'outline/star']);
    expect(assets.spriteSymbols?.map((plan) => plan.id)).toEqual(['icon-filled-heart']);
    expect(assets.projectAssetSrcs).toEqual({
      'assets/images/logo.png': 'data:image/png;base64,AAAA',
      'assets/fonts/Maven.woff2': 'data:font/woff2;base64,AAAA',
    });

    const result = compile(tree, { siteAssets: assets });
    expect(result.css).toContain("src: url('mxfont://localhost/fonts/Lato Thin.woff2')");
    expect(result.css).toContain("font-family: 'Lato'");
    expect(result.html).toContain('<path d="M12 17.75l-6.172 3.245');
    expect(result.html).toContain('data:image/png;base64,AAAA');
    expect(result.warnings.filter((warning) => warning.code === 'unresolved-font-family')).toEqual([]);
  });

  it('exports the same faces from files beside the page and names the files to write', async () => {
    const tree = page();
    const assets = await resolvePageSiteAssets(tree, 'export', { site });
    expect(assets.fontFaces?.[0].src).toBe("url('Lato Thin.woff2')");
    expect(assets.projectAssetSrcs).toBeUndefined();
    const files = pageExportFiles(tree, {
      site: { ...site, fonts: [...site.fonts!, { ...site.fonts![0], id: 'x', family: 'Lato', licence: '' }] },
    });
    expect(files.fontFiles).toHaveLength(10);
    expect(files.projectFontFiles).toEqual(['assets/fonts/Maven.woff2']);
    expect(files.heldBack.map((record) => record.id)).toEqual(['x']);
    expect(files.imagePaths).toEqual(['assets/images/logo.png']);
  });

  it('keys a page by what it names, so only a change of those resolves again', async () => {
    const tree = page();
    const key = pageAssetKey(tree, { site });
    // A colour or a text is not an asset; a new family, icon, image or imported record is.
    expect(
      pageAssetKey(setStyle(tree, 'D-1-T-1', { color: 'red', 'font-family': "'Lato', sans-serif" }), { site }),
    ).toBe(key);
    const changed = [
      setStyle(tree, 'D-1-T-1', { 'font-family': 'Inter' }),
      withElements(tree, [
        { ...tree.elements.get('D-1-ICON-1' as ElementId)!, props: { name: 'heart', variant: 'outline' } } as Element,
      ]),
      withElements(tree, [
        { ...tree.elements.get('D-1-IMG-1' as ElementId)!, props: { src: 'assets/images/other.png' } } as Element,
      ]),
    ];
    for (const each of changed) expect(pageAssetKey(each, { site })).not.toBe(key);
    expect(pageAssetKey(tree, { site: { ...site, sprite: [] } })).not.toBe(key);
    expect(pageAssetKey(tree, { site: { ...site, fonts: [] } })).not.toBe(key);
  });

  it('tells an equal answer from a changed one by the geometry objects it holds', async () => {
    const tree = page();
    const first = await resolvePageSiteAssets(tree, 'preview', { site, userAgent: LINUX });
    const again = await resolvePageSiteAssets(tree, 'preview', { site, userAgent: LINUX });
    expect(again).not.toBe(first);
    expect(sameSiteAssets(first, again)).toBe(true);
    const redrawn = {
      ...again,
      iconGeometry: { ...again.iconGeometry, 'outline/star': { ...again.iconGeometry!['outline/star'] } },
    };
    expect(sameSiteAssets(first, redrawn)).toBe(false);
    expect(sameSiteAssets(first, { ...again, projectAssetSrcs: {} })).toBe(false);
    expect(sameSiteAssets(first, { ...again, fontFaces: [] })).toBe(false);
  });

  it('works the key out from the previous page’s key to the same answer as from the whole page', () => {
    const context = { site };
    const at = (tree: ElementTree, id: string) => tree.elements.get(id as ElementId)!;
    const edits: Array<[string, (tree: ElementTree) => ElementTree]> = [
      ['a colour', (tree) => setStyle(tree, 'D-1-T-1', { color: 'red' })],
      ['a family', (tree) => setStyle(tree, 'D-1-T-1', { 'font-family': 'Inter' })],
      ['a background image', (tree) => setStyle(tree, 'D-1', { 'background-image': "url('assets/images/bg.png')" })],
      ['a size', (tree) => setStyle(tree, 'D-1', { width: '50%' })],
      [
        'an icon',
        (tree) =>
          withElements(tree, [{ ...at(tree, 'D-1-ICON-1'), props: { name: 'heart', variant: 'filled' } } as Element]),
      ],
      ['an image moved first', (tree) => moveElement(tree, 'D-1-IMG-1', 'D-1', 0)],
      [
        'a text',
        (tree) => withElements(tree, [{ ...at(tree, 'D-1-T-1'), props: { text: 'Hello' } } as unknown as Element]),
      ],
    ];
    let tree = page();
    let keyed: KeyedPage = { tree, context, key: pageAssetKey(tree, context) };
    for (const [label, edit] of edits) {
      tree = edit(tree);
      const key = pageAssetKeyAfter(keyed, tree, context);
      expect(key, label).toBe(pageAssetKey(tree, context));
      keyed = { tree, context, key };
    }
    // Another site record is read again in full.
    const other = { site: { ...site, fonts: [] } };
    expect(pageAssetKeyAfter(keyed, tree, other)).toBe(pageAssetKey(tree, other));
  });

  it('carries the key over a text’s words and an image’s alternative text without walking the page', () => {
    const context = { site };
    const at = (tree: ElementTree, id: string) => tree.elements.get(id as ElementId)!;
    const withProps = (tree: ElementTree, id: string, props: object) =>
      withElements(tree, [{ ...at(tree, id), props: { ...at(tree, id).props, ...props } } as Element]);
    const walks = vi.mocked(usedProjectImagePaths);
    const edits: Array<[string, (tree: ElementTree) => ElementTree, boolean]> = [
      ['a text’s words', (tree) => withProps(tree, 'D-1-T-1', { content: 'Other words' }), false],
      ['an image’s alternative text', (tree) => withProps(tree, 'D-1-IMG-1', { alt: 'Another logo' }), false],
      ['an image’s source', (tree) => withProps(tree, 'D-1-IMG-1', { src: 'assets/images/other.png' }), true],
      ['an icon’s name', (tree) => withProps(tree, 'D-1-ICON-1', { name: 'heart' }), true],
    ];
    let tree = page();
    let keyed: KeyedPage = { tree, context, key: pageAssetKey(tree, context) };
    for (const [label, edit, walked] of edits) {
      tree = edit(tree);
      walks.mockClear();
      const key = pageAssetKeyAfter(keyed, tree, context);
      expect(walks.mock.calls.length > 0, label).toBe(walked);
      expect(key, label).toBe(pageAssetKey(tree, context));
      keyed = { tree, context, key };
    }
  });
});
