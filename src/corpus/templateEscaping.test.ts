import { describe, expect, it } from 'vitest';

import {
  contextAt,
  contextsAt,
  endsInsideQuotes,
  escapeFor,
  hasForbiddenUrlScheme,
  isJsNumberLiteral,
  type EscapingContext,
  type TemplateLanguage,
} from './templateEscaping';

describe('hasForbiddenUrlScheme', () => {
  const rows: Array<[string, string, boolean]> = [
    ['plain', 'javascript:alert(1)', true],
    ['mixed case', 'JaVaScRiPt:alert(1)', true],
    ['mixed case with a hexadecimal reference for one letter', 'jAvA&#X73;cript:alert(1)', true],
    ['hexadecimal reference without its semicolon', '&#x6a;avascript:alert(1)', true],
    ['decimal reference', '&#106;avascript:alert(1)', true],
    ['decimal reference padded with zeros', '&#0000000106;avascript:alert(1)', true],
    ['tab reference inside the scheme word', 'java&#x09;script:alert(1)', true],
    ['raw tab inside the scheme word', 'java\tscript:alert(1)', true],
    ['newline reference inside the scheme word', 'java&#10;script:alert(1)', true],
    ['preceded by a blank', '   javascript:alert(1)', true],
    ['preceded by a blank written as a reference', '&#32;javascript:alert(1)', true],
    ['preceded by a control character', '\u0001javascript:alert(1)', true],
    ['C1 control inside the word', 'java\u0085script:x', true],
    ['named colon reference', 'javascript&colon;alert(1)', true],
    ['named colon reference in capitals without semicolon', 'javascript&COLONalert(1)', true],
    ['named semi reference reads as a colon', 'javascript&semi;alert(1)', true],
    ['vbscript', 'VBScript:msgbox(1)', true],
    ['html data URL', 'data:text/html,<script>alert(1)</script>', true],
    ['html data URL in capitals', ' DATA:TEXT/HTML;base64,PHNjcmlwdD4=', true],
    ['image data URL', 'data:image/png;base64,iVBORw0KGgo=', false],
    ['https address', 'https://example.com/a?b=javascript:', false],
    ['relative path', 'assets/images/javascript:x.png', false],
    ['scheme word without colon', 'javascript', false],
    ['empty', '', false],
    ['blank', '  \t ', false],
    ['escaped ampersand decodes once', '&amp;#106;avascript:alert(1)', false],
    ['impossible code point', '&#x110000;avascript:', false],
  ];
  it.each(rows)('%s', (_label, value, expected) => {
    expect(hasForbiddenUrlScheme(value)).toBe(expected);
  });
});

