import { describe, expect, it } from 'vitest';

import { compile } from './compile';
import { createEmitContext, themeTokenIds, warn } from './context';
import { seededRandom } from '../ir/testSupport';
import { buildDocumentHtml, escapeInlineScript, indentBlock } from './document';
import { node, pageTree, TOKENS } from './testSite';
import type { CompileResult, DocumentHead } from './types';

const result: Pick<CompileResult, 'html' | 'css' | 'js' | 'headLinks' | 'vendorAssets'> = {
  html: '<div class="el-D-1" data-el-id="D-1"></div>',
  css: 'a { b: c; }\n\nd { e: f; }\n',
  js: '',
  headLinks: [],
  vendorAssets: [],
};

describe('buildDocumentHtml', () => {
  it('writes the inline document without a script element when the script is empty', () => {
    expect(buildDocumentHtml(result, { title: 'A & B' })).toBe(
      [
        '<!doctype html>',
        '<html lang="en">',
        '<head>',
        '  <meta charset="utf-8">',
        '  <meta name="viewport" content="width=device-width, initial-scale=1">',
        '  <title>A &amp; B</title>',
        '  <style>',
        '  a { b: c; }',
        '',
        '  d { e: f; }',
        '  </style>',
        '</head>',
        '<body>',
        '<div class="el-D-1" data-el-id="D-1"></div>',
        '</body>',
        '</html>',
        '',
      ].join('\n'),
    );
  });

  it('links both files in the linked layout, and falls back to inline without a script name', () => {
    const linked = buildDocumentHtml(result, {
      layout: 'linked',
      cssName: 'index.css',
      jsName: 'index.js',
      indent: '\t',
      lang: 'de',
      dataTheme: 'dark',
    });
    expect(linked).toContain('<html lang="de" data-theme="dark">');
    expect(linked).toContain('\t<link rel="stylesheet" href="index.css">\n</head>');
    expect(linked).toContain('</div>\n\t<script src="index.js"></script>\n</body>');
    const fallback = buildDocumentHtml(result, { layout: 'linked', cssName: 'index.css' });
    expect(fallback).toContain('  <style>');
    expect(fallback).not.toContain('index.css');
  });

  it('writes the boot script, head links and library files before the page stylesheet', () => {
    const doc = buildDocumentHtml(
      {
        ...result,
        headLinks: [{ rel: 'manifest', href: '../site.webmanifest' }],
        vendorAssets: [
          {
            dependency: 'plyr',
            fileName: 'vendor/plyr/3.8.5/dist/plyr.css',
            href: 'vendor/plyr/3.8.5/dist/plyr.css',
            kind: 'style',
          },
          {
            dependency: 'plyr',
            fileName: 'vendor/plyr/3.8.5/dist/plyr.min.js',
            href: 'vendor/plyr/3.8.5/dist/plyr.min.js',
            kind: 'script',
          },
        ],
      },
      { bootScriptSrc: '../mx-theme.js', vendorHrefPrefix: '../' },
    );
    expect(doc).toContain(
      [
        '  <title></title>',
        '  <script src="../mx-theme.js"></script>',
        '  <link rel="manifest" href="../site.webmanifest">',
        '  <link rel="stylesheet" href="../vendor/plyr/3.8.5/dist/plyr.css">',
        '  <script src="../vendor/plyr/3.8.5/dist/plyr.min.js"></script>',
        '  <style>',
      ].join('\n'),
    );
  });

  it('writes the head facts in their fixed order', () => {
    const head: DocumentHead = {
      title: 'Widget "pro"',
      siteName: 'Shop',
      description: 'Best <widget>',
      canonicalUrl: 'https://shop.example/w/',
      ogUrl: 'https://shop.example/w/',
      socialImage: 'https://cdn.example/w.png',
      themeColors: [
        { themeId: 'light', value: '#fff' },
        { themeId: 'dark', value: '#000' },
        { themeId: 'sepia', value: '#f4ecd8' },
      ],
      breadcrumbJsonLd: '{"a":1}',
    };
    const doc = buildDocumentHtml(result, { title: 'ignored', head });
    expect(doc.slice(doc.indexOf('<title>'), doc.indexOf('  <style>'))).toBe(
      [
        '<title>Widget "pro"</title>',
        '  <meta name="description" content="Best &lt;widget&gt;">',
        '  <meta name="theme-color" content="#fff" media="(prefers-color-scheme: light)">',
        '  <meta name="theme-color" content="#000" media="(prefers-color-scheme: dark)">',
        '  <meta name="theme-color" content="#f4ecd8">',
        '  <link rel="canonical" href="https://shop.example/w/">',
        '  <meta property="og:site_name" content="Shop">',
        '  <meta property="og:title" content="Widget &quot;pro&quot;">',
        '  <meta property="og:type" content="website">',
        '  <meta property="og:url" content="https://shop.example/w/">',
        '  <meta property="og:image" content="https://cdn.example/w.png">',
        '  <meta property="og:description" content="Best &lt;widget&gt;">',
        '  <meta name="twitter:card" content="summary_large_image">',
        '  <meta name="twitter:title" content="Widget &quot;pro&quot;">',
        '  <meta name="twitter:description" content="Best &lt;widget&gt;">',
        '  <meta name="twitter:image" content="https://cdn.example/w.png">',
        '  <script type="application/ld+json">',
        '  {"a":1}',
        '  </script>',
        '',
      ].join('\n'),
    );
  });

  it('writes a summary card without a social image, and leaves out head addresses that would run script', () => {
    const doc = buildDocumentHtml(result, {
      title: 'T',
      head: {
        siteName: 'S',
        themeColors: [],
        canonicalUrl: 'javascript:alert(1)',
        ogUrl: ' JAVASCRIPT:x',
        socialImage: 'data:text/html,<b>',
      },
    });
    expect(doc).toContain('<meta name="twitter:card" content="summary">');
    expect(doc).not.toMatch(/canonical|og:url|og:image|twitter:image|javascript/i);
  });
});

