import { describe, expect, it } from 'vitest';

import { parameter, snippetRecord } from '../ir/testSupport';
import type { TemplateLanguage } from './templateEscaping';
import {
  convertLegacyPlaceholders,
  findPlaceholders,
  hasRegionSlot,
  render,
  renderedPhpCode,
  snippetDefaultsContext,
  TemplateError,
  undeclaredPlaceholders,
  type TemplateContext,
} from './templateLanguage';

const full: TemplateContext = {
  parameters: {
    title: 'Hi & <bye>',
    delay_ms: 300,
    on: true,
    src: 'https://example.com/a b.png',
    evil: 'javascript:alert(1)',
  },
  id: 'S-1',
  className: 'el-S-1',
  children: '<p>child</p>',
  regions: { aside: '<em>aside</em>' },
};

describe('findPlaceholders', () => {
  it('reads every form in order with its offset, spaces inside the braces allowed', () => {
    expect(findPlaceholders('a{{ title }}b{{region: main}}{{id}}{{ x1 }}{{1bad}}{{a b}}{ {c}}')).toEqual([
      { raw: '{{ title }}', name: 'title', offset: 1 },
      { raw: '{{region: main}}', name: 'region', region: 'main', offset: 13 },
      { raw: '{{id}}', name: 'id', offset: 29 },
      { raw: '{{ x1 }}', name: 'x1', offset: 35 },
    ]);
  });

  it('finds region slots by the grammar, not the literal text', () => {
    expect(hasRegionSlot('<div>{{ region: main }}</div>', 'main')).toBe(true);
    expect(hasRegionSlot('<div>{{region:main}}</div>', 'aside')).toBe(false);
    expect(hasRegionSlot('<div>{{region}}</div>', 'region')).toBe(false);
    expect(hasRegionSlot(null, 'main')).toBe(false);
  });
});

