import { HtmlValidate } from 'html-validate';
import { describe, expect, it } from 'vitest';

import { cloneSubtreeInto } from '../ir/clone';
import { convertKind, setAnchor } from '../ir/convert';
import { setLayout, setMobileEnabled, setStateStyle, setStyle } from '../ir/edit';
import { ELEMENT_TYPES, type ElementId } from '../ir/ids';
import { createElement, withElements } from '../ir/insert';
import { moveElement } from '../ir/move';
import { placeSnippetIn, tryRemoveIn } from '../ir/place';
import { writeRequirements } from '../ir/requirements';
import { parameter, snippetRecord } from '../ir/testSupport';
import type { ElementTree } from '../ir/types';
import { elementDepth, isContainer, MAX_NESTING_DEPTH, subtreeHeight } from '../ir/walk';
import { compile } from './compile';
import { buildDocumentHtml } from './document';
import { deriveDocumentHead, themeBootScriptSrc } from './head';
import { elementIdIssue, seededRandom, shuffledKeys, tagBalanceIssue } from './testChecks';
import { homeTree, MANIFEST, node, PAGES, pageTree, REGISTRY, snippetNode, STAR_GEOMETRY, THEMES, TOKENS } from './testSite';
import type { CompileOptions, CompileResult, DocumentOptions } from './types';

const FONT_FACES = [{ family: 'Inter', file: 'Inter-Regular.woff2', weight: '400', style: 'normal', src: "url('Inter-Regular.woff2')" }];

function siteOptions(currentPageId: string, extra: CompileOptions = {}): CompileOptions {
  return {
    snippets: { ...REGISTRY, [MANIFEST.id]: MANIFEST },
    theme: { tokens: TOKENS, themes: THEMES, defaultThemeId: 'light' },
    pages: PAGES,
    currentPageId,
    viewportWidthPx: 1440,
    siteAssets: { knownFontFamilies: ['Inter'], fontFaces: FONT_FACES, iconGeometry: { 'outline/star': STAR_GEOMETRY } },
    contactEmail: 'hello@shop.example',
    now: () => 0,
    ...extra,
  };
}

/** The document an export writes for one page, with its head and its way to the boot script. */
function exportDocument(result: CompileResult, pageId: string, layout: DocumentOptions['layout'] = 'inline'): string {
  const page = PAGES.find((each) => each.id === pageId);
  if (page === undefined) throw new Error(pageId);
  const head = deriveDocumentHead(
    { siteName: 'Shop', publicAddress: 'https://shop.example', themes: { themes: THEMES, defaultThemeId: 'light' } },
    { name: page.name ?? page.id, fileName: page.fileName, route: page.route },
    PAGES,
    pageId,
  );
  return buildDocumentHtml(result, {
    title: page.name,
    head,
    layout,
    cssName: 'index.css',
    jsName: 'index.js',
    dataTheme: 'light',
    bootScriptSrc: themeBootScriptSrc(page.route),
  });
}

/** The home tree with a manifest record placed, so the page has a head link and a data file. */
function richTree(): ElementTree {
  const tree = homeTree();
  const root = tree.elements['D-1' as never];
  return {
    ...tree,
    elements: {
      ...tree.elements,
      ['D-1' as never]: { ...root, children: [...root.children, 'D-1-S-1' as never] },
      ['D-1-S-1' as never]: { ...snippetNode('D-1-S-1', 'web-manifest'), parent: 'D-1' as never },
    },
  };
}

const artefacts = (result: CompileResult) => ({
  html: result.html,
  css: result.css,
  js: result.js,
  dataFiles: result.dataFiles,
  headLinks: result.headLinks,
  vendorAssets: result.vendorAssets,
  usedAssets: result.usedAssets,
});

