import { describe, expect, it } from 'vitest';

import type { SnippetV2 } from '../corpus/snippetRecord';
import { parameter, snippetRecord } from '../ir/testSupport';
import { writeTree } from '../ir/treeDoor';
import type { ElementTree } from '../ir/types';
import { compile } from './compile';
import { forgetCompiles } from './recompile';
import { createEmitContext } from './context';
import { instanceClassFor, planSnippetCss, prefixStylesheet, splitImports } from './snippetCss';
import {
  consentGateFor,
  findSnippet,
  orderSnippetsForJs,
  placedSnippets,
  renderSnippetElement,
  templateParameters,
} from './snippets';
import { node, PAGES, pageTree, snippetNode, token } from './testSite';
import type { CompileOptions, CompileResult } from './types';

function contextFor(tree: ElementTree, options: CompileOptions) {
  return createEmitContext(tree, options);
}

function codes(context: { warnings: Array<{ code: string; message: string }> }) {
  return context.warnings.map((warning) => `${warning.code}: ${warning.message}`);
}

const record = (id: string, overrides: Partial<SnippetV2> = {}) => snippetRecord(id, overrides);

describe('placeholder values', () => {
  const card = record('card', {
    parameters: [
      parameter('title', 'Default title', { mobile_override: 'Short' }),
      parameter('size', Number.NaN, { type: 'number' }),
      parameter('tone', 'light', { mobile_override: 'dark' }),
      parameter('picture', 'assets/images/a.png', { type: 'asset' }),
      parameter('link', 'assets/notes.txt', { type: 'url' }),
    ],
  });
  const tree = pageTree(
    node('D-1', 'div', { children: ['D-1-S-1'] as never }),
    snippetNode('D-1-S-1', 'card', {
      params: { title: 'Own title', items: [1, 2], colour: 'var(--mx-missing)', tone: 'warm' },
      mobile: { style: {}, maxWidth: 768, params: { title: null, tone: 'night' } },
    }),
  );
  const element = tree.elements.get('D-1-S-1')!;
  const theme = { tokens: [token('brand', 'color', '#000')] };

  it('lays the element values over the usable defaults and warns about what cannot be a value', () => {
    const context = contextFor(tree, { snippets: { card }, theme });
    expect(templateParameters(context, element, card)).toEqual({
      title: 'Own title',
      tone: 'warm',
      picture: 'assets/images/a.png',
      link: 'assets/notes.txt',
      colour: 'var(--mx-missing)',
    });
    // The record's parameters first, then the element's other values by code point, whatever order the
    // element stores its keys in.
    const expected = [
      'unresolved-token-ref: D-1-S-1 sets the parameter colour to var(--mx-missing), which references the token missing (var(--mx-missing)), which the supplied theme does not define.',
      'unsupported-parameter: Parameter items on D-1-S-1 is a object, which a placeholder cannot hold.',
    ];
    expect(codes(context)).toEqual(expected);
    const reversed = { ...element, params: Object.fromEntries(Object.entries(element.params).reverse()) };
    const again = contextFor(tree, { snippets: { card }, theme });
    expect(Object.keys(templateParameters(again, reversed, card))).toEqual([
      'title',
      'tone',
      'picture',
      'link',
      'colour',
    ]);
    expect(codes(again)).toEqual(expected);
  });

  it('takes mobile values only in a mobile compile; a null mobile value falls back to the record override', () => {
    const context = contextFor(tree, { snippets: { card }, mobileCompile: true });
    const values = templateParameters(context, element, card);
    expect(values.title).toBe('Short');
    expect(values.tone).toBe('night');
  });

  it('reaches a project asset parameter from a routed page, or through the mapped source', () => {
    const routed = contextFor(tree, { snippets: { card }, pages: PAGES, currentPageId: 'widget' });
    expect(templateParameters(routed, element, card).picture).toBe('../../assets/images/a.png');
    // Only asset parameters are paths to project files.
    expect(templateParameters(routed, element, card).link).toBe('assets/notes.txt');
    const preview = contextFor(tree, {
      snippets: { card },
      siteAssets: { projectAssetSrcs: { 'assets/images/a.png': 'data:image/png;base64,AAAA' } },
    });
    expect(templateParameters(preview, element, card).picture).toBe('data:image/png;base64,AAAA');
  });

  it('never substitutes a default that is not a finite number: the placeholder fails and is reported', () => {
    const sized = record('sized', {
      parameters: [parameter('size', Number.POSITIVE_INFINITY, { type: 'number' })],
      code_blocks: {
        html_code: '<b>{{size}}</b>',
        css_code: null,
        javascript_code: null,
        php_code: null,
        sql_code: null,
      },
    });
    const page = pageTree(node('D-1', 'div', { children: ['D-1-S-1'] as never }), snippetNode('D-1-S-1', 'sized'));
    const result = compile(page, { snippets: { sized } });
    expect(result.html).not.toContain('Infinity');
    expect(result.warnings.map((warning) => warning.message)).toEqual([
      "sized: Unknown placeholder {{size}}: no value supplied for 'size'. Available: id, class, children",
    ]);
  });
});

