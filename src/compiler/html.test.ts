import { describe, expect, it } from 'vitest';

import { withElements } from '../ir/insert';
import { parameter, snippetRecord } from '../ir/testSupport';
import type { Element, ElementTree } from '../ir/types';
import { compile } from './compile';
import { createEmitContext } from './context';
import { markupAt, writeElement } from './html';
import { forgetCompiles, keptCompiles } from './recompile';
import {
  CONTACT_HANDLER,
  node,
  PAGES,
  pageTree,
  SITE_NAV,
  snippetNode,
  STAR_GEOMETRY,
  type ElementSpec,
} from './testSite';
import type { CompileOptions, CompileResult } from './types';

/** A root div holding the given elements, compiled; answers the markup and the warnings as text. */
function emit(children: ReturnType<typeof node>[], options: CompileOptions = {}, rootSpec: ElementSpec = {}) {
  const ids = children.filter((child) => child.id.split('-').length === 4).map((child) => child.id);
  const tree = pageTree(node('D-1', 'div', { children: ids as never, ...rootSpec }), ...children);
  const result = compile(tree, options);
  return {
    html: result.html,
    warnings: result.warnings.map(
      (warning) => `${warning.code} ${warning.elementId ?? 'document'}: ${warning.message}`,
    ),
  };
}

const line = (html: string, id: string) => html.split('\n').find((each) => each.includes(`data-el-id="${id}"`));