describe('representative pages', () => {
  it('writes the home page at the export root', async () => {
    const result = compile(richTree(), siteOptions('home'));
    expect(result.warnings).toEqual([]);
    await expect(exportDocument(result, 'home')).toMatchFileSnapshot('./__snapshots__/home-page.html');
  });

  it('writes a page two folders deep whose every root file is reached through its folders', async () => {
    const result = compile(richTree(), siteOptions('widget'));
    await expect(exportDocument(result, 'widget', 'linked')).toMatchFileSnapshot('./__snapshots__/widget-page.html');
  });

  it('writes the mobile variant of a page with anchored elements', async () => {
    const tree = pageTree(
      node('D-1', 'div', { children: ['D-1-D-1', 'D-1-T-1'] as never }),
      node('D-1-D-1', 'div', { name: 'Badge', kind: 'anchored', anchor: { strategy: 'scale', left: 20, top: 20, width: '30vw', height: '10vw' }, style: { 'background-color': 'var(--mx-brand)', opacity: 0.9 } }),
      node('D-1-T-1', 'text', { props: { content: 'Hello' }, states: { hover: { color: 'var(--mx-brand)' } } }),
    );
    const result = compile(tree, { theme: { tokens: TOKENS }, mobileOverride: true, mobileCompile: true, viewportWidthPx: 390 });
    await expect(result.css).toMatchFileSnapshot('./__snapshots__/mobile-anchored.css');
    expect(result.warnings.map((warning) => warning.code)).toEqual(['mobile-override-not-emitted']);
  });
});

describe('determinism', () => {
  it('gives the same bytes for the same input', () => {
    const first = compile(richTree(), siteOptions('widget'));
    const second = compile(richTree(), siteOptions('widget'));
    expect(artefacts(second)).toEqual(artefacts(first));
    expect(second.warnings).toEqual(first.warnings);
    expect(exportDocument(second, 'widget')).toBe(exportDocument(first, 'widget'));
  });

  it.each([1, 2, 3, 4, 5])('gives the same bytes when every object holds its keys in another order (shuffle %i)', (seed) => {
    const next = seededRandom(seed);
    const reference = compile(richTree(), siteOptions('products'));
    const shuffled = compile(shuffledKeys(richTree(), next), { ...shuffledKeys(siteOptions('products'), next), now: () => 0 });
    expect(artefacts(shuffled)).toEqual(artefacts(reference));
  });

  it('references the pinned library files in catalogue order, whatever the placement order', () => {
    const charts = snippetRecord('chart-card', { dependencies: ['chart.js', 'unknown-lib'] });
    const picker = snippetRecord('picker', { dependencies: ['tom-select'] });
    const tree = (first: string, second: string) =>
      pageTree(node('D-1', 'div', { children: ['D-1-S-1', 'D-1-S-2'] as never }), snippetNode('D-1-S-1', first), snippetNode('D-1-S-2', second));
    const a = compile(tree('chart-card', 'picker'), { snippets: { 'chart-card': charts, picker } }).vendorAssets;
    const b = compile(tree('picker', 'chart-card'), { snippets: { 'chart-card': charts, picker } }).vendorAssets;
    expect(a).toEqual(b);
    expect(a.map((asset) => asset.href)).toEqual([
      'vendor/tom-select/2.6.2/dist/css/tom-select.bootstrap5.min.css',
      'vendor/tom-select/2.6.2/dist/js/tom-select.base.min.js',
      'vendor/chart.js/4.6.1/dist/chart.umd.js',
    ]);
  });
});