describe('markup with children', () => {
  const tree = pageTree(node('D-1', 'div', { children: ['D-1-S-1'] as never }), snippetNode('D-1-S-1', 'x'));
  const element = tree.elements.get('D-1-S-1')!;
  const withSource = (html: string | null) =>
    record('x', {
      code_blocks: { html_code: html, css_code: null, javascript_code: null, php_code: null, sql_code: null },
    });

  it.each([
    ['placeholder inside', '<div class="box">{{children}}</div>', '<p>kid</p>', '<div class="box"><p>kid</p></div>'],
    ['no placeholder: children follow', '<div class="box"></div>', '<p>kid</p>', '<div class="box"></div>\n<p>kid</p>'],
    ['empty rendering: children alone', null, '<p>kid</p>', '<p>kid</p>'],
    ['no children', '<div class="box">{{children}}</div>', '', '<div class="box"></div>'],
    [
      'spaced placeholder still holds the children after the markup',
      '<div>{{ children }}</div>',
      '<p>kid</p>',
      '<div><p>kid</p></div>\n<p>kid</p>',
    ],
  ])('%s', (_label, html, children, expected) => {
    const context = contextFor(tree, { snippets: { x: withSource(html) } });
    expect(renderSnippetElement(context, element, withSource(html), children, {})).toBe(expected);
  });
});

describe('placed records and script order', () => {
  const hooks = (...names: string[]) => names.map((name) => ({ name, weight: 1 }));
  const registry = {
    zeta: record('zeta', { hooks: hooks('dom.event') }),
    alpha: record('alpha', { hooks: hooks('net.fetch', 'inject.head') }),
    a1: record('a1', { hooks: hooks('dom.event') }),
    aa: record('aa', { hooks: hooks('dom.event') }),
    odd: record('odd', { hooks: hooks('css.grid', 'made.up') }),
  };
  const tree = pageTree(
    node('D-1', 'div', {
      children: ['D-1-S-1', 'D-1-S-2', 'D-1-S-3', 'D-1-S-4', 'D-1-S-5', 'D-1-S-6', 'D-1-S-7'] as never,
    }),
    snippetNode('D-1-S-1', 'odd'),
    snippetNode('D-1-S-2', 'zeta'),
    snippetNode('D-1-S-3', 'aa'),
    snippetNode('D-1-S-4', 'zeta'),
    snippetNode('D-1-S-5', 'gone'),
    snippetNode('D-1-S-6', 'a1'),
    snippetNode('D-1-S-7', 'alpha'),
  );

  it('keeps the first placement of each record and orders scripts by hook weight, then id by code point', () => {
    const context = contextFor(tree, { snippets: registry });
    const placed = placedSnippets(tree, context);
    expect(placed.map((entry) => `${entry.snippet.id}@${entry.element.id}`)).toEqual([
      'odd@D-1-S-1',
      'zeta@D-1-S-2',
      'aa@D-1-S-3',
      'a1@D-1-S-6',
      'alpha@D-1-S-7',
    ]);
    expect(orderSnippetsForJs(context, placed).map((entry) => entry.snippet.id)).toEqual([
      'alpha',
      'a1',
      'aa',
      'zeta',
      'odd',
    ]);
    expect(codes(context)).toEqual([
      'snippet-unresolved: Snippet gone is not in the supplied library, so nothing was emitted for it.',
      'unknown-hook: odd declares css.grid.',
      'unknown-hook: odd declares made.up.',
    ]);
    // Asking again raises nothing new.
    orderSnippetsForJs(context, placed);
    findSnippet(context, tree.elements.get('D-1-S-5')!);
    expect(context.warnings).toHaveLength(3);
  });

  it('tells the consent gate of a record', () => {
    expect(consentGateFor(record('plain'))).toEqual({ kind: 'plain' });
    expect(consentGateFor(record('runtime', { consent: { category: 'necessary', requiresReload: false } }))).toEqual({
      kind: 'runtime',
    });
    expect(consentGateFor(record('stats', { consent: { category: 'analytics', requiresReload: true } }))).toEqual({
      kind: 'gated',
      consent: { category: 'analytics', requiresReload: true },
    });
  });
});