describe('escapeInlineScript', () => {
  it.each([
    ['a closing tag in capitals keeps its letters', 'var s = "</SCRIPT>";', 'var s = "<\\/SCRIPT>";'],
    ['a closing tag outside strings', 'x(); </script> y();', 'x(); <\\/script> y();'],
    ['a comment opener inside a string', "var s = '<!--';", "var s = '<\\u0021--';"],
    ['a comment opener outside strings stays', 'a <!-- b', 'a <!-- b'],
    [
      'line and block comments are copied',
      '// "<!--"\n/* \'<!--\' */ var t = `<!--${1}`;',
      '// "<!--"\n/* \'<!--\' */ var t = `<\\u0021--${1}`;',
    ],
    ['an unterminated string runs to the end', 'var s = "<!-- open', 'var s = "<\\u0021-- open'],
    ['an escaped quote stays inside the string', 'var s = "a\\"<!--";', 'var s = "a\\"<\\u0021--";'],
  ])('%s', (_label, js, expected) => {
    expect(escapeInlineScript(js)).toBe(expected);
  });

  it('gives what copying plain code a character at a time gave, on random scripts', () => {
    // The scan as it first stood, kept here as the reference.
    const reference = (js: string): string => {
      const text = js.replace(/<\/script/gi, (match) => `<\\${match.slice(1)}`);
      let out = '';
      let i = 0;
      while (i < text.length) {
        const c = text[i];
        if (c === '"' || c === "'" || c === '`') {
          let j = i + 1;
          while (j < text.length && text[j] !== c) j += text[j] === '\\' ? 2 : 1;
          const end = Math.min(j + 1, text.length);
          out += text.slice(i, end).replace(/<!--/g, '<\\u0021--');
          i = end;
        } else if (c === '/' && text[i + 1] === '/') {
          const newline = text.indexOf('\n', i);
          const end = newline < 0 ? text.length : newline;
          out += text.slice(i, end);
          i = end;
        } else if (c === '/' && text[i + 1] === '*') {
          const close = text.indexOf('*/', i + 2);
          const end = close < 0 ? text.length : close + 2;
          out += text.slice(i, end);
          i = end;
        } else {
          out += c;
          i += 1;
        }
      }
      return out;
    };
    const next = seededRandom(11);
    const pieces = ['"', "'", '`', '/', '*', '\\', '\n', '<!--', '</script>', 'a', ' ', 'x = 1;'];
    for (let run = 0; run < 2000; run += 1) {
      const js = Array.from(
        { length: 1 + Math.floor(next() * 30) },
        () => pieces[Math.floor(next() * pieces.length)],
      ).join('');
      expect(escapeInlineScript(js), JSON.stringify(js)).toBe(reference(js));
    }
  });

  it('is what the inline document writes', () => {
    const doc = buildDocumentHtml({ ...result, js: 'var a = "</script>";\n\nrun();\n' });
    expect(doc).toContain('  <script>\n  var a = "<\\/script>";\n\n  run();\n  </script>\n</body>');
  });

  it.each([
    ['a\n\n  b\n', '  a\n\n    b'],
    ['', ''],
    ['\n', ''],
    ['\n\n', '\n'],
    ['\na\n', '\n  a'],
    ['a\r\n\r\nb', '  a\r\n  \r\n  b'],
  ])('indents %j without trailing whitespace', (text, indented) => {
    expect(indentBlock(text, '  ')).toBe(indented);
  });

  it('indents a long text a run at a time as one pass over it would', () => {
    const reference = (text: string, indent: string) => {
      const body = text.endsWith('\n') ? text.slice(0, -1) : text;
      const rest = body.replace(/\n(?=[^\n])/g, () => `\n${indent}`);
      return body === '' || body.startsWith('\n') ? rest : `${indent}${rest}`;
    };
    const next = seededRandom(5);
    const lines = [
      '',
      '',
      'a',
      '  b { c: d; }',
      'x'.repeat(9000),
      'y'.repeat(20000),
      '$&',
      // Many short lines, so a run ends anywhere among them.
      '  k: v;\n'.repeat(20000 + Math.floor(next() * 100)),
    ];
    for (let run = 0; run < 40; run += 1) {
      // Long runs of lines, empty ones among them, so run ends fall before, on and after empty lines.
      const text = Array.from({ length: 1 + Math.floor(next() * 60) }, () => lines[Math.floor(next() * lines.length)])
        .join('\n')
        .concat(next() < 0.5 ? '\n' : '');
      for (const indent of ['  ', '$$ ']) expect(indentBlock(text, indent) === reference(text, indent)).toBe(true);
    }
  });
});

describe('the compile context', () => {
  const tree = pageTree(node('D-1', 'div'));

  it('keeps one warning per code, element and message', () => {
    const context = createEmitContext(tree, {});
    warn(context, 'unknown-child', 'D-1', 'x');
    warn(context, 'unknown-child', 'D-1', 'x');
    warn(context, 'unknown-child', null, 'x');
    warn(context, 'malformed-props', 'D-1', 'x');
    expect(context.warnings.map((warning) => `${warning.code}:${warning.elementId}`)).toEqual([
      'unknown-child:D-1',
      'unknown-child:null',
      'malformed-props:D-1',
    ]);
  });

  it('has no token ids to check against without a theme or with an empty token list', () => {
    expect(themeTokenIds({})).toBeNull();
    expect(themeTokenIds({ theme: { tokens: [] } })).toBeNull();
    expect([...(themeTokenIds({ theme: { tokens: TOKENS } }) ?? [])]).toEqual(['brand', 'font-body', 'space']);
  });

  it('measures the compile with the injected clock, outside the artefacts', () => {
    let reading = 5;
    expect(compile(tree, { now: () => 5 }).durationMs).toBe(0);
    expect(compile(tree, { now: () => (reading += 7) }).durationMs).toBe(7);
  });
});