describe('references to files at the export root from a routed page', () => {
  // The same tree written at the root, one folder deep and two folders deep.
  it.each([
    ['about', ''],
    ['home', ''],
    ['products', '../'],
    ['widget', '../../'],
  ])('page %s reaches the export root through %j', (pageId, up) => {
    const result = compile(richTree(), siteOptions(pageId));
    const doc = exportDocument(result, pageId);
    expect(result.html).toContain(`src="${up}assets/images/hero.png"`);
    expect(result.html).toContain(`<img src="${up}assets/images/card.png" alt="">`);
    expect(result.html).toContain(`data-mx-success="${up}thank-you.html"`);
    expect(result.html).toContain(`data-mx-page-tree="${up}site-nav.json"`);
    expect(result.css).toContain(`background-image: url( '${up}assets/images/bg.png' );`);
    expect(result.css).toContain(`src: url('${up}Inter-Regular.woff2') format('woff2');`);
    expect(result.headLinks).toEqual([{ rel: 'manifest', href: `${up}site.webmanifest` }]);
    expect(doc).toContain(`<link rel="manifest" href="${up}site.webmanifest">`);
    expect(doc).toContain(`<script src="${up}mx-theme.js"></script>`);
    // What the export writes is named from the export root whatever page names it.
    expect(result.dataFiles.map((file) => file.fileName)).toEqual(['site-nav.json', 'site.webmanifest']);
  });

  it('leaves mapped preview sources and addresses with a scheme or from the host root alone', () => {
    const mapped = { 'assets/images/hero.png': 'data:image/png;base64,AAA', 'assets/images/bg.png': 'data:image/png;base64,BBB', 'assets/images/card.png': 'data:image/png;base64,CCC' };
    const result = compile(
      richTree(),
      siteOptions('widget', {
        siteAssets: { fontFaces: [{ ...FONT_FACES[0], src: "url('http://mxfont.localhost/fonts/Inter-Regular.woff2')" }], projectAssetSrcs: mapped },
      }),
    );
    expect(result.html).toContain('src="data:image/png;base64,AAA"');
    expect(result.html).toContain('<img src="data:image/png;base64,CCC" alt="">');
    expect(result.css).toContain("background-image: url( 'data:image/png;base64,BBB' );");
    expect(result.css).toContain("src: url('http://mxfont.localhost/fonts/Inter-Regular.woff2')");
    expect(result.html).toContain('action="/contact"');
  });
});

// ---- Seeded random edits ------------------------------------------------------------------------------

const BOX = snippetRecord('box', {
  parameters: [parameter('tone', 'red'), parameter('count', 3, { type: 'number' })],
  regions: [
    { name: 'main', empty: 'demo', demo: '<p>Demo</p>' },
    { name: 'side', empty: 'collapse' },
  ],
  hooks: [{ name: 'dom.event', weight: 230 }, { name: 'made.up', weight: 1 }],
  code_blocks: {
    html_code: '<div class="box" data-count="{{count}}">{{region:main}}{{children}}</div>',
    css_code: '.box { color: {{tone}}; }\n@keyframes spin { to { transform: rotate(1turn) } }\n.el-{{id}}:hover { animation: spin 1s; }',
    javascript_code: 'setTimeout(function () {}, {{count}});',
    php_code: null,
    sql_code: null,
  },
});
const FRAGILE = snippetRecord('fragile', { code_blocks: { html_code: '<a href="{{missing}}">x</a>', css_code: 'url({{also}})', javascript_code: null, php_code: null, sql_code: null } });
const RANDOM_REGISTRY = { ...REGISTRY, [MANIFEST.id]: MANIFEST, box: BOX, fragile: FRAGILE };
const STYLE_VALUES: Array<string | number | null> = ['red', '12px', 4, 'var(--mx-brand)', 'var(--mx-nope)', 'url(assets/images/x.png)', 'a;b{c}', '</style>', null];
const STYLE_NAMES = ['color', 'padding', 'font-family', '--ui-x', '--mx-inh-gap', 'bad name', 'background-image', 'width'];
const TEXTS = ['Hello', 'a & b', '<script>alert(1)</script>', 'javascript:alert(1)', 'line\nbreak', 'assets/images/y.png', ''];