describe('snippet stylesheet scoping', () => {
  const themed = record('badge', {
    parameters: [parameter('colour', 'red')],
    code_blocks: {
      html_code: '<span class="badge">{{children}}</span>',
      css_code:
        '@keyframes pulse { from { opacity: 0 } to { opacity: 1 } }\n@keyframes own { to { color: {{colour}} } }\n.badge { color: {{colour}}; animation: pulse 1s, own 2s; }\n.el-{{id}}:hover { outline: 1px solid {{colour}}; }\n@media (max-width: 600px) { .badge, :is(.a, .b) > i { font-size: 12px; } }\nbody .badge[data-x="a,b"] { content: "}"; } /* } */',
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
  });
  const placements = (...colours: string[]) =>
    pageTree(
      node('D-1', 'div', { children: colours.map((_, index) => `D-1-S-${index + 1}`) as never }),
      ...colours.map((colour, index) => snippetNode(`D-1-S-${index + 1}`, 'badge', { params: { colour } })),
    );

  it('keeps one shared block and stamps no class when every placement agrees', () => {
    // Without {{id}} in its stylesheet, equal parameters render equal CSS.
    const plainCss = (themed.code_blocks.css_code as string).replace('.el-{{id}}:hover', '.badge:hover');
    const badge = { ...themed, code_blocks: { ...themed.code_blocks, css_code: plainCss } };
    const plan = planSnippetCss(
      placements('red', 'red', 'red'),
      contextFor(placements('red'), { snippets: { badge } }),
    );
    expect(plan.shared).toHaveLength(1);
    expect(plan.scoped).toEqual([]);
    expect(plan.instanceClasses.size).toBe(0);
    const once = compile(placements('red'), { snippets: { badge } }).css;
    const thrice = compile(placements('red', 'red', 'red'), { snippets: { badge } }).css;
    const tail = (css: string) => css.slice(css.indexOf('@keyframes pulse'));
    expect(tail(thrice)).toBe(tail(once));
    expect(compile(placements('red', 'red', 'red'), { snippets: { badge } }).html).not.toContain('mxx-');
  });

  it('scopes a diverging placement to its instance class', () => {
    const tree = placements('red', 'blue');
    const plan = planSnippetCss(tree, contextFor(tree, { snippets: { badge: themed } }));
    expect(plan.instanceClasses.get('D-1-S-2')).toBe('mxx-D-1-S-2');
    expect(plan.scoped).toHaveLength(1);
    expect(plan.scoped[0].css).toBe(
      [
        '@keyframes pulse-D-1-S-2 { from { opacity: 0 } to { opacity: 1 } }',
        '@keyframes own-D-1-S-2 { to { color: blue } }',
        '.mxx-D-1-S-2 .badge { color: blue; animation: pulse-D-1-S-2 1s, own-D-1-S-2 2s; }',
        '.mxx-D-1-S-2.el-D-1-S-2:hover { outline: 1px solid blue; }',
        '@media (max-width: 600px) { .mxx-D-1-S-2 .badge, .mxx-D-1-S-2 :is(.a, .b) > i { font-size: 12px; } }',
        'body .badge[data-x="a,b"] { content: "}"; } /* } */',
      ].join('\n'),
    );
    const html = compile(tree, { snippets: { badge: themed } }).html;
    expect(html).toContain('class="el-D-1-S-2 mxx-D-1-S-2"');
    expect(html).toContain('class="el-D-1-S-1" data-el-id="D-1-S-1"');
  });

  it('renames only the keyframes both blocks define', () => {
    const only = record('only', {
      parameters: [parameter('c', 'red')],
      code_blocks: {
        html_code: null,
        css_code: '.a { color: {{c}}; animation-name: spin; }\n@keyframes {{c}}-fade { to { opacity: 0 } }',
        javascript_code: null,
        php_code: null,
        sql_code: null,
      },
    });
    const tree = pageTree(
      node('D-1', 'div', { children: ['D-1-S-1', 'D-1-S-2'] as never }),
      snippetNode('D-1-S-1', 'only'),
      snippetNode('D-1-S-2', 'only', { params: { c: 'blue' } }),
    );
    const plan = planSnippetCss(tree, contextFor(tree, { snippets: { only } }));
    expect(plan.scoped[0].css).toBe(
      '.mxx-D-1-S-2 .a { color: blue; animation-name: spin; }\n@keyframes blue-fade { to { opacity: 0 } }',
    );
  });

  it.each([
    ['page-level selectors stay', 'html, body > main, :root:hover { x: 1 }', 'html, body > main, :root:hover { x: 1 }'],
    [
      'a functional pseudo-class with a comma is one selector',
      '.a, :where(.b, .c) d { x: 1 }',
      '.k .a, .k :where(.b, .c) d { x: 1 }',
    ],
    ['a quoted comma does not split', '[title="a, b"] { x: 1 }', '.k [title="a, b"] { x: 1 }'],
    [
      'a brace in a comment or string does not end a rule',
      '/* { */ .a { content: "}" } .b { x: 1 }',
      '/* { */ .k .a { content: "}" } .k .b { x: 1 }',
    ],
    ['an unclosed rule is scoped and closed', '.a { x: 1 } .b { y: 2', '.k .a { x: 1 } .k .b { y: 2}'],
    [
      '@supports is prefixed inside, @font-face kept',
      '@supports (display: grid) { .a { x: 1 } } @font-face { font-family: X; }',
      '@supports (display: grid) { .k .a { x: 1 } } @font-face { font-family: X; }',
    ],
    [
      'statements before a rule are not its selector',
      '@import url(x.css); .a { x: 1 }',
      '@import url(x.css); .k .a { x: 1 }',
    ],
    ['no rule at all', 'color: red;', 'color: red;'],
  ])('%s', (_label, css, expected) => {
    expect(prefixStylesheet(css, 'k', 'S-9')).toBe(expected);
  });

  it('writes instance classes with unusual characters as "_"', () => {
    expect(instanceClassFor('D-1.S:2')).toBe('mxx-D-1_S_2');
  });

  it('lifts top-level imports and writes them before the preamble', () => {
    expect(
      splitImports('@import url("a;b.css");\n@media print { @import "x"; }\n@IMPORT "c.css"\n.a { x: 1 }'),
    ).toEqual({
      imports: ['@import url("a;b.css");', '@IMPORT "c.css"\n.a { x: 1 }'],
      rest: '@media print { @import "x"; }',
    });
    const font = record('font', {
      code_blocks: {
        html_code: null,
        css_code: "@import url('https://fonts.example/x.css');\n.t { font-family: X; }",
        javascript_code: null,
        php_code: null,
        sql_code: null,
      },
    });
    const css = compile(
      pageTree(node('D-1', 'div', { children: ['D-1-S-1'] as never }), snippetNode('D-1-S-1', 'font')),
      { snippets: { font } },
    ).css;
    expect(css.startsWith("@import url('https://fonts.example/x.css');\n\n/* Generated from the element tree.")).toBe(
      true,
    );
    expect(css.endsWith('.t { font-family: X; }\n')).toBe(true);
  });
});

describe('renderings kept across placements and compiles', () => {
  // Childless placements read an earlier placement's rendering when it took the same inputs. Each state is
  // compiled with the renderings the states before it left, and again after they are forgotten: the two answer
  // the same bytes and warnings in the same order.
  const named = record('named', {
    parameters: [parameter('title', 'Hello'), parameter('picture', 'assets/images/a.png', { type: 'asset' })],
    regions: [{ name: 'extra', empty: 'demo', demo: '<i>demo</i>' }] as never,
    code_blocks: {
      html_code: '<h2 id="h-{{id}}" class="{{class}}">{{title}}</h2>\n  <img src="{{picture}}">\n{{region:extra}}',
      css_code: '.n { content: "{{title}}"; }',
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
  });
  const plain = record('plain', {
    parameters: [
      parameter('tone', 'red', { mobile_override: 'blue' }),
      parameter('picture', 'assets/images/b.png', { type: 'asset' }),
    ],
    code_blocks: {
      html_code: '<p style="color: {{tone}}">\n  <img src="{{picture}}">\n</p>',
      css_code: '.p { color: {{tone}}; background: url("{{picture}}"); }',
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
  });
  const broken = record('broken', {
    parameters: [parameter('title', 'x')],
    code_blocks: {
      html_code: '<p>{{missing}}</p>',
      css_code: '.b { width: {{title}}; } {{region:none}}',
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
  });
  const placements = (params: Array<[string, Record<string, string | number | boolean>]>) =>
    pageTree(
      node('D-1', 'div', { children: params.map((_, at) => `D-1-S-${at + 1}`) as never }),
      ...params.map(([snippetId, own], at) =>
        snippetNode(`D-1-S-${at + 1}`, snippetId, {
          params: own,
          mobile: { style: {}, maxWidth: 768, params: { tone: 'green' } } as never,
        }),
      ),
    );
  const every = placements([
    ['named', {}],
    ['plain', {}],
    ['broken', {}],
    ['named', {}],
    ['plain', {}],
    ['broken', {}],
    ['plain', { tone: 'var(--mx-missing)' }],
  ]);
  const snippets = { named, plain, broken };
  const states: Array<[string, ElementTree, CompileOptions]> = [
    ['every record placed twice, one with its own values', every, { snippets }],
    [
      'a value changed, another the same as before',
      placements([
        ['plain', { tone: 'var(--mx-missing)' }],
        ['named', { title: 'Other' }],
        ['plain', { tone: 'red' }],
        ['named', {}],
        ['broken', { title: 'y' }],
      ]),
      { snippets },
    ],
    ['another indent', every, { snippets, indent: '\t' }],
    ['a mobile compile', every, { snippets, mobileCompile: true }],
    [
      'a routed page, whose assets are reached from further up',
      every,
      { snippets, pages: PAGES, currentPageId: 'about' },
    ],
    [
      'assets through their mapped sources',
      every,
      { snippets, siteAssets: { projectAssetSrcs: { 'assets/images/a.png': 'blob:a' } } },
    ],
    [
      'a record replaced by another of the same id',
      every,
      {
        snippets: {
          ...snippets,
          plain: { ...plain, code_blocks: { ...plain.code_blocks, html_code: '<b>{{tone}}</b>' } },
        },
      },
    ],
    ['the record as first placed', every, { snippets }],
  ];
  const saved = (tree: ElementTree) => JSON.parse(JSON.stringify(writeTree(tree))) as ElementTree;
  const bytes = (result: CompileResult) => JSON.stringify({ ...result, durationMs: 0 });

  it('answers each state as a compile with nothing kept does', () => {
    forgetCompiles();
    for (const [label, tree, options] of states) {
      const kept = compile(tree, options);
      const fromRecord = compile(saved(tree), options);
      forgetCompiles();
      const fresh = compile(saved(tree), options);
      expect(bytes(kept), label).toBe(bytes(fresh));
      expect(bytes(fromRecord), label).toBe(bytes(fresh));
    }
    const warned = compile(every, { snippets }).warnings.filter(
      (warning) => warning.code === 'snippet-template-failed',
    );
    expect(warned.map((warning) => warning.elementId)).toEqual(['D-1-S-3', 'D-1-S-6', 'D-1-S-3', 'D-1-S-6']);
    forgetCompiles();
  });
});
