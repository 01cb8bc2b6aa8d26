import { describe, expect, it } from 'vitest';

import { cleanCssValue } from '../corpus/templateEscaping';
import { seededRandom } from '../ir/testSupport';
import type { Element, ElementTree } from '../ir/types';
import { compile } from './compile';
import { endOfStringOrComment } from './cssScan';
import { containerDeclarations, cssValue, mergeDeclarations, scaleFactor } from './layout';
import { node, PAGES, pageTree, snippetNode, THEMES, token, TOKENS } from './testSite';
import type { CompileOptions } from './types';

function cssOf(tree: ElementTree, options: CompileOptions = {}) {
  const result = compile(tree, options);
  return {
    css: result.css,
    warnings: result.warnings.map(
      (warning) => `${warning.code} ${warning.elementId ?? 'document'}: ${warning.message}`,
    ),
  };
}

/** The rule block whose first line is exactly `head`. */
function block(css: string, head: string): string | undefined {
  return css
    .replace(/\n$/, '')
    .split('\n\n')
    .find((each) => each.split('\n')[0] === head);
}

const root = (spec: Parameters<typeof node>[2] = {}, ...children: Element[]) =>
  pageTree(
    node('D-1', 'div', {
      children: children.filter((child) => child.id.split('-').length === 4).map((child) => child.id) as never,
      ...spec,
    }),
    ...children,
  );

describe('the stylesheet', () => {
  it('gives an empty page the preamble and the root rule', () => {
    expect(cssOf(root()).css).toBe(
      [
        '/* Generated from the element tree. This file is rewritten on every compile. */',
        '*, *::before, *::after { box-sizing: border-box; }',
        'body { margin: 0; }',
        'a { color: inherit; font: inherit; }',
        '[hidden] { display: none !important; }',
        '.el-D-1 {\n  display: flex;\n  flex-direction: column;\n  align-items: stretch;\n  width: 100%;\n  min-height: 100vh;\n}',
      ].join('\n\n') + '\n',
    );
  });

  it('orders declarations by property name whatever order they were set in, and cleans each value', () => {
    const a = root({ style: { 'z-index': 2, color: 'red;}\n  .x{', margin: 'calc(1px +\n   2px) /* c */' } });
    const b = root({ style: { margin: 'calc(1px +\n   2px) /* c */', color: 'red;}\n  .x{', 'z-index': 2 } });
    expect(cssOf(a).css).toBe(cssOf(b).css);
    expect(block(cssOf(a).css, '.el-D-1 {')).toBe(
      '.el-D-1 {\n  display: flex;\n  flex-direction: column;\n  align-items: stretch;\n  width: 100%;\n  min-height: 100vh;\n  color: red .x;\n  margin: calc(1px + 2px);\n  z-index: 2;\n}',
    );
  });

  it.each([
    [{ mode: 'grid', columns: 3.7 }, ['display: grid', 'grid-template-columns: repeat(3, minmax(0, 1fr))']],
    [{ mode: 'grid', columns: 0 }, ['display: grid', 'grid-template-columns: repeat(2, minmax(0, 1fr))']],
    [{ mode: 'grid' }, ['display: grid', 'grid-template-columns: repeat(2, minmax(0, 1fr))']],
    [{ mode: 'row' }, ['flex-direction: row']],
    [{ mode: 'stack' }, ['flex-direction: column']],
  ])('lays out a container as %j', (layout, expected) => {
    expect(containerDeclarations({ layout: layout as never })).toEqual(expected);
  });

  it('writes a grid once, in the place of the flow display', () => {
    const css = cssOf(root({}, node('D-1-SEC-1', 'section', { layout: { mode: 'grid', columns: 3.7 } }))).css;
    expect(block(css, '.el-D-1-SEC-1 {')).toBe(
      '.el-D-1-SEC-1 {\n  display: grid;\n  flex-direction: column;\n  align-items: stretch;\n  grid-template-columns: repeat(3, minmax(0, 1fr));\n}',
    );
  });

  it('caps a recorded picture at its own width unless a size is declared', () => {
    const css = cssOf(
      root(
        {},
        node('D-1-IMG-1', 'image', { props: { 'natural-width': 640 } }),
        node('D-1-IMG-2', 'image', { props: { 'natural-width': 640 }, style: { height: '10rem' } }),
      ),
    ).css;
    expect(block(css, '.el-D-1-IMG-1 {')).toContain('  max-width: 100%;\n  width: 640px;\n}');
    expect(block(css, '.el-D-1-IMG-2 {')).not.toContain('640px');
  });

  it('writes state rules with :where() and only for states that yield a declaration', () => {
    const css = cssOf(
      root(
        {},
        node('D-1-B-1', 'button', {
          states: { hover: { '1bad': 'x' }, active: { color: 'blue' }, 'focus-visible': { outline: '2px solid' } },
        }),
      ),
    ).css;
    expect(block(css, '.el-D-1-B-1:where(:hover) {')).toBeUndefined();
    expect(css.indexOf('.el-D-1-B-1:where(:focus-visible) {\n  outline: 2px solid;\n}')).toBeLessThan(
      css.indexOf('.el-D-1-B-1:where(:active) {\n  color: blue;\n}'),
    );
  });

  it('warns about and skips names the page may not declare; token references it cannot check stay silent', () => {
    const tree = root({
      style: {
        '1bad': 'x',
        '--mx-inh-padding': '1px',
        '--ui-accent': 'red',
        '--mx-ghost': '1px',
        color: 'var(--mx-missing)',
        '--own': '3px',
      },
      states: { hover: { 'bad name': 'x' } },
    });
    const checked = cssOf(tree, { theme: { tokens: TOKENS } });
    // Names are read in code-point order, so custom properties come first.
    expect(checked.warnings).toEqual([
      'unknown-token-shadow D-1: D-1 declares --mx-ghost, which shadows the token ghost, which the supplied theme does not define.',
      'reserved-style-property D-1: D-1 declares --mx-inh-padding, which the publisher mechanism owns, so it was not emitted.',
      "chrome-style-property D-1: D-1 declares --ui-accent, which the application's own chrome owns, so it was not emitted. Give the site its own custom property outside the --ui- namespace.",
      'invalid-style-property D-1: D-1 declares 1bad, which is not a CSS property name.',
      'unresolved-token-ref D-1: D-1 references the token missing (var(--mx-missing)), which the supplied theme does not define.',
      'invalid-style-property D-1: D-1 declares bad name in its hover variant, which is not a CSS property name.',
    ]);
    expect(block(checked.css, '.el-D-1 {')).toContain(
      '  --mx-ghost: 1px;\n  --own: 3px;\n  color: var(--mx-missing);\n}',
    );
    expect(cssOf(tree, { theme: { tokens: [] } }).warnings.some((warning) => warning.includes('token'))).toBe(false);
  });
});