describe('escapeFor', () => {
  const rows: Array<[EscapingContext, string, string]> = [
    ['html-text', `<a href="x">Tom & 'Jerry'</a>`, `&lt;a href="x"&gt;Tom &amp; 'Jerry'&lt;/a&gt;`],
    ['html-text', '&lt;', '&amp;lt;'],
    ['html-attribute', `"x" onload='y' <b> & c`, '&quot;x&quot; onload=&#39;y&#39; &lt;b&gt; &amp; c'],
    ['css-value', 'red; } body { color: blue', 'red  body  color: blue'],
    ['css-value', 'red /* x */ blue', 'red  blue'],
    ['css-value', '1px /* never closed', '1px  never closed'],
    ['css-value', 'a*/b', 'ab'],
    ['css-value', '//**', ''],
    ['css-value', '/;*x', 'x'],
    ['css-value', '</style><script>', '/stylescript'],
    ['css-string', 'say "hi"\nnow \\ here', 'say \\"hi\\"\\A now \\\\ here'],
    ['css-string', "it's </style>", "it\\'s \\3c /style\\3e "],
    ['css-url', 'a b/c?d=1&e#f', 'a%20b/c?d=1&e#f'],
    ['css-url', `x'(y)"z`, 'x%27%28y%29%22z'],
    ['css-url', 'é\t100%', '%C3%A9%09100%25'],
    ['css-url', 'lone \ud800 surrogate', 'lone%20%EF%BF%BD%20surrogate'],
    ['js-string', `a'b"c\`d\${e}\\f\ng\rh</script>`, `a\\'b\\"c\\\`d\\\${e}\\\\f\\ng\\rh\\u003c/script>`],
    ['js-number', '-1.5e3', '-1.5e3'],
    ['js-number', 'true', 'true'],
    ['plain-text', '<b>{"x": 1}</b>', '<b>{"x": 1}</b>'],
  ];
  it.each(rows)('%s escapes %j', (context, value, expected) => {
    expect(escapeFor(value, context)).toBe(expected);
  });

  it('refuses a forbidden scheme in an attribute or a url(), and a non-literal in code position', () => {
    expect(() => escapeFor(' javascript:alert(1)', 'html-attribute')).toThrow(
      'refused URL with a forbidden scheme, received:  javascript:alert(1)',
    );
    expect(() => escapeFor('data:text/html,x', 'css-url')).toThrow('refused URL with a forbidden scheme');
    expect(() => escapeFor('300ms', 'js-number')).toThrow(
      'js-number escaping accepts only numeric and boolean literals, received: 300ms',
    );
    const long = `1;${'x'.repeat(100)}`;
    expect(() => escapeFor(long, 'js-number')).toThrow(`received: ${long.slice(0, 60)}`);
    // Text contexts write such a value harmlessly.
    expect(escapeFor('javascript:alert(1)', 'html-text')).toBe('javascript:alert(1)');
  });
});

describe('isJsNumberLiteral', () => {
  it.each([
    ['300', true],
    ['1.5e3', true],
    ['.5', true],
    ['-2', true],
    ['1E-7', true],
    ['false', true],
    ['300ms', false],
    ['1.', false],
    ['+1', false],
    ['0x1f', false],
    ['NaN', false],
    ['', false],
    ['1;alert(1)', false],
    ['True', false],
  ])('%s', (value, expected) => {
    expect(isJsNumberLiteral(value)).toBe(expected);
  });
});

describe('endsInsideQuotes', () => {
  it.each([
    ['var a = "open', true],
    ['var a = "closed"', false],
    ["var a = 'it\\'s", true],
    ['var a = `tpl', true],
    ["// don't\nvar a = ", false],
    ["/* it's */ var a = ", false],
    ['var r = /"/; var a = ', false],
    ['var r = /[\'"]/g.test(x) + ', false],
    ['var d = a / b; var s = "', true],
    ['var d = a / b / c; var t = ', false],
    ["return /'/.test(x) && ", false],
    ['x = "a\\"b', true],
    ['x = y // "quote in a comment', false],
  ])('%j', (text, expected) => {
    expect(endsInsideQuotes(text)).toBe(expected);
  });
});

describe('contextAt', () => {
  const rows: Array<[string, TemplateLanguage, EscapingContext]> = [
    ['anything @@', 'text', 'plain-text'],
    ['<p>"@@', 'text', 'plain-text'],
    ['.a { color: @@ }', 'css', 'css-value'],
    ['.a { background: url(@@) }', 'css', 'css-url'],
    ['.a { background: URL("@@") }', 'css', 'css-url'],
    ['.a { background: url(x.png); content: "@@" }', 'css', 'css-string'],
    ['.a { background: url(x.png); color: @@ }', 'css', 'css-value'],
    ['setTimeout(fn, @@)', 'js', 'js-number'],
    ["var a = '@@'", 'js', 'js-string'],
    ["// it's\nvar a = @@", 'js', 'js-number'],
    ['<p>@@</p>', 'html', 'html-text'],
    ['<a href="@@">', 'html', 'html-attribute'],
    ['<a href=@@>', 'html', 'html-attribute'],
    ['<div title="a > b @@">', 'html', 'html-attribute'],
    ["<p>Don't @@</p>", 'html', 'html-text'],
    ['<script>var a = "@@"</script>', 'html', 'js-string'],
    ['<script>var a = @@;</script>', 'html', 'js-number'],
    ['<script src="@@"></script>', 'html', 'html-attribute'],
    ['<SCRIPT type="x>y">var a = @@', 'html', 'js-number'],
    ['<script>var a = 1;</script><p>@@</p>', 'html', 'html-text'],
    ["<p>It's here</p><script>var a = @@;</script>", 'html', 'js-number'],
    ['<style>.a { background: url(@@) }</style>', 'html', 'css-url'],
    ['<style>.a::after { content: "@@" }</style>', 'html', 'css-string'],
    ['<style>.a { color: @@ }</style>', 'html', 'css-value'],
    ['<style>.a{}</style><script>var s = "@@', 'html', 'js-string'],
    ['<script>var s = 1;</script><style>.a { color: @@', 'html', 'css-value'],
    ['<script>var s = "</script>"; @@', 'html', 'html-text'],
    ['<script>var s = "x</script>@@', 'html', 'html-text'],
    ['<style>.a { content: "x</style>@@', 'html', 'html-text'],
  ];
  it.each(rows)('%j in %s', (source, language, expected) => {
    expect(contextAt(source, source.indexOf('@@'), language)).toBe(expected);
  });
});