describe('elements', () => {
  it('writes a short text on one line', () => {
    expect(emit([node('D-1-T-1', 'text', { props: { content: 'Hello' } })]).html).toBe(
      '<div class="el-D-1" data-el-id="D-1">\n  <p class="el-D-1-T-1" data-el-id="D-1-T-1">Hello</p>\n</div>',
    );
  });

  it('writes a multi-line text wrapped, its lines one level deeper', () => {
    expect(emit([node('D-1-T-1', 'text', { props: { content: 'a\n\nb <c>' } })]).html).toBe(
      '<div class="el-D-1" data-el-id="D-1">\n  <p class="el-D-1-T-1" data-el-id="D-1-T-1">\n    a\n\n    b &lt;c&gt;\n  </p>\n</div>',
    );
  });

  it('writes an element whose children are all missing as a leaf and warns once per missing id', () => {
    const { html, warnings } = emit([
      node('D-1-SEC-1', 'section', { children: ['D-1-SEC-1-T-1', 'D-1-SEC-1-T-2', 'D-1-SEC-1-T-1'] as never }),
    ]);
    expect(line(html, 'D-1-SEC-1')).toBe('  <section class="el-D-1-SEC-1" data-el-id="D-1-SEC-1"></section>');
    expect(warnings).toEqual([
      'unknown-child D-1-SEC-1: D-1-SEC-1 lists D-1-SEC-1-T-1 as a child and it is not in the tree.',
      'unknown-child D-1-SEC-1: D-1-SEC-1 lists D-1-SEC-1-T-2 as a child and it is not in the tree.',
    ]);
  });

  it('writes a missing root as empty markup with a warning, and the stylesheet keeps its preamble', () => {
    const tree: ElementTree = { root: 'D-9' as never, elements: {} as never, version: 1 };
    const result = compile(tree);
    expect(result.html).toBe('');
    expect(result.warnings).toEqual([
      { code: 'root-missing', elementId: null, message: 'The tree names D-9 as its root and has no such element.' },
    ]);
    expect(result.css.startsWith('/* Generated from the element tree.')).toBe(true);
  });

  it.each([
    [
      'a video with every flag false and no poster',
      node('D-1-VID-1', 'video', { props: { src: 'clip.mp4', controls: false } }),
      '  <video class="el-D-1-VID-1" data-el-id="D-1-VID-1" src="clip.mp4"></video>',
    ],
    [
      'a video with flags and a poster',
      node('D-1-VID-1', 'video', { props: { src: 'clip.mp4', poster: 'p.jpg', muted: true, loop: true } }),
      '  <video class="el-D-1-VID-1" data-el-id="D-1-VID-1" src="clip.mp4" poster="p.jpg" controls loop muted></video>',
    ],
    [
      'a button keeps its type',
      node('D-1-B-1', 'button', { props: { label: 'Go & see', buttonType: 'reset' } }),
      '  <button class="el-D-1-B-1" data-el-id="D-1-B-1" type="reset">Go &amp; see</button>',
    ],
    ['a divider is void', node('D-1-DIV-1', 'divider'), '  <hr class="el-D-1-DIV-1" data-el-id="D-1-DIV-1">'],
    [
      'a list with one item stays on one line',
      node('D-1-LIST-1', 'list', { props: { items: ['Only'] } }),
      '  <ul class="el-D-1-LIST-1" data-el-id="D-1-LIST-1">    <li>Only</li></ul>',
    ],
    [
      'an alt text is escaped whatever it holds',
      node('D-1-IMG-1', 'image', { props: { src: 'a.png', alt: 'javascript:alert("x")' } }),
      '  <img class="el-D-1-IMG-1" data-el-id="D-1-IMG-1" src="a.png" alt="javascript:alert(&quot;x&quot;)">',
    ],
    [
      'a link to a page the compile lacks keeps its href',
      node('D-1-LINK-1', 'link', { props: { label: 'Out', href: 'https://example.com/', targetPageId: 'gone' } }),
      '  <a class="el-D-1-LINK-1" data-el-id="D-1-LINK-1" href="https://example.com/">Out</a>',
    ],
  ])('%s', (_label, element, expected) => {
    expect(line(emit([element]).html, element.id)).toBe(expected);
  });

  it('wraps a list of two items', () => {
    expect(emit([node('D-1-LIST-1', 'list', { props: { items: ['a', 'b'], ordered: false } })]).html).toContain(
      '  <ul class="el-D-1-LIST-1" data-el-id="D-1-LIST-1">\n    <li>a</li>\n    <li>b</li>\n  </ul>',
    );
  });

  it('warns about a list without its flag or items and still writes it', () => {
    const { html, warnings } = emit([node('D-1-LIST-1', 'list', { props: { items: 'x', ordered: 'yes' } })]);
    expect(line(html, 'D-1-LIST-1')).toBe('  <ul class="el-D-1-LIST-1" data-el-id="D-1-LIST-1"></ul>');
    expect(warnings).toEqual([
      'malformed-props D-1-LIST-1: List D-1-LIST-1 has no ordered flag, so it emits as <ul>.',
      'malformed-props D-1-LIST-1: List D-1-LIST-1 has no items array, so it emits as empty.',
    ]);
  });

  it('leaves out a URL that would run script, with a warning naming the field', () => {
    const { html, warnings } = emit([
      node('D-1-IMG-1', 'image', { props: { src: ' JaVa&#x53;cript:alert(1)', alt: 'x' } }),
      node('D-1-LINK-1', 'link', { props: { label: 'x', href: 'vbscript:msgbox', targetPageId: '' } }),
    ]);
    expect(line(html, 'D-1-IMG-1')).toBe('  <img class="el-D-1-IMG-1" data-el-id="D-1-IMG-1" alt="x">');
    expect(line(html, 'D-1-LINK-1')).toBe('  <a class="el-D-1-LINK-1" data-el-id="D-1-LINK-1">x</a>');
    expect(warnings).toEqual([
      'forbidden-url-scheme D-1-IMG-1: D-1-IMG-1 has a source that uses a URL scheme the browser would run ( JaVa&#x53;cript:alert(1)), so the source was not written. Type an ordinary address, such as https://example.com/about.',
      'forbidden-url-scheme D-1-LINK-1: D-1-LINK-1 has a link target that uses a URL scheme the browser would run (vbscript:msgbox), so the link target was not written. Type an ordinary address, such as https://example.com/about.',
    ]);
  });

  it('raises the element warnings: empty source, mobile overrides and unanswered requirements', () => {
    const { warnings } = emit(
      [
        node('D-1-IMG-1', 'image', { props: { src: '  ' }, mobile: null as never }),
        node('D-1-T-1', 'text', { mobile: { style: { color: 'red' }, maxWidth: 768 } }),
        node('D-1-T-2', 'text', { mobile: { style: {}, maxWidth: 768, params: { a: 1 } } }),
        node('D-1-T-3', 'text', {
          requires: [
            { role: 'tom-select', reason: 'it loads the picker.' },
            { role: 'google-fonts', reason: 'x' },
            // A handler placed before its backend's server roles landed satisfied: never a warning.
            { role: 'PDO', reason: 'D-1-T-3 requires PDO.' },
          ],
        }),
      ],
      {},
      { requires: [{ role: 'google-fonts', reason: 'carried', satisfied: true }] },
    );
    expect(warnings).toEqual([
      'malformed-props D-1-IMG-1: D-1-IMG-1 declares a mobile override this compile cannot read, so it emits without one.',
      'empty-image-src D-1-IMG-1: D-1-IMG-1 has no src, so the image cannot load.',
      'mobile-override-not-emitted D-1-T-1: D-1-T-1 declares a mobile style override.',
      'unsatisfied-requirement D-1-T-3: D-1-T-3 requires tom-select: it loads the picker.',
    ]);
  });
});