describe('published properties', () => {
  const tree = pageTree(
    node('D-1', 'div', { children: ['D-1-SEC-1'] as never }),
    node('D-1-SEC-1', 'section', {
      scope: ['padding', 'color', 'gap', 'flex-direction', 'made-up', '9x'],
      style: { padding: '2rem' },
      children: ['D-1-SEC-1-D-1', 'D-1-SEC-1-D-2', 'D-1-SEC-1-S-1'] as never,
    }),
    node('D-1-SEC-1-D-1', 'div'),
    node('D-1-SEC-1-D-2', 'div', { style: { padding: '1px' } }),
    snippetNode('D-1-SEC-1-S-1', 'box', { children: ['D-1-SEC-1-S-1-D-1'] as never }),
    node('D-1-SEC-1-S-1-D-1', 'div'),
  );
  const { css, warnings } = cssOf(tree);

  it('publishes a declared value and lets descendants without their own read it', () => {
    expect(block(css, '.el-D-1-SEC-1 {')).toContain('  --mx-inh-padding: 2rem;\n  padding: 2rem;\n}');
    expect(block(css, '.el-D-1-SEC-1-D-1 {')).toContain('  padding: var(--mx-inh-padding);\n}');
    expect(block(css, '.el-D-1-SEC-1-D-2 {')).toContain('  padding: 1px;\n}');
    expect(block(css, '.el-D-1-SEC-1-D-2 {')).not.toContain('--mx-inh');
    // The snippet's box takes part; its interior does not.
    expect(block(css, '.el-D-1-SEC-1-S-1 {')).toContain('padding: var(--mx-inh-padding)');
    expect(block(css, '.el-D-1-SEC-1-S-1-D-1 {')).not.toContain('--mx-inh');
  });

  it('refuses what an element may not publish, each with its reason', () => {
    expect(warnings.filter((warning) => warning.includes('publishes'))).toEqual([
      'unsupported-scope-property D-1-SEC-1: D-1-SEC-1 publishes color, which the browser already inherits it.',
      'unsupported-scope-property D-1-SEC-1: D-1-SEC-1 publishes flex-direction, which the element’s kind owns it.',
      'unknown-scope-property D-1-SEC-1: D-1-SEC-1 publishes made-up, which the style catalogue does not name.',
      'invalid-style-property D-1-SEC-1: D-1-SEC-1 publishes 9x, which is not a CSS property name.',
    ]);
    const text = cssOf(root({}, node('D-1-T-1', 'text', { scope: ['gap'] }))).warnings;
    expect(text).toEqual([
      'unsupported-scope-property D-1-T-1: D-1-T-1 publishes gap, which the style catalogue does not offer it for this element.',
    ]);
  });
});

