import { describe, expect, it } from 'vitest';
import type { CompilerWarning } from '../../compiler/types';
import { COMPILER_WARNING_CODES, COMPILER_WARNING_SEVERITY } from '../../compiler/types';
import {
  checkPage,
  hasTopLevelReturn,
  isBlockingCompilerCode,
  stripOpaque,
  tagBalance,
  type PageGateInput,
} from './pageGate';

function input(over: Partial<PageGateInput> = {}): PageGateInput {
  return {
    html: '<main data-el-id="root"><p data-el-id="t1">Hi</p></main>',
    css: '.a { color: red; }',
    js: 'document.title = "x";',
    documentHtml: '<!doctype html><html><head><title>T</title></head><body><main><p>Hi</p></main></body></html>',
    warnings: [],
    elementIds: ['root', 't1'],
    ...over,
  };
}

const messages = (i: PageGateInput) => checkPage(i).findings.map((f) => `${f.stage}/${f.severity}: ${f.message}`);

describe('checkPage', () => {
  it('passes a sound page with both stages run', () => {
    expect(checkPage(input())).toEqual({
      findings: [],
      errorCount: 0,
      warningCount: 0,
      stagesExecuted: ['structural', 'syntax'],
    });
  });

  it.each([
    ['<div><span></div>', 'structural/error: html: closing </div> does not match opening <span>'],
    ['<div></div></section>', 'structural/error: html: closing </section> with no matching opening tag'],
    ['<div><section><div>', 'structural/error: html: unclosed tag(s): div, section'],
    ['<ul><li>a<li>b</ul><img src="x"><br/><p>x', null],
    ['<!-- <div> --><style>a>b{}</style><script>if (a<b) {}</script>', null],
    [
      '<script>var s = "</script>";</script>',
      "structural/error: html: the page's script contains the text </script>, which ends the script element early and leaves the rest of the script as page text (closing </script> with no matching opening tag)",
    ],
  ])('balances the tags of %s', (doc, finding) => {
    expect(messages(input({ documentHtml: doc }))).toEqual(finding === null ? [] : [finding]);
  });

  it('blocks only on compiler codes whose text says the page is broken', () => {
    const warn = (code: string): CompilerWarning => ({ code, elementId: null, message: 'm' }) as CompilerWarning;
    const result = checkPage(
      input({
        warnings: [
          warn('anchored-strategy-warning'),
          warn('free-box-unsupported-property'),
          warn('unrouted-form'),
          warn('snippet-unresolved'),
        ],
      }),
    );
    expect(result.findings.map((f) => f.severity)).toEqual(['warning', 'warning', 'warning', 'error']);
    expect(result.errorCount).toBe(1);
    expect(result.warningCount).toBe(3);
    // Every code the compiler can raise is classified; an unknown one blocks.
    for (const code of COMPILER_WARNING_CODES) {
      expect([code, isBlockingCompilerCode(code)]).toEqual([code, COMPILER_WARNING_SEVERITY[code] === 'error']);
    }
    expect(COMPILER_WARNING_CODES.filter(isBlockingCompilerCode).sort()).toEqual([
      'binding-not-emitted',
      'empty-image-src',
      'forbidden-url-scheme',
      'form-no-submit',
      'nav-not-bound',
      'root-missing',
      'snippet-template-failed',
      'snippet-unresolved',
      'unknown-child',
      'unresolved-icon-name',
    ]);
    expect(isBlockingCompilerCode('a-new-code')).toBe(true);
    expect(isBlockingCompilerCode('toString')).toBe(true);
    expect(isBlockingCompilerCode('unresolved-font-family')).toBe(false);
  });

  it('names every element the markup lost, in tree order', () => {
    expect(messages(input({ elementIds: ['root', 'a', 't1', 'b'] }))).toEqual([
      'structural/error: markup carries no element for a, b',
    ]);
  });

  it.each([
    ['a { b: "}" } /* } */', []],
    ['a { } /* open', ['css: a comment is opened and never closed, so every rule after it is part of the comment']],
    ['a { } }', ['css: unbalanced braces, a closing brace has no opening one']],
    ['a { b { ', ['css: unbalanced braces, 2 block(s) unclosed']],
    ['} a {', ['css: unbalanced braces, a closing brace has no opening one']],
    ['a { b: "\\"{" } c { d: \'/*\' }', []],
    ["a { b: 'x }", ['css: unbalanced braces, 1 block(s) unclosed']],
    ['a { /* { */ b { } /* a { } */', ['css: unbalanced braces, 1 block(s) unclosed']],
    ['/* a { ', ['css: a comment is opened and never closed, so every rule after it is part of the comment']],
    [
      'a { } } b { /* open',
      [
        'css: a comment is opened and never closed, so every rule after it is part of the comment',
        'css: unbalanced braces, a closing brace has no opening one',
      ],
    ],
  ])('checks the stylesheet %s', (css, found) => {
    expect(messages(input({ css }))).toEqual(found.map((m) => `syntax/error: ${m}`));
  });

  it.each([
    ['', []],
    ['function f() { return 1; }\nconst t = `a${1}`;', []],
    [
      'if (x) { f(); }\nreturn;',
      ['javascript: a top-level return is not allowed in a classic script, and the page would fail on load'],
    ],
    ['import x from "y";', ["javascript: 'import' and 'export' may appear only with 'sourceType: module'"]],
    ['await load();', ['javascript: Unexpected token load']],
    ['function (', ['javascript: Unexpected token (']],
  ])('parses the script %s without running it', (js, found) => {
    expect(messages(input({ js }))).toEqual(found.map((m) => `syntax/error: ${m}`));
  });

  it('scans for a top-level return past strings and comments', () => {
    expect(hasTopLevelReturn('const s = "return"; // return\n/* return */ x.returnValue = 1;')).toBe(false);
    expect(hasTopLevelReturn('const s = "a";return')).toBe(true);
    expect(hasTopLevelReturn('x = 1 // unterminated return')).toBe(false);
    expect(hasTopLevelReturn('({ a() { return 1; } })')).toBe(false);
  });

  it('never evaluates the script it checks', () => {
    const g = globalThis as { gateRan?: boolean };
    checkPage(input({ js: 'globalThis.gateRan = true;' }));
    expect(g.gateRan).toBeUndefined();
  });

  // The plain readings of the two scans, by pattern and by character: the fast scanners answer exactly as they do.
  const strippedByPattern = (html: string) =>
    html.replace(/<!--[\s\S]*?(?:-->|$)/g, '').replace(/(<(script|style)\b[^>]*>)[\s\S]*?(?=<\/\2\s*>|$)/gi, '$1');
  function returnByCharacter(js: string): boolean {
    let depth = 0;
    let previous = '';
    for (let i = 0; i < js.length;) {
      const c = js[i]!;
      if (c === '"' || c === "'" || c === '`') {
        let j = i + 1;
        while (j < js.length && js[j] !== c) j += js[j] === '\\' ? 2 : 1;
        i = j + 1;
        previous = c;
        continue;
      }
      if (c === '/' && (js[i + 1] === '/' || js[i + 1] === '*')) {
        const end = js.indexOf(js[i + 1] === '/' ? '\n' : '*/', i + 2);
        if (end < 0) return false;
        i = end + (js[i + 1] === '/' ? 1 : 2);
        continue;
      }
      if (c === '{') depth += 1;
      else if (c === '}') depth = Math.max(0, depth - 1);
      if (
        depth === 0 &&
        js.startsWith('return', i) &&
        !/[A-Za-z0-9_$]/.test(js[i + 6] ?? '') &&
        (previous === '' || ';{}):"\'`'.includes(previous))
      )
        return true;
      if (!/\s/.test(c)) previous = c;
      i += 1;
    }
    return false;
  }

  it.each([
    '<p>a</p>',
    '<!-- a --><p>b<!-- c -->d</p><!-- open',
    '<!--><p>x</p>--><i>',
    '<style>a>b{}</style><STYLE media="x">p{}</Style ><script>if (a<b) {}</script>',
    '<script>var s = "</script>";</script>',
    '<script src="x"></script><script>never closed <div>',
    '<SCRIPT>a</script><scripts>b</scripts><styles>c</style>',
    '<script><!-- hidden --></script><p>',
    '<script>a</script   ><style>b</styl></style>',
    '<script type="text/x">x</SCRIPT>tail<style',
  ])('strips comments, scripts and styles of %s as the patterns do', (html) => {
    expect(stripOpaque(html)).toBe(strippedByPattern(html));
  });

  // The tag pattern the balance was first read with; the scanner must answer exactly as it does.
  function balanceByPattern(documentHtml: string): { error: string | null; unclosed: string[] } {
    const voids = ['area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source'];
    const optional = ['html', 'head', 'body', 'li', 'dt', 'dd', 'p', 'rt', 'rp', 'optgroup', 'option', 'colgroup'];
    const skipped = new Set([...voids, 'track', 'wbr', ...optional, 'caption', 'thead', 'tbody', 'tfoot', 'tr']);
    skipped.add('td').add('th');
    const stack: string[] = [];
    const tag = /<(\/?)([a-zA-Z][a-zA-Z0-9-]*)((?:"[^"]*"|'[^']*'|[^'">])*)>/g;
    const text = stripOpaque(documentHtml);
    for (let m = tag.exec(text); m !== null; m = tag.exec(text)) {
      const closing = m[1] === '/';
      const name = m[2]!.toLowerCase();
      if (skipped.has(name) || (!closing && m[3]!.trimEnd().endsWith('/'))) continue;
      if (!closing) {
        stack.push(name);
        continue;
      }
      const open = stack.pop();
      if (open === undefined) return { error: `closing </${name}> with no matching opening tag`, unclosed: [] };
      if (open !== name) return { error: `closing </${name}> does not match opening <${open}>`, unclosed: [] };
    }
    return { error: null, unclosed: [...new Set(stack)] };
  }

  it.each([
    '<div><span></div>',
    '<DIV class="a>b" data-x=\'c>d\'><Span></span></div>',
    '<div title="never closed><p></div>',
    '<div title=\'x"y\'>a</div><i title="it\'s">b</i>',
    '<a <b>c</a>',
    '< div></div><1a></1a></ a>',
    '<a/b></a><br/><custom-el / ></custom-el><x-y\n/>',
    '<section\n  data-a="1"\n>text</section\n><ul><li>one<li>two</ul>',
    '</div>',
    '<div><section><div>',
    '<p>x<div>y</div>',
    '<a href="q?x=1&amp;y=<2>">link</a><em>',
    '<div>',
    'plain text < with > signs <',
    '<div "><span>',
  ])('balances %j as the tag pattern does', (doc) => {
    expect(tagBalance(doc)).toEqual(balanceByPattern(doc));
  });

  it('balances seeded random markup as the tag pattern does', () => {
    const pieces = [
      '<div',
      '<DIV',
      '</div',
      '<span',
      '</span',
      '<br',
      '<p',
      '</p',
      '<a-b',
      '</a-b',
      '<',
      '</',
      '>',
      '/>',
      ' ',
      '\n',
      '"',
      "'",
      '="x>y"',
      "='a\"b'",
      'x',
      '<li',
      '<!-- c -->',
      '<script>a<b</script>',
      '<style>',
    ];
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    for (let round = 0; round < 500; round++) {
      let doc = '';
      const length = 1 + Math.floor(next() * 40);
      for (let i = 0; i < length; i++) doc += pieces[Math.floor(next() * pieces.length)];
      expect(tagBalance(doc), doc).toEqual(balanceByPattern(doc));
    }
  });

  it.each([
    'return',
    'x;return 1',
    'x\u00a0return',
    'a\u2028return',
    'f()\treturn;',
    '"a\\"return"return',
    '`${return}`',
    'returned = 1',
    'return$',
    'x = {}; return',
    '{ return }',
    'a)return',
    'a\nreturn',
    'a+return',
    '// c\nreturn',
    '/* c */return',
    "'unterminated",
  ])('finds a top-level return in %j as a character reading does', (js) => {
    expect(hasTopLevelReturn(js)).toBe(returnByCharacter(js));
  });
});