describe('icons', () => {
  const star = node('D-1-ICON-1', 'icon', { name: 'Star', props: { name: 'star' } });

  it('draws from the geometry, from a sprite symbol, or an empty selectable box', () => {
    expect(
      line(
        emit([star], { siteAssets: { iconGeometry: { 'outline/star': { ...STAR_GEOMETRY, fillMode: 'fill' } } } }).html,
        star.id,
      ),
    ).toBe(
      `  <svg class="el-D-1-ICON-1" data-el-id="D-1-ICON-1" viewBox="0 0 24 24" fill="currentColor" width="1em" height="1em">${STAR_GEOMETRY.elements[0]}</svg>`,
    );
    const sprite = compile(pageTree(node('D-1', 'div', { children: [star.id] as never }), star), {
      siteAssets: {
        iconGeometry: { 'outline/star': STAR_GEOMETRY },
        spriteSymbols: [
          { key: 'outline/star', id: 'icon-outline-star', geometry: STAR_GEOMETRY },
          { key: 'filled/x', id: 'icon-filled-x', geometry: STAR_GEOMETRY },
        ],
      },
    });
    expect(sprite.html.split('\n').slice(0, 3)).toEqual([
      '<svg hidden aria-hidden="true">',
      `  <symbol id="icon-outline-star" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${STAR_GEOMETRY.elements[0]}</symbol>`,
      '</svg>',
    ]);
    expect(line(sprite.html, star.id)).toContain(
      'width="1em" height="1em"><use href="#icon-outline-star"></use></svg>',
    );
    const bare = emit([star, node('D-1-ICON-2', 'icon', { name: 'Blank' })]);
    expect(line(bare.html, star.id)).toBe(
      '  <svg class="el-D-1-ICON-1" data-el-id="D-1-ICON-1" width="1em" height="1em"></svg>',
    );
    expect(bare.warnings).toEqual([
      'unresolved-icon-name D-1-ICON-1: Star (D-1-ICON-1) names star (outline), which is not in the bundled icon set, so it draws an empty box. Choose an icon the set ships.',
      'unresolved-icon-name D-1-ICON-2: Blank (D-1-ICON-2) has no icon chosen, so it draws an empty box. Choose an icon in the properties panel.',
    ]);
  });
});