describe('tokens and themes', () => {
  it('writes a named theme set as :root with the default theme and one block per other theme', () => {
    const themes = [THEMES[0], { ...THEMES[1], tokens: [...THEMES[1].tokens, token('inh-pad', 'length', '1px')] }];
    const { css, warnings } = cssOf(root(), { theme: { tokens: TOKENS, themes, defaultThemeId: 'light' } });
    expect(block(css, ':root {')).toBe(
      ':root {\n  --mx-brand: #2255aa;\n  --mx-font-body: "Inter", sans-serif;\n  --mx-space: 16px;\n}',
    );
    expect(css).toContain(
      '}\n\n[data-theme="dark"] {\n  --mx-brand: #99bbff;\n  --mx-font-body: "Inter", sans-serif;\n  --mx-space: 16px;\n}\n\n.el-D-1 {',
    );
    expect(warnings).toEqual([
      'reserved-token-id document: The token inh-pad cannot be used: a token id must not begin with "inh-", because that namespace belongs to the published-property mechanism; "inh-pad" is one that does.',
    ]);
  });

  it('sorts a flat token list by id and writes no block for an empty one', () => {
    const flat = cssOf(root(), {
      theme: { tokens: [token('zeta', 'other', 'a'), token('alpha', 'other', 'b;c')] },
    }).css;
    expect(block(flat, ':root {')).toBe(':root {\n  --mx-alpha: bc;\n  --mx-zeta: a;\n}');
    expect(cssOf(root(), { theme: { tokens: [] } }).css).not.toContain(':root');
  });

  it('reaches images its tokens tile from a routed page', () => {
    const paper = [token('paper', 'other', "url('assets/images/paper.png')")];
    expect(cssOf(root(), { theme: { tokens: paper }, pages: PAGES, currentPageId: 'products' }).css).toContain(
      "--mx-paper: url('../assets/images/paper.png');",
    );
  });
});

