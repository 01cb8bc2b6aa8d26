import { describe, expect, it } from 'vitest';

import { TRIGGER_EVENTS } from '../bindings/types';
import { cloneSubtreeInto } from '../ir/clone';
import { convertKind, setAnchor } from '../ir/convert';
import { setLayout, setMobileEnabled, setStateStyle, setStyle } from '../ir/edit';
import { ELEMENT_TYPES, type ElementId } from '../ir/ids';
import { createElement, withElements } from '../ir/insert';
import { moveElement } from '../ir/move';
import { placeSnippetIn, tryRemoveIn } from '../ir/place';
import { writeRequirements } from '../ir/requirements';
import { writeTree } from '../ir/treeDoor';
import { seededRandom, snippetRecord, withBinding } from '../ir/testSupport';
import type { ElementTree } from '../ir/types';
import { elementDepth, isContainer, MAX_NESTING_DEPTH, subtreeHeight } from '../ir/walk';
import { compile } from './compile';
import { documentIssues, elementIdIssue, shuffledKeys, tagBalanceIssue } from './testChecks';
import {
  BOX,
  exportDocument,
  FONT_FACES,
  formsTree,
  MOBILE_OPTIONS,
  mobileAnchoredTree,
  richTree,
  siteOptions,
} from './testFixtures';
import { homeTree, MANIFEST, node, PAGES, pageTree, REGISTRY, snippetNode } from './testSite';
import type { CompileResult } from './types';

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
    const result = compile(mobileAnchoredTree(), MOBILE_OPTIONS);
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

  it.each([1, 2, 3, 4, 5])(
    'gives the same bytes when every object holds its keys in another order (shuffle %i)',
    (seed) => {
      const next = seededRandom(seed);
      const reference = compile(richTree(), siteOptions('products'));
      const shuffled = compile(shuffledKeys(writeTree(richTree()), next), {
        ...shuffledKeys(siteOptions('products'), next),
        now: () => 0,
      });
      expect(artefacts(shuffled)).toEqual(artefacts(reference));
    },
  );

  it('references the pinned library files in catalogue order, whatever the placement order', () => {
    const charts = snippetRecord('chart-card', { dependencies: ['chart.js', 'unknown-lib'] });
    const picker = snippetRecord('picker', { dependencies: ['tom-select'] });
    const tree = (first: string, second: string) =>
      pageTree(
        node('D-1', 'div', { children: ['D-1-S-1', 'D-1-S-2'] as never }),
        snippetNode('D-1-S-1', first),
        snippetNode('D-1-S-2', second),
      );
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
    const mapped = {
      'assets/images/hero.png': 'data:image/png;base64,AAA',
      'assets/images/bg.png': 'data:image/png;base64,BBB',
      'assets/images/card.png': 'data:image/png;base64,CCC',
    };
    const result = compile(
      richTree(),
      siteOptions('widget', {
        siteAssets: {
          fontFaces: [{ ...FONT_FACES[0], src: "url('http://mxfont.localhost/fonts/Inter-Regular.woff2')" }],
          projectAssetSrcs: mapped,
        },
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

const FRAGILE = snippetRecord('fragile', {
  code_blocks: {
    html_code: '<a href="{{missing}}">x</a>',
    css_code: 'url({{also}})',
    javascript_code: null,
    php_code: null,
    sql_code: null,
  },
});
const RANDOM_REGISTRY = { ...REGISTRY, [MANIFEST.id]: MANIFEST, box: BOX, fragile: FRAGILE };
const STYLE_VALUES: Array<string | number | null> = [
  'red',
  '12px',
  4,
  'var(--mx-brand)',
  'var(--mx-nope)',
  'url(assets/images/x.png)',
  'a;b{c}',
  '</style>',
  null,
];
const STYLE_NAMES = [
  'color',
  'padding',
  'font-family',
  '--ui-x',
  '--mx-inh-gap',
  'bad name',
  'background-image',
  'width',
];
const TEXTS = [
  'Hello',
  'a & b',
  '<script>alert(1)</script>',
  'javascript:alert(1)',
  'line\nbreak',
  'assets/images/y.png',
  '',
];

function randomEdit(tree: ElementTree, next: () => number): ElementTree {
  const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)];
  const ids = tree.elements.keys() as ElementId[];
  const someId = () => pick(ids);
  const containers = ids.filter((id) => isContainer(tree.elements.get(id)!.type));
  const roll = next();
  if (roll < 0.25) return createElement(tree, pick(containers), pick(ELEMENT_TYPES)).tree;
  if (roll < 0.35)
    return placeSnippetIn(tree, {
      snippet: pick(Object.values(RANDOM_REGISTRY)),
      parentId: pick(containers),
      registry: RANDOM_REGISTRY,
    }).tree;
  if (roll < 0.45) return moveElement(tree, someId(), pick(containers));
  if (roll < 0.52) return tryRemoveIn(tree, someId()).tree;
  if (roll < 0.62) return setStyle(tree, someId(), { [pick(STYLE_NAMES)]: pick(STYLE_VALUES) });
  if (roll < 0.67)
    return setStateStyle(tree, someId(), pick(['hover', 'active'] as const), {
      [pick(STYLE_NAMES)]: pick(STYLE_VALUES),
    });
  if (roll < 0.72) return convertKind(tree, someId(), pick(['flow', 'anchored'] as const));
  if (roll < 0.75)
    return setAnchor(tree, someId(), {
      strategy: pick(['reflow', 'scale', 'fixed', 'hidden'] as const),
      left: pick([10, '2vw']),
      top: 0,
      width: '30vw',
      height: pick([40, '10%']),
    });
  if (roll < 0.78)
    return setLayout(tree, pick(containers), {
      mode: pick(['stack', 'row', 'grid'] as const),
      columns: pick([1, 3, 12]),
    });
  if (roll < 0.8) return setMobileEnabled(tree, next() < 0.5);
  if (roll < 0.84)
    return writeRequirements(
      tree,
      someId(),
      ['tom-select', 'google-fonts'].filter(() => next() < 0.5),
      next() < 0.5 ? ['google-fonts'] : [],
    );
  if (roll < 0.87)
    return withBinding(
      tree,
      someId(),
      pick(TRIGGER_EVENTS),
      ids.filter(() => next() < 0.1),
    );
  if (roll < 0.92) {
    const parent = pick(containers);
    const source = someId();
    if (elementDepth(tree, parent) + subtreeHeight(tree, source) > MAX_NESTING_DEPTH) return tree;
    return cloneSubtreeInto(tree, tree, source, parent)?.tree ?? tree;
  }
  // Content the panels write: props, parameters, regions and scopes, through the tree's own element writer.
  const element = tree.elements.get(someId())!;
  const props = { ...(element.props as Record<string, unknown>) };
  const key = pick([
    'content',
    'label',
    'src',
    'alt',
    'href',
    'targetPageId',
    'name',
    'items',
    'ordered',
    'successUrl',
    'action',
    'poster',
  ]);
  props[key] =
    key === 'items'
      ? [pick(TEXTS), pick(TEXTS)]
      : key === 'ordered'
        ? next() < 0.5
        : key === 'targetPageId'
          ? pick(['', 'about', 'widget', 'gone'])
          : pick(TEXTS);
  const changed = {
    ...element,
    props,
    params: { ...element.params, tone: pick(TEXTS), count: pick([2, '5', 'x', true]) },
    region: next() < 0.3 ? pick(['main', 'side', 'nowhere']) : element.region,
    scope: next() < 0.2 ? ['padding', 'color'] : element.scope,
  };
  if (element.type === 'form' && next() < 0.5) {
    Object.assign(changed, {
      schema: [
        {
          name: 'email',
          type: pick(['email', 'hidden', 'checkbox', 'select']),
          required: next() < 0.5,
          options: ['a', 'b'],
        },
      ],
    });
  }
  return withElements(tree, [changed as never]);
}

// Seeds that once failed are kept by name: 946561 and 1260748 gave a template error that listed an
// element's own parameter names in the order its file stored them.
const NAMED_SEEDS: number[] = [946561, 1260748];
const SEEDS = [...new Set([...NAMED_SEEDS, ...Array.from({ length: 25 }, (_, i) => 4000 + i * 104729)])];

describe('seeded random edits', () => {
  it.each(SEEDS)(
    'seed %i compiles every step to a sound document',
    (seed) => {
      const next = seededRandom(seed);
      // Shuffles draw from their own generator, so a seed names the same edit sequence whatever they consume.
      const shuffle = seededRandom(seed ^ 0x5bd1e995);
      let tree = homeTree();
      for (let step = 0; step < 60; step += 1) {
        tree = randomEdit(tree, next);
        const label = `seed ${seed} step ${step}`;
        const pageId = PAGES[Math.floor(next() * PAGES.length)].id;
        const options = siteOptions(pageId, {
          snippets: RANDOM_REGISTRY,
          mobileCompile: next() < 0.3,
          mobileOverride: next() < 0.2,
        });
        let result: CompileResult | null = null;
        expect(() => (result = compile(tree, options)), label).not.toThrow();
        const compiled = result as unknown as CompileResult;
        const doc = exportDocument(compiled, pageId);
        expect(tagBalanceIssue(doc), label).toBeNull();
        expect(elementIdIssue(tree, compiled.html), label).toBeNull();
        expect(compiled.css.endsWith('\n'), label).toBe(true);
        expect(compiled.css.split('{').length, `${label}: braces`).toBe(compiled.css.split('}').length);
        // The edited tree compiles to the same bytes as the same document read back from its file, with every
        // object's keys in another order, compiled from scratch.
        const fromFile = shuffledKeys(JSON.parse(JSON.stringify(tree)) as ElementTree, shuffle);
        const scratch = compile(fromFile, { ...shuffledKeys(options, shuffle), now: () => 0 });
        expect(artefacts(scratch), label).toEqual(artefacts(compiled));
        expect(scratch.warnings, label).toEqual(compiled.warnings);
        expect(exportDocument(scratch, pageId), label).toBe(doc);
      }
    },
    120_000,
  );

  it('ends in documents the HTML validator accepts, with unique ids', async () => {
    for (const seed of [11, 12, 13]) {
      const next = seededRandom(seed);
      let tree = homeTree();
      for (let step = 1; step <= 40; step += 1) {
        tree = randomEdit(tree, next);
        if (step % 20 !== 0) continue;
        const result = compile(tree, siteOptions('widget', { snippets: RANDOM_REGISTRY }));
        const all = await documentIssues(exportDocument(result, 'widget'));
        const issues = all.filter(
          // Structure is the compiler's; these rules judge what the random user built: landmarks nested or
          // repeated, an image without a source, a form without a submit button.
          (issue) =>
            !/^(unique-landmark|no-multiple-main|element-permitted-content|wcag\/h32|attribute-allowed-values at line \d+: Attribute "src" has invalid value "")/.test(
              issue,
            ),
        );
        expect(issues, `seed ${seed} step ${step}`).toEqual([]);
      }
    }
  }, 120_000);
});

describe('compiled documents', () => {
  // The validator's verdict on every fixture, this one included, is in fixtures.test.ts.
  it('a page of forms and media reaches its video and poster from a routed page', () => {
    const result = compile(formsTree(), siteOptions('products', { snippets: RANDOM_REGISTRY }));
    expect(result.html).toContain('src="../assets/videos/intro.mp4" poster="../assets/images/poster.jpg" controls');
  });
});