describe('forms', () => {
  const fields = [
    { name: 'email', type: 'email', required: true },
    { name: 'token', type: 'hidden', required: true, value: 'a"b', label: 'Token' },
    { name: 'agree', type: 'checkbox', required: false },
    { name: 'note', type: 'textarea', required: false, label: 'Note <short>' },
  ];
  const form = (props: Record<string, unknown>, children: string[] = []) =>
    node('D-1-FORM-1', 'form', { name: 'Contact', props, schema: fields, children: children as never });

  it('writes the errors region and one labelled control per field; a hidden field has no id and no required', () => {
    expect(emit([form({ action: '/contact', method: 'post' })], { contactEmail: 'me@example.com' }).html).toBe(
      [
        '<div class="el-D-1" data-el-id="D-1">',
        '  <form class="el-D-1-FORM-1" data-el-id="D-1-FORM-1" action="/contact" method="post" novalidate>',
        '    <div class="mx-form-errors" role="alert"></div>',
        '    <div class="mx-field mx-field-email">',
        '      <label for="mx-f-D-1-FORM-1-email">email</label>',
        '      <input type="email" id="mx-f-D-1-FORM-1-email" name="email" required>',
        '    </div>',
        '    <div class="mx-field mx-field-token">',
        '      <label for="mx-f-D-1-FORM-1-token">Token</label>',
        '      <input type="hidden" name="token" value="a&quot;b">',
        '    </div>',
        '    <div class="mx-field mx-field-agree">',
        '      <label for="mx-f-D-1-FORM-1-agree">agree</label>',
        '      <input type="checkbox" id="mx-f-D-1-FORM-1-agree" name="agree" value="1">',
        '    </div>',
        '    <div class="mx-field mx-field-note">',
        '      <label for="mx-f-D-1-FORM-1-note">Note &lt;short&gt;</label>',
        '      <textarea id="mx-f-D-1-FORM-1-note" name="note"></textarea>',
        '    </div>',
        '  </form>',
        '</div>',
      ].join('\n'),
    );
  });

  it('gives each form its own control ids when two forms declare a field of one name', () => {
    const second = node('D-1-FORM-2', 'form', {
      name: 'Newsletter',
      props: { action: '/join', method: 'post' },
      schema: [{ name: 'email', type: 'email', required: true }],
    });
    const { html } = emit([form({ action: '/contact', method: 'post' }), second]);
    const ids = [...html.matchAll(/ id="([^"]*)"/g)].map((match) => match[1]);
    const targets = [...html.matchAll(/ for="([^"]*)"/g)].map((match) => match[1]);
    expect(ids).toEqual([
      'mx-f-D-1-FORM-1-email',
      'mx-f-D-1-FORM-1-agree',
      'mx-f-D-1-FORM-1-note',
      'mx-f-D-1-FORM-2-email',
    ]);
    // Every label names a control of its own form (the hidden field's label names no control at all).
    expect(targets).toEqual([
      'mx-f-D-1-FORM-1-email',
      'mx-f-D-1-FORM-1-token',
      'mx-f-D-1-FORM-1-agree',
      'mx-f-D-1-FORM-1-note',
      'mx-f-D-1-FORM-2-email',
    ]);
  });

  it.each([
    [
      'a POST form with a contact address is answered by the mail client',
      { action: '/x', method: 'post' },
      'me@example.com',
      [],
      false,
    ],
    ['a POST form without a contact address is not answered', { action: '/x', method: 'post' }, '', [], true],
    ['a GET form is never answered by the mail client', { action: '/x', method: 'get' }, 'me@example.com', [], true],
    [
      'a placed handler answers its route and method',
      { action: '/contact', method: 'post' },
      '',
      ['D-1-FORM-1-S-1'],
      false,
    ],
    ['a handler of another method does not', { action: '/contact', method: 'get' }, '', ['D-1-FORM-1-S-1'], true],
  ])('%s', (_label, props, contactEmail, children, unrouted) => {
    const elements = [
      form(props, [...children, 'D-1-FORM-1-B-1']),
      node('D-1-FORM-1-B-1', 'button', { props: { buttonType: 'submit' } }),
      snippetNode('D-1-FORM-1-S-1', 'contact-handler'),
    ];
    const { warnings } = emit(elements, { contactEmail, snippets: { 'contact-handler': CONTACT_HANDLER } });
    const method = String(props.method).toUpperCase();
    expect(warnings).toEqual(
      unrouted
        ? [
            `unrouted-form D-1-FORM-1: No handler on the page answers ${method} ${props.action} for form Contact (D-1-FORM-1); the form still renders and the browser submits it normally.`,
          ]
        : [],
    );
  });

  it('warns about a form nothing can send, and reaches the success address from a routed page', () => {
    const { html, warnings } = emit([form({ action: '/contact', method: 'post', successUrl: 'thank-you.html' })], {
      contactEmail: 'me@example.com',
      pages: PAGES,
      currentPageId: 'products',
    });
    expect(line(html, 'D-1-FORM-1')).toContain('data-mx-success="../thank-you.html"');
    expect(warnings).toEqual([
      'form-no-submit D-1-FORM-1: Contact (D-1-FORM-1) has no submit control, so a visitor cannot send the form. Place a button element inside it and set its type to submit.',
    ]);
  });

  it('leaves absolute and explicitly relative success addresses alone, and refuses a script address', () => {
    const success = (successUrl: string) =>
      line(
        emit([form({ action: '/c', method: 'post', successUrl })], { pages: PAGES, currentPageId: 'widget' }).html,
        'D-1-FORM-1',
      );
    expect(success('https://example.com/thanks')).toContain('data-mx-success="https://example.com/thanks"');
    expect(success('/thanks/')).toContain('data-mx-success="/thanks/"');
    expect(success('./done.html')).toContain('data-mx-success="./done.html"');
    expect(success('javascript:alert(1)')).not.toContain('data-mx-success');
  });
});