describe('fonts', () => {
  const faces = [
    { family: 'Inter', file: 'Inter-Regular.woff2', weight: '400', style: 'normal', src: "url('Inter-Regular.woff2')" },
    { family: 'Lora', file: 'Lora.woff', weight: '700', style: 'italic', src: "url('assets/fonts/Lora.woff')" },
    {
      family: 'Bitter',
      file: 'Bitter.woff2',
      weight: '400',
      style: 'normal',
      src: "url('mxfont://fonts/Bitter.woff2')",
    },
  ];
  const tree = root(
    {},
    node('D-1-T-1', 'text', { name: 'Lead', style: { 'font-family': '"lora", serif' } }),
    node('D-1-T-2', 'text', { name: 'Quote', style: { 'font-family': 'Comic Neue' } }),
  );

  it('writes a face only for a family the page uses, reached from the page folder', () => {
    const flat = cssOf(tree, { theme: { tokens: TOKENS }, siteAssets: { fontFaces: faces } }).css;
    expect(flat).toContain(
      "@font-face {\n  font-family: 'Inter';\n  src: url('Inter-Regular.woff2') format('woff2');\n  font-weight: 400;\n  font-style: normal;\n  font-display: swap;\n}",
    );
    expect(flat).toContain(
      "src: url('assets/fonts/Lora.woff') format('woff');\n  font-weight: 700;\n  font-style: italic;",
    );
    expect(flat).not.toContain('Bitter');
    const routed = cssOf(tree, {
      theme: { tokens: TOKENS },
      siteAssets: { fontFaces: faces },
      pages: PAGES,
      currentPageId: 'widget',
    }).css;
    expect(routed).toContain("src: url('../../Inter-Regular.woff2') format('woff2');");
    expect(routed).toContain("src: url('../../assets/fonts/Lora.woff') format('woff');");
  });

  it('warns about families the application cannot ship only when it knows what it can', () => {
    const tokens = [...TOKENS, token('display', 'font-family', "'Papyrus', fantasy")];
    expect(cssOf(tree, { theme: { tokens } }).warnings).toEqual([]);
    expect(cssOf(tree, { theme: { tokens }, siteAssets: { knownFontFamilies: ['inter', 'Lora'] } }).warnings).toEqual([
      'unresolved-font-family D-1-T-2: Quote (D-1-T-2) sets the font family "Comic Neue", which the application cannot ship, so the browser may fall back to a different face.',
      'unresolved-font-family document: The font-family token display names the family "Papyrus", which the application cannot ship, so the browser may fall back to a different face.',
    ]);
  });
});

describe('anchored elements', () => {
  const anchored = (id: string, strategy: string | null, extra: Parameters<typeof node>[2] = {}) =>
    node(id, 'div', {
      kind: 'anchored',
      anchor:
        strategy === null ? undefined : ({ strategy, left: 10, top: '2.5', width: '30vw', height: '50%' } as never),
      ...extra,
    });

  it('positions an anchored element from its anchor, a bare number in px', () => {
    const css = cssOf(root({}, anchored('D-1-D-1', 'reflow'), anchored('D-1-D-2', null))).css;
    expect(block(css, '.el-D-1-D-1 {')).toBe(
      '.el-D-1-D-1 {\n  position: absolute;\n  display: block;\n  left: 10px;\n  top: 2.5px;\n  width: 30vw;\n  height: 50%;\n}',
    );
    expect(block(css, '.el-D-1-D-2 {')).toBe('.el-D-1-D-2 {\n  position: absolute;\n}');
  });

  it('writes each narrow-viewport block after every element rule, by strategy', () => {
    const tree = root(
      {},
      anchored('D-1-D-1', 'reflow'),
      anchored('D-1-D-2', 'hidden'),
      anchored('D-1-D-3', 'scale'),
      anchored('D-1-D-4', 'fixed'),
      anchored('D-1-D-5', 'zoom'),
    );
    const { css, warnings } = cssOf(tree, { viewportWidthPx: 1920 });
    const tail = css.slice(css.indexOf('@media'));
    expect(tail).toBe(
      [
        '@media (max-width: 768px) {\n  .el-D-1-D-1 {\n    position: static;\n  }\n}',
        '@media (max-width: 768px) {\n  .el-D-1-D-2 {\n    display: none;\n  }\n}',
        '@media (max-width: 768px) {\n  .el-D-1-D-3 {\n    transform-origin: top left;\n    transform: scale(0.4);\n  }\n}',
        '@media (max-width: 768px) {\n  .el-D-1-D-5 {\n    transform-origin: top left;\n    transform: scale(0.4);\n  }\n}',
      ].join('\n\n') + '\n',
    );
    expect(warnings.filter((warning) => warning.startsWith('anchored'))).toEqual([
      'anchored-strategy-warning D-1-D-3: D-1-D-3 is anchored with the scale strategy, which can break in viewports narrower than 768px.',
      'anchored-strategy-warning D-1-D-4: D-1-D-4 is anchored with the fixed strategy, which can break in viewports narrower than 768px.',
      'anchored-missing-strategy D-1-D-5: D-1-D-5 declares no usable anchor strategy, so its narrow-viewport block falls back to scale.',
    ]);
  });

  it('hides every anchored element on the mobile page and on a page not built for mobile', () => {
    const tree = root(
      {},
      anchored('D-1-D-1', 'reflow'),
      anchored('D-1-D-2', 'scale', { name: 'Badge' }),
      anchored('D-1-D-3', 'fixed'),
    );
    const mobile = cssOf(tree, { mobileOverride: true });
    expect(mobile.css.match(/display: none;/g)).toHaveLength(3);
    expect(mobile.warnings).toEqual([
      'mobile-override-not-emitted D-1-D-2: Badge (D-1-D-2) declares the scale strategy, which the mobile page replaces with hidden.',
      'mobile-override-not-emitted D-1-D-3: Div (D-1-D-3) declares the fixed strategy, which the mobile page replaces with hidden.',
    ]);
    expect(cssOf({ ...tree, mobileEnabled: false }).css.match(/display: none;/g)).toHaveLength(3);
  });

  it.each([
    [1440, '0.5333'],
    [1024, '0.75'],
    [600, '1'],
    [390, '1'],
    [1920, '0.4'],
    [Number.NaN, '1'],
    [-5, '1'],
  ])('scales a %s px design by %s', (width, factor) => {
    expect(scaleFactor(width)).toBe(factor);
  });

  it('warns about properties outside a free box set', () => {
    const box = anchored('D-1-D-1', 'scale', {
      name: 'Box',
      style: { opacity: 0.5, color: 'red', 'box-shadow': 'none' },
    });
    expect(cssOf(root({}, box)).warnings.filter((warning) => warning.startsWith('free-box'))).toEqual(
      ['color', 'box-shadow'].map(
        (property) =>
          `free-box-unsupported-property D-1-D-1: Box (D-1-D-1) is a free box, and ${property} is outside the free box's property set (font-family, font-size, background-color, opacity, z-index, margin, padding, overflow, border-radius, border-width, border-style, border-color). The declaration is emitted, but the free box's panel and cascade carry the set alone.`,
      ),
    );
  });
});