describe('contextsAt', () => {
  // A stylesheet as a captured subtree gives it: a placeholder in every rule, with urls, strings and
  // comments between them. Read one placeholder at a time this cost a pass per placeholder.
  const rules = Array.from(
    { length: 60 },
    (_, k) =>
      `.{{class}}-D-${k} { background: url(${k % 3 === 0 ? '"a).png"' : 'b.png'}); content: "it's {{class}}" }\n` +
      (k % 7 === 0 ? `/* don't */ .{{class}}-U { background: URL({{class}}` + (k % 2 === 0 ? ') }\n' : '\n') : ''),
  ).join('');
  const rows: Array<[string, string, TemplateLanguage]> = [
    ['plain rules', '.a { color: red }\n.b { margin: 0 }', 'css'],
    ['urls open and closed', '.a { background: url(x.png) } .b { background: URL( "y', 'css'],
    ['a quoted paren in a url', '.a { background: url(")") } .b { background: url(\'(\'', 'css'],
    ['quotes, escapes and comments', '.a::after { content: "a\\"b" } /* it\'s */ .b { content: \'c', 'css'],
    ['a comment cut at its opening', '.a { color: /', 'css'],
    ['lowercasing that lengthens', '.\u0130 { background: url(x) } .b { background: url(', 'css'],
    ['the placeholder in every rule', rules, 'css'],
    ['patterns and comments', 'var r = /"/g; // it\'s\nvar s = "a\\"b" + `t` / 2; x = a / b / c; y = "', 'js'],
    ['markup', '<p title="a">x</p><script>var a = "b</script><style>.a { background: url(', 'html'],
    [
      'markup with blocks open and closed',
      '<div title="a > b" class=\'c\'>x</div><SCRIPT type="x>y">var s = "</script>"; t = \'<style>\'</script>' +
        '<style media="all">.a { content: "}" } .b { background: url(</style><p>It\'s <a href="',
      'html',
    ],
    ['markup cut inside its tags', '<script<style><script src="a"><style x="</style>', 'html'],
    [
      'markup with lowercasing that lengthens',
      '<p>\u0130</p><style>.a { background: url(x) }</style><a href="',
      'html',
    ],
    ['text', 'any "thing', 'text'],
  ];
  it.each(rows)('%s reads every offset as contextAt does', (_name, source, language) => {
    const offsets = Array.from({ length: source.length + 1 }, (_, offset) => offset);
    expect(contextsAt(source, offsets, language)).toEqual(offsets.map((offset) => contextAt(source, offset, language)));
  });

  it('keeps the order of offsets given out of order', () => {
    const source = '.a { content: "x" } .b { background: url(';
    const offsets = [source.length, 0, 16];
    expect(contextsAt(source, offsets, 'css')).toEqual(['css-url', 'css-value', 'css-string']);
  });
});