describe('render', () => {
  const rows: Array<[string, string, TemplateLanguage, string]> = [
    ['parameter in element text', '<h1>{{title}}</h1>', 'html', '<h1>Hi &amp; &lt;bye&gt;</h1>'],
    ['parameter in an attribute', '<img alt="{{ title }}">', 'html', '<img alt="Hi &amp; &lt;bye&gt;">'],
    ['id and class', '<div id="{{id}}" class="{{class}}">', 'html', '<div id="S-1" class="el-S-1">'],
    ['children in element content', '<div>{{children}}</div>', 'html', '<div><p>child</p></div>'],
    ['region fill in element content', '<aside>{{region:aside}}</aside>', 'html', '<aside><em>aside</em></aside>'],
    ['region the context does not name', '<main>{{region:main}}</main>', 'html', '<main></main>'],
    ['number in bare code', 'setTimeout(fn, {{delay_ms}});', 'js', 'setTimeout(fn, 300);'],
    ['boolean in bare code', 'var on = {{on}};', 'js', 'var on = true;'],
    [
      'value in a script string inside markup',
      '<script>var t = "{{title}}";</script>',
      'html',
      '<script>var t = "Hi & \\u003cbye>";</script>',
    ],
    ['css value', '.x { content-visibility: {{title}} }', 'css', '.x { content-visibility: Hi & bye }'],
    ['css url', '.x { background: url("{{src}}") }', 'css', '.x { background: url("https://example.com/a%20b.png") }'],
    [
      'data file text is unescaped',
      '{"title": "{{title}}", "on": {{on}}}',
      'text',
      '{"title": "Hi & <bye>", "on": true}',
    ],
    [
      'the same placeholder in two contexts',
      '<a title="{{title}}">{{title}}</a>',
      'html',
      '<a title="Hi &amp; &lt;bye&gt;">Hi &amp; &lt;bye&gt;</a>',
    ],
    ['a number as JSON writes it', '<b>{{delay_ms}}</b>', 'html', '<b>300</b>'],
    ['a forbidden scheme in element text is written escaped', '<p>{{evil}}</p>', 'html', '<p>javascript:alert(1)</p>'],
  ];
  it.each(rows)('%s', (_label, source, language, expected) => {
    expect(render(source, full, language).text).toBe(expected);
  });

  it('escapes a script-breaking value inside a script string as a script string, not as text', () => {
    const out = render(
      `<script>var t = '{{v}}';</script>`,
      { parameters: { v: `');</script><script>alert(1)` } },
      'html',
    );
    expect(out.text).toBe(`<script>var t = '\\');\\u003c/script>\\u003cscript>alert(1)';</script>`);
  });

  it('reports the names it substituted, first use first', () => {
    const out = render('{{title}}{{id}}{{title}}{{region:aside}}{{children}}', full, 'html');
    expect(out.used).toEqual(['title', 'id', 'region:aside', 'children']);
  });

  it('renders children empty when the context has none', () => {
    expect(render('<div>{{children}}</div>', { parameters: {} }, 'html').text).toBe('<div></div>');
  });

  it('renders an optional name empty and any other missing name as an error', () => {
    expect(render('<b>{{maybe}}</b>', { parameters: {} }, 'html', { optional: ['maybe'] }).text).toBe('<b></b>');
  });

  const failures: Array<[string, string, TemplateContext, TemplateLanguage, string]> = [
    [
      'missing parameter',
      '<p>{{ missing }}</p>',
      { parameters: { a: '1' }, id: 'S-1' },
      'html',
      "Unknown placeholder {{ missing }}: no value supplied for 'missing'. Available: a, id, children",
    ],
    [
      'nothing available at all',
      '{{x}}',
      { parameters: {} },
      'js',
      "Unknown placeholder {{x}}: no value supplied for 'x'. Available: children",
    ],
    [
      'children inside an attribute',
      '<div title="{{children}}">',
      full,
      'html',
      'Unknown placeholder {{children}}: children is markup and can only land in element content. Available: title, delay_ms, on, src, evil, id, class, children, region:aside',
    ],
    [
      'a region fill in a script',
      '<script>{{region:aside}}</script>',
      { parameters: {}, regions: { aside: 'x' } },
      'html',
      'Unknown placeholder {{region:aside}}: region:aside is markup and can only land in element content. Available: children, region:aside',
    ],
    [
      'children in a stylesheet',
      '{{children}}',
      { parameters: {} },
      'css',
      'Unknown placeholder {{children}}: children is markup and can only land in element content. Available: children',
    ],
    [
      'a region without a name',
      '<div>{{region}}</div>',
      { parameters: {} },
      'html',
      'Unknown placeholder {{region}}: a region placeholder needs a name, as {{region:main}}. Available: children',
    ],
    [
      'a unit after a number in bare code',
      'setTimeout(fn, {{delay}});',
      { parameters: { delay: '300ms' } },
      'js',
      "Unknown placeholder {{delay}}: value for 'delay' is not a number, and bare code position accepts only numeric or boolean literals. Available: delay, children",
    ],
    [
      'a forbidden scheme in an attribute',
      '<a href="{{href}}">',
      { parameters: { href: 'jAvA&#X73;cript:alert(1)' } },
      'html',
      "Unknown placeholder {{href}}: value for 'href' uses a forbidden URL scheme and was refused. Available: href, children",
    ],
    [
      'a forbidden scheme in a script src',
      '<script src="{{src}}"></script>',
      { parameters: { src: 'javascript:alert(1)' } },
      'html',
      "Unknown placeholder {{src}}: value for 'src' uses a forbidden URL scheme and was refused. Available: src, children",
    ],
    [
      'a forbidden scheme in a css url',
      '.a { background: url({{img}}) }',
      { parameters: { img: ' data:text/html,x' } },
      'css',
      "Unknown placeholder {{img}}: value for 'img' uses a forbidden URL scheme and was refused. Available: img, children",
    ],
    [
      'the id in bare code',
      'var n = {{id}};',
      { parameters: {}, id: 'S-1' },
      'js',
      "Unknown placeholder {{id}}: value for 'id' is not a number, and bare code position accepts only numeric or boolean literals. Available: id, children",
    ],
    [
      'an inherited member is no parameter',
      '{{constructor}}',
      { parameters: {} },
      'text',
      "Unknown placeholder {{constructor}}: no value supplied for 'constructor'. Available: children",
    ],
  ];
  it.each(failures)('raises TemplateError for %s', (_label, source, context, language, message) => {
    let caught: unknown = null;
    try {
      render(source, context, language);
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(TemplateError);
    expect((caught as TemplateError).name).toBe('TemplateError');
    expect((caught as TemplateError).message).toBe(message);
    expect((caught as TemplateError).placeholder).toBe(source.match(/\{\{[^}]*\}\}/)?.[0]);
  });

  it('accepts 300 and 1.5e3 in bare code and refuses 300ms', () => {
    const source = 'setTimeout(fn, {{delay_ms}})';
    expect(render(source, { parameters: { delay_ms: 300 } }, 'js').text).toBe('setTimeout(fn, 300)');
    expect(render(source, { parameters: { delay_ms: '1.5e3' } }, 'js').text).toBe('setTimeout(fn, 1.5e3)');
    expect(() => render(source, { parameters: { delay_ms: '300ms' } }, 'js')).toThrow(TemplateError);
  });

  it('keeps a comment apostrophe, a regular expression quote and division out of the string context', () => {
    const context = { parameters: { n: '1;alert(1)' } };
    for (const source of ["// don't\nvar x = {{n}};", 'var r = /"/; var x = {{n}};', 'var x = a / b; var y = {{n}};']) {
      expect(() => render(source, context, 'js')).toThrow(/is not a number/);
    }
  });
});