describe('endOfStringOrComment', () => {
  it.each([
    ['"a\\"b" x', 0, 6],
    ["'open", 0, 5],
    ['/* c */ x', 0, 7],
    ['/* open', 0, 7],
    ['x "y"', 0, 0],
    ['/x', 0, 0],
  ])('%j at %i', (text, start, end) => {
    expect(endOfStringOrComment(text, start)).toBe(end);
  });
});

describe('declaration values and merging', () => {
  it('writes every value exactly as the full cleaning does, whether or not it needed any', () => {
    const next = seededRandom(29);
    const atoms = [
      'a',
      '12px',
      ' ',
      '  ',
      '\t',
      '\n',
      '\u00a0',
      ';',
      '{',
      '}',
      '<',
      '>',
      '/',
      '*',
      '/*',
      '*/',
      'var(--mx-x)',
      'url(a.png)',
      '"q"',
      '#fff',
    ];
    for (let i = 0; i < 20000; i += 1) {
      let text = '';
      for (let k = Math.floor(next() * 7); k >= 0; k -= 1) text += atoms[Math.floor(next() * atoms.length)];
      expect(cssValue(text), JSON.stringify(text)).toBe(cleanCssValue(text).trim().replace(/\s+/g, ' '));
    }
    expect(cssValue(4)).toBe('4');
  });

  it.each([
    [[['display: flex', 'align-items: center']], ['display: flex', 'align-items: center']],
    [
      [['display: flex', 'gap: 1px'], ['display: grid']],
      ['display: grid', 'gap: 1px'],
    ],
    [
      [['width: 1px'], [], ['height: 2px', 'width: 3px', 'width: 4px']],
      ['width: 4px', 'height: 2px'],
    ],
    [[[], []], []],
    // A declaration without a colon names all but its last character, as the declarations' own cut reads it.
    [[['abc: 1', 'abcd', 'ab']], ['abcd', 'ab']],
  ])('merges %j into %j: each property once, the last value at the place of the first', (lists, expected) => {
    expect(mergeDeclarations(lists)).toEqual(expected);
  });
});