function randomEdit(tree: ElementTree, next: () => number): ElementTree {
  const pick = <T,>(items: readonly T[]): T => items[Math.floor(next() * items.length)];
  const ids = Object.keys(tree.elements) as ElementId[];
  const someId = () => pick(ids);
  const containers = ids.filter((id) => isContainer(tree.elements[id].type));
  const roll = next();
  if (roll < 0.25) return createElement(tree, pick(containers), pick(ELEMENT_TYPES)).tree;
  if (roll < 0.35) return placeSnippetIn(tree, { snippet: pick(Object.values(RANDOM_REGISTRY)), parentId: pick(containers), registry: RANDOM_REGISTRY }).tree;
  if (roll < 0.45) return moveElement(tree, someId(), pick(containers));
  if (roll < 0.52) return tryRemoveIn(tree, someId()).tree;
  if (roll < 0.62) return setStyle(tree, someId(), { [pick(STYLE_NAMES)]: pick(STYLE_VALUES) });
  if (roll < 0.67) return setStateStyle(tree, someId(), pick(['hover', 'active'] as const), { [pick(STYLE_NAMES)]: pick(STYLE_VALUES) });
  if (roll < 0.72) return convertKind(tree, someId(), pick(['flow', 'anchored'] as const));
  if (roll < 0.75) return setAnchor(tree, someId(), { strategy: pick(['reflow', 'scale', 'fixed', 'hidden'] as const), left: pick([10, '2vw']), top: 0, width: '30vw', height: pick([40, '10%']) });
  if (roll < 0.78) return setLayout(tree, pick(containers), { mode: pick(['stack', 'row', 'grid'] as const), columns: pick([1, 3, 12]) });
  if (roll < 0.8) return setMobileEnabled(tree, next() < 0.5);
  if (roll < 0.84) return writeRequirements(tree, someId(), ['tom-select', 'google-fonts'].filter(() => next() < 0.5), next() < 0.5 ? ['google-fonts'] : []);
  if (roll < 0.9) {
    const parent = pick(containers);
    const source = someId();
    if (elementDepth(tree, parent) + subtreeHeight(tree, source) > MAX_NESTING_DEPTH) return tree;
    return cloneSubtreeInto(tree, tree, source, parent)?.tree ?? tree;
  }
  // Content the panels write: props, parameters, regions and scopes, through the tree's own element writer.
  const element = tree.elements[someId()];
  const props = { ...(element.props as Record<string, unknown>) };
  const key = pick(['content', 'label', 'src', 'alt', 'href', 'targetPageId', 'name', 'items', 'ordered', 'successUrl', 'action', 'poster']);
  props[key] = key === 'items' ? [pick(TEXTS), pick(TEXTS)] : key === 'ordered' ? next() < 0.5 : key === 'targetPageId' ? pick(['', 'about', 'widget', 'gone']) : pick(TEXTS);
  const changed = { ...element, props, params: { ...element.params, tone: pick(TEXTS), count: pick([2, '5', 'x', true]) }, region: next() < 0.3 ? pick(['main', 'side', 'nowhere']) : element.region, scope: next() < 0.2 ? ['padding', 'color'] : element.scope };
  if (element.type === 'form' && next() < 0.5) {
    Object.assign(changed, { schema: [{ name: 'email', type: pick(['email', 'hidden', 'checkbox', 'select']), required: next() < 0.5, options: ['a', 'b'] }] });
  }
  return withElements(tree, [changed as never]);
}

const validator = new HtmlValidate({ extends: ['html-validate:recommended'], rules: { 'doctype-style': 'off' } });

async function validationMessages(doc: string): Promise<string[]> {
  const report = await validator.validateString(doc);
  return report.results.flatMap((result) => result.messages.map((message) => `${message.ruleId} at line ${message.line}: ${message.message}`));
}

// Seeds that once failed are kept by name.
const NAMED_SEEDS: number[] = [];