describe('records', () => {
  const record = snippetRecord('card', {
    parameters: [parameter('title', 'Hello'), parameter('count', 3, { type: 'number' }), parameter('alt', null)],
    regions: [
      { name: 'main', empty: 'demo', demo: '<p>demo</p>' },
      { name: 'aside', empty: 'collapse', demo: '<p>hidden</p>' },
      { name: 'foot', empty: 'demo' },
    ],
    code_blocks: {
      html_code: '<div>{{title}}{{alt}}{{region:main}}{{region:other}}{{children}}{{ghost}}</div>',
      css_code: '.a { width: {{count}}px }',
      javascript_code: null,
      php_code: "function mx_handler_card(array $input) { return ['n' => 86400 * {{count}}, 't' => '{{title}}']; }",
      sql_code: '{{x:y}}',
    },
  });

  it('builds the defaults context: non-null defaults, demo regions with demo markup, fixed identity', () => {
    expect(snippetDefaultsContext(record)).toEqual({
      parameters: { title: 'Hello', count: 3 },
      id: 'snippet-id',
      className: 'snippet-class',
      children: '',
      regions: { main: '<p>demo</p>' },
    });
  });

  it('lists every placeholder nothing stands behind, slot by slot', () => {
    expect(undeclaredPlaceholders(record)).toEqual([
      'html_code references {{region:other}} but no region declares it',
      'html_code references {{ghost}} but no parameter declares it',
      'sql_code references {{region:y}} but no region declares it',
    ]);
  });

  it('renders the PHP slot under the script rules, and answers a slot that cannot render as written', () => {
    expect(renderedPhpCode(record)).toBe(
      "function mx_handler_card(array $input) { return ['n' => 86400 * 3, 't' => 'Hello']; }",
    );
    const broken = snippetRecord('b', { code_blocks: { ...record.code_blocks, php_code: 'return {{title}};' } });
    expect(
      renderedPhpCode(snippetRecord('c', { parameters: [parameter('title', 'x y')], code_blocks: broken.code_blocks })),
    ).toBe('return {{title}};');
    expect(renderedPhpCode(snippetRecord('d'))).toBeNull();
  });

  it('converts retired placeholders and counts them', () => {
    expect(convertLegacyPlaceholders('<div id="[[ID]]">[[Title]] [[BODY_TEXT]] [[1x]]</div>')).toEqual({
      text: '<div id="{{id}}">{{title}} {{body_text}} [[1x]]</div>',
      converted: 3,
    });
  });
});