describe('snippets', () => {
  const box = snippetRecord('box', {
    parameters: [parameter('title', 'Box')],
    regions: [
      { name: 'aside', empty: 'demo', demo: '<p>Demo aside</p>' },
      { name: 'main', empty: 'collapse' },
      { name: 'extra', empty: 'demo', demo: '<p>Demo extra</p>' },
    ],
    code_blocks: {
      html_code:
        '<section>\n  <h2>{{title}}</h2>\n  <aside>{{ region: aside }}</aside>\n  <main>{{region:main}}</main>\n</section>',
      css_code: null,
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
  });

  it('places children in region slots, collapses or demos empty regions, and keeps unslotted children after the markup', () => {
    const { html, warnings } = emit(
      [
        snippetNode('D-1-S-1', 'box', {
          name: 'Box',
          children: ['D-1-S-1-T-1', 'D-1-S-1-T-2', 'D-1-S-1-T-3', 'D-1-S-1-T-4'] as never,
        }),
        node('D-1-S-1-T-1', 'text', { name: 'Lead', props: { content: 'In main' }, region: 'main' }),
        node('D-1-S-1-T-2', 'text', { name: 'Stray', props: { content: 'Nowhere' }, region: 'footer' }),
        node('D-1-S-1-T-3', 'text', { name: 'Extra', props: { content: 'In extra' }, region: 'extra' }),
        node('D-1-S-1-T-4', 'text', { name: 'Plain', props: { content: 'Plain child' } }),
      ],
      { snippets: { box } },
    );
    expect(html).toBe(
      [
        '<div class="el-D-1" data-el-id="D-1">',
        '  <div class="el-D-1-S-1" data-el-id="D-1-S-1" data-snippet="box">',
        '    <section>',
        '      <h2>Box</h2>',
        '      <aside><p>Demo aside</p></aside>',
        '      <main><p class="el-D-1-S-1-T-1" data-el-id="D-1-S-1-T-1">In main</p></main>',
        '    </section>',
        '    <p class="el-D-1-S-1-T-2" data-el-id="D-1-S-1-T-2">Nowhere</p>',
        '    <p class="el-D-1-S-1-T-4" data-el-id="D-1-S-1-T-4">Plain child</p>',
        '    <p class="el-D-1-S-1-T-3" data-el-id="D-1-S-1-T-3">In extra</p>',
        '  </div>',
        '</div>',
      ].join('\n'),
    );
    expect(warnings).toEqual([
      'region-not-declared D-1-S-1-T-2: Stray (D-1-S-1-T-2) was placed into the region footer of Box (D-1-S-1), whose record declares no such region, so it lands with the ordinary children instead.',
      "region-not-filled D-1-S-1: Box (D-1-S-1) declares the region extra and children are placed in it, but the record's markup offers no {{region:extra}} slot, so those children follow the record's markup instead of landing inside it.",
    ]);
  });

  it('writes a snippet five levels deep with exactly two indents at the start of each content line', () => {
    const chain = ['D-1-D-1', 'D-1-D-1-D-1', 'D-1-D-1-D-1-D-1', 'D-1-D-1-D-1-D-1-D-1'];
    const elements = chain.map((id, index) =>
      node(id, 'div', { children: [index + 1 < chain.length ? chain[index + 1] : `${id}-S-1`] as never }),
    );
    const deep = snippetNode(`${chain[3]}-S-1`, 'box', { children: [`${chain[3]}-S-1-T-1`] as never });
    const kid = node(`${chain[3]}-S-1-T-1`, 'text', { props: { content: 'kid' } });
    const { html } = emit([...elements, deep, kid], { snippets: { box } });
    const lines = html.split('\n');
    const open = lines.findIndex((each) => each.includes(`data-el-id="${deep.id}"`));
    expect(lines[open].startsWith(' '.repeat(10) + '<div')).toBe(true);
    expect(lines[open + 1]).toBe('    <section>');
    expect(lines[open + 2]).toBe('      <h2>Box</h2>');
    expect(lines.some((each) => each === `    <p class="el-${kid.id}" data-el-id="${kid.id}">kid</p>`)).toBe(true);
  });

  it('keeps the wrapper and the children of an unresolved record', () => {
    const { html, warnings } = emit([
      snippetNode('D-1-S-1', 'gone', { children: ['D-1-S-1-T-1'] as never }),
      node('D-1-S-1-T-1', 'text', { props: { content: 'kept' } }),
    ]);
    expect(html).toContain(
      '<div class="el-D-1-S-1" data-el-id="D-1-S-1" data-snippet="gone">\n<p class="el-D-1-S-1-T-1" data-el-id="D-1-S-1-T-1">kept</p>\n  </div>',
    );
    expect(warnings).toEqual([
      'snippet-unresolved D-1-S-1: Snippet gone is not in the supplied library, so nothing was emitted for it.',
    ]);
  });

  it('expands a navigation record only when the compile has pages', () => {
    const unbound = emit([snippetNode('D-1-S-1', 'site-nav', { name: 'Menu' })], {
      snippets: { 'site-nav': SITE_NAV },
    });
    expect(line(unbound.html, 'D-1-S-1')).toBe(
      '  <div class="el-D-1-S-1" data-el-id="D-1-S-1" data-snippet="site-nav"></div>',
    );
    expect(unbound.warnings).toEqual([
      'nav-not-bound D-1-S-1: Menu (D-1-S-1) is a navigation bound to the page list, and this compile was given no pages to bind to, so it expanded to nothing. Compile or export the site with its page record.',
    ]);
    const bound = emit([snippetNode('D-1-S-1', 'site-nav')], {
      snippets: { 'site-nav': SITE_NAV },
      pages: [{ id: 'a', fileName: 'a', name: 'A' }],
      currentPageId: 'a',
    });
    expect(bound.html).toContain(
      '  <div class="el-D-1-S-1" data-el-id="D-1-S-1" data-snippet="site-nav">\n    <ul class="mx-page-tree" data-mx-page-tree="site-nav.json">\n      <li class="mx-page-tree-item"><a href="a.html" aria-current="page">A</a></li>\n    </ul>\n  </div>',
    );
  });
});

describe('trees read from a hand-edited file', () => {
  it('compiles whatever the file holds, without markup or braces from an id', () => {
    const hostile = {
      root: 'D-1',
      version: 1,
      elements: {
        'D-1': {
          ...node('D-1', 'div'),
          children: ['D-1-T-1', 'x{}<b>', 'D-1-T-2'],
          style: 'not a map',
          states: { hover: 5 },
          props: null,
        },
        'D-1-T-1': { ...node('D-1-T-1', 'text'), id: 'D-1-T-1"><script>', props: { content: 42 }, requires: 'no' },
        'x{}<b>': node('D-1-T-9', 'text'),
        'D-1-T-2': { id: 'D-1-T-2', type: 'marquee', children: 'none', bindings: null },
      },
    } as unknown as ElementTree;
    const result = compile(hostile);
    expect(result.html).toBe(
      '<div class="el-D-1" data-el-id="D-1">\n  <p class="el-D-1-T-1" data-el-id="D-1-T-1"></p>\n  <div class="el-D-1-T-2" data-el-id="D-1-T-2"></div>\n</div>',
    );
    expect(result.css).not.toMatch(/script|x\{/);
    expect(result.warnings.map((warning) => warning.code)).toEqual(['unknown-child']);
    expect(compile(null as unknown as ElementTree).warnings.map((warning) => warning.code)).toEqual(['root-missing']);
  });
});

describe('the markup a compile keeps for recompiles', () => {
  // The page's markup is written once as pieces, and each element's markup kept as its span of it: each span
  // must be what writing the element whole from its children's markup gives, whatever the tree's shape.
  const box = snippetRecord('box', {
    regions: [{ name: 'main', empty: 'collapse' }],
    code_blocks: {
      html_code: '<section>\n  <main>{{region:main}}</main>\n</section>',
      css_code: null,
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
  });
  const text = (id: string, content: string, spec: ElementSpec = {}) =>
    node(id, 'text', { props: { content }, ...spec });
  const kids = (...ids: string[]) => ({ children: ids as never });
  const fields = [{ name: 'email', type: 'email', required: true }];
  const cases: [string, ReturnType<typeof node>[]][] = [
    [
      'nested elements, a text of several lines and a list',
      [
        node('D-1', 'div', kids('D-1-SEC-1', 'D-1-T-3')),
        node('D-1-SEC-1', 'section', kids('D-1-SEC-1-T-1', 'D-1-SEC-1-LIST-1', 'D-1-SEC-1-D-1')),
        text('D-1-SEC-1-T-1', 'one\ntwo\n\nthree'),
        node('D-1-SEC-1-LIST-1', 'list', { props: { items: ['a', 'b'], ordered: false } }),
        node('D-1-SEC-1-D-1', 'div', kids('D-1-SEC-1-D-1-T-1')),
        text('D-1-SEC-1-D-1-T-1', 'deep'),
        text('D-1-T-3', 'last'),
      ],
    ],
    [
      'void elements and an icon holding children, and a text holding one',
      [
        node('D-1', 'div', kids('D-1-IMG-1', 'D-1-DIV-1', 'D-1-ICON-1', 'D-1-T-1')),
        node('D-1-IMG-1', 'image', { props: { src: 'a.png', alt: '' }, ...kids('D-1-IMG-1-T-1') }),
        text('D-1-IMG-1-T-1', 'lost'),
        node('D-1-DIV-1', 'divider', kids('D-1-DIV-1-T-1')),
        text('D-1-DIV-1-T-1', 'lost too'),
        node('D-1-ICON-1', 'icon', { props: { name: 'star', variant: 'outline' }, ...kids('D-1-ICON-1-T-1') }),
        text('D-1-ICON-1-T-1', 'and this'),
        text('D-1-T-1', 'own text', kids('D-1-T-1-T-1')),
        text('D-1-T-1-T-1', 'inner'),
      ],
    ],
    [
      'forms with declared fields, with and without children',
      [
        node('D-1', 'div', kids('D-1-FORM-1', 'D-1-FORM-2')),
        node('D-1-FORM-1', 'form', {
          props: { action: '/a', method: 'post' },
          schema: fields,
          ...kids('D-1-FORM-1-B-1'),
        }),
        node('D-1-FORM-1-B-1', 'button', { props: { label: 'Send', buttonType: 'submit' } }),
        node('D-1-FORM-2', 'form', { props: { action: '/b', method: 'post' }, schema: fields }),
      ],
    ],
    [
      'placed records holding elements, a record inside a record and an unresolved record',
      [
        node('D-1', 'div', kids('D-1-S-1', 'D-1-S-2', 'D-1-T-1')),
        snippetNode('D-1-S-1', 'box', kids('D-1-S-1-SEC-1', 'D-1-S-1-S-1', 'D-1-S-1-T-1')),
        node('D-1-S-1-SEC-1', 'section', { region: 'main', ...kids('D-1-S-1-SEC-1-T-1', 'D-1-S-1-SEC-1-T-2') }),
        text('D-1-S-1-SEC-1-T-1', 'in a record\nover two lines'),
        text('D-1-S-1-SEC-1-T-2', 'beside it'),
        snippetNode('D-1-S-1-S-1', 'box', { region: 'main', ...kids('D-1-S-1-S-1-T-1') }),
        text('D-1-S-1-S-1-T-1', 'two records deep', { region: 'main' }),
        text('D-1-S-1-T-1', 'after the record'),
        snippetNode('D-1-S-2', 'gone', kids('D-1-S-2-D-1')),
        node('D-1-S-2-D-1', 'div', kids('D-1-S-2-D-1-T-1')),
        text('D-1-S-2-D-1-T-1', 'kept'),
        text('D-1-T-1', 'after'),
      ],
    ],
    [
      'a root that is a placed record',
      [
        snippetNode('S-1', 'box', kids('S-1-T-1', 'S-1-T-2')),
        text('S-1-T-1', 'a', { region: 'main' }),
        text('S-1-T-2', 'b'),
      ],
    ],
  ];
  const options: CompileOptions = {
    snippets: { box },
    siteAssets: { iconGeometry: { 'outline/star': STAR_GEOMETRY } },
  };

  it.each(cases)('of %s is each element written whole from its children', (_label, elements) => {
    forgetCompiles();
    const tree = pageTree(...elements);
    const result = compile(tree, options);
    const kept = keptCompiles()[0];
    const record = kept.markup;
    if (record === null) throw new Error('the compile kept no markup');
    const context = { ...createEmitContext(tree, options), snippetCss: kept.snippetCss };
    const places = new Map(kept.walk.map((element, at) => [element.id, at]));
    kept.walk.forEach((element, at) => {
      const children = element.children.flatMap((id) => {
        const place = places.get(id);
        return place === undefined ? [] : [{ element: kept.walk[place], markup: markupAt(record, place) }];
      });
      expect(markupAt(record, at), element.id).toBe(writeElement(element, record.depths[at], children, context));
    });
    expect(markupAt(record, 0)).toBe(result.html);
  });

  it.each(cases)('of %s answers a recompile after each text edit as a compile from scratch', (_label, elements) => {
    const tree = pageTree(...elements);
    const bytes = (result: CompileResult) => JSON.stringify({ ...result, durationMs: 0 });
    for (const element of tree.elements.values().filter((each) => each.type === 'text')) {
      forgetCompiles();
      compile(tree, options);
      const edited = withElements(tree, [{ ...element, props: { content: 'edited\ntwice' } } as Element]);
      const again = compile(edited, options);
      forgetCompiles();
      expect(bytes(again), element.id).toBe(bytes(compile(edited, options)));
    }
  });
});