describe('seeded random edits', () => {
  it.each([...NAMED_SEEDS, ...Array.from({ length: 25 }, (_, i) => 4000 + i * 104729)])('seed %i compiles every step to a sound document', (seed) => {
    const next = seededRandom(seed);
    let tree = homeTree();
    for (let step = 0; step < 60; step += 1) {
      tree = randomEdit(tree, next);
      const label = `seed ${seed} step ${step}`;
      const pageId = PAGES[Math.floor(next() * PAGES.length)].id;
      const options = siteOptions(pageId, { snippets: RANDOM_REGISTRY, mobileCompile: next() < 0.3, mobileOverride: next() < 0.2 });
      let result: CompileResult | null = null;
      expect(() => (result = compile(tree, options)), label).not.toThrow();
      const compiled = result as unknown as CompileResult;
      const doc = exportDocument(compiled, pageId);
      expect(tagBalanceIssue(doc), label).toBeNull();
      expect(elementIdIssue(tree, compiled.html), label).toBeNull();
      expect(compiled.css.endsWith('\n'), label).toBe(true);
      expect(compiled.css.split('{').length, `${label}: braces`).toBe(compiled.css.split('}').length);
      // Compiling the edited tree equals compiling the same document read back from its file.
      expect(artefacts(compile(JSON.parse(JSON.stringify(tree)), options)), label).toEqual(artefacts(compiled));
    }
  }, 30_000);

  it('ends in documents the HTML validator accepts', async () => {
    for (const seed of [11, 12, 13]) {
      const next = seededRandom(seed);
      let tree = homeTree();
      for (let step = 0; step < 40; step += 1) tree = randomEdit(tree, next);
      const result = compile(tree, siteOptions('widget', { snippets: RANDOM_REGISTRY }));
      const all = await validationMessages(exportDocument(result, 'widget'));
      const messages = all.filter(
        // Structure is the compiler's; these rules judge what the random user built: landmarks nested or
        // repeated, an image without a source, a form without a submit button, and a copied form whose
        // fields share their ids with the original's.
        (message) =>
          !/^(unique-landmark|no-multiple-main|element-permitted-content|wcag\/h32|no-dup-id at line \d+: Duplicate ID "mx-f-|attribute-allowed-values at line \d+: Attribute "src" has invalid value "")/.test(message),
      );
      expect(messages, `seed ${seed}`).toEqual([]);
    }
  }, 30_000);
});

describe('compiled documents pass the HTML validator', () => {
  it.each([
    ['home', 'inline'],
    ['widget', 'inline'],
    ['products', 'linked'],
  ] as const)('page %s (%s)', async (pageId, layout) => {
    const result = compile(richTree(), siteOptions(pageId));
    expect(await validationMessages(exportDocument(result, pageId, layout))).toEqual([]);
  });

  it('a page of forms, regions and anchored elements', async () => {
    const tree = pageTree(
      node('D-1', 'div', { children: ['D-1-FORM-1', 'D-1-S-1', 'D-1-D-1', 'D-1-LIST-1', 'D-1-VID-1', 'D-1-DIV-1'] as never }),
      node('D-1-FORM-1', 'form', {
        props: { action: '/contact', method: 'post' },
        schema: [
          { name: 'name', type: 'text', required: true },
          { name: 'agree', type: 'checkbox', required: true, label: 'I agree' },
          { name: 'size', type: 'select', required: false, options: ['S', 'M'] },
          { name: 'note', type: 'textarea', required: false },
        ],
        children: ['D-1-FORM-1-B-1'] as never,
      }),
      node('D-1-FORM-1-B-1', 'button', { props: { label: 'Send', buttonType: 'submit' } }),
      snippetNode('D-1-S-1', 'box', { children: ['D-1-S-1-T-1'] as never }),
      node('D-1-S-1-T-1', 'text', { region: 'side', props: { content: 'Side' } }),
      node('D-1-D-1', 'div', { kind: 'anchored', anchor: { strategy: 'hidden', left: 0, top: 0, width: 100, height: 100 } }),
      node('D-1-LIST-1', 'list', { props: { items: ['x'] } }),
      node('D-1-VID-1', 'video', { props: { src: 'assets/videos/intro.mp4', poster: 'assets/images/poster.jpg' } }),
      node('D-1-DIV-1', 'divider'),
    );
    const result = compile(tree, siteOptions('products', { snippets: RANDOM_REGISTRY }));
    expect(await validationMessages(exportDocument(result, 'products'))).toEqual([]);
    expect(result.html).toContain('src="../assets/videos/intro.mp4" poster="../assets/images/poster.jpg" controls');
  });
});

