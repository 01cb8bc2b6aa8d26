// @vitest-environment node
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import { RUNTIME_FILE_NAMES } from '../../compiler/php';
import { parameter, snippetRecord } from '../../ir/testSupport';
import type { SnippetV2 } from '../snippetRecord';
import {
  LINT_SKIPPED,
  RUNTIME_PHP_FILES,
  STATIC_SKIPPED,
  checkCssBalance,
  checkHtmlBalance,
  checkLinkage,
  checkStructure,
  checkSyntax,
  runGate,
} from './validationGate';

const CORPUS = join(__dirname, '..', '..', '..', 'resources', 'corpus', 'v2');
const corpus = (): SnippetV2[] =>
  readdirSync(CORPUS)
    .filter((name) => name.endsWith('.json'))
    .sort()
    .map((name) => JSON.parse(readFileSync(join(CORPUS, name), 'utf8')) as SnippetV2);

function code(blocks: Partial<SnippetV2['code_blocks']>): SnippetV2['code_blocks'] {
  return { html_code: '<div></div>', css_code: null, javascript_code: null, php_code: null, sql_code: null, ...blocks };
}

const messages = (findings: { message: string }[]) => findings.map((f) => f.message);

describe('the gate over the shipped corpus', () => {
  it('passes every record with the corpus option, with only the two tool skips and warnings', async () => {
    const records = corpus();
    expect(records.length).toBeGreaterThan(60);
    const result = await runGate(records, { corpus: true });
    expect(result.findings.filter((f) => f.severity === 'error').map((f) => `${f.snippetId}: ${f.message}`)).toEqual(
      [],
    );
    expect(result.stagesExecuted).toEqual(['structural', 'syntax', 'static', 'linkage']);
    expect(messages(result.findings)).toEqual(expect.arrayContaining([LINT_SKIPPED, STATIC_SKIPPED]));
  });

  it('uses a validator compiled ahead of time, which neither evaluates code nor requires a module', () => {
    const text = readFileSync(join(__dirname, 'snippetSchema.generated.js'), 'utf8');
    expect(text).not.toMatch(/new Function|\beval\(|require\(/);
    expect(text).toContain('export const validate');
  });

  it('on one record always answers at least the two skip warnings', async () => {
    const result = await runGate([corpus()[0]]);
    expect(result.warningCount).toBeGreaterThanOrEqual(2);
    expect(result.errorCount).toBe(0);
  });
});

describe('the structural stage', () => {
  const one = (over: Partial<SnippetV2>, others: SnippetV2[] = []) =>
    messages(checkStructure([snippetRecord('card', over), ...others]).filter((f) => f.snippetId === 'card'));

  it.each<[string, Partial<SnippetV2>, string]>([
    ['a short description', { description: 'short' }, 'schema: /description must NOT have fewer than 8 characters'],
    ['an unknown hook', { hooks: [{ name: 'dom.teleport', weight: 1 }] }, "hook 'dom.teleport' is not in the taxonomy"],
    [
      'a range without a maximum',
      {
        parameters: [parameter('size', 4, { type: 'range', min: 0, max: null })],
        code_blocks: code({ html_code: '<p>{{size}}</p>' }),
      },
      "parameter 'size' is a range without min/max",
    ],
    [
      'an enum without options',
      {
        parameters: [parameter('tone', 'a', { type: 'enum', options: [] })],
        code_blocks: code({ html_code: '<p>{{tone}}</p>' }),
      },
      "parameter 'tone' is an enum without options",
    ],
    [
      'a url default with a script scheme',
      {
        parameters: [parameter('href', 'javascript:go()', { type: 'url' })],
        code_blocks: code({ html_code: '<a href="{{href}}">x</a>' }),
      },
      "parameter 'href' has a default with a forbidden URL scheme",
    ],
    [
      'an undeclared placeholder',
      { code_blocks: code({ html_code: '<p>{{title}}</p>' }) },
      'html_code references {{title}} but no parameter declares it',
    ],
    [
      'an undeclared region',
      { code_blocks: code({ html_code: '<div>{{region:main}}</div>' }) },
      'html_code references {{region:main}} but no region declares it',
    ],
    ['an unknown snippet required', { requires: ['cookie-banner'] }, "references unknown snippet 'cookie-banner'"],
    [
      'a malformed consent',
      { consent: { category: 'tracking' } as never },
      "consent.category 'tracking' is not one of necessary, analytics, marketing, preferences, functional",
    ],
    [
      'a scope not consumed',
      {
        scope: { properties: ['padding'] },
        code_blocks: code({ css_code: '.a { padding: var(--mx-inh-padding-top); }' }),
      },
      "scope declares 'padding' but record 'card' does not consume var(--mx-inh-padding) in its CSS",
    ],
    [
      'a fixed layout without a fallback',
      { mobile: { state: 'fixed', reason: 'A table.', fallback: null } },
      'mobile state is fixed but no fallback behaviour is declared',
    ],
    [
      'a data file named ..',
      { data_file_name: '..', code_blocks: code({ data_code: 'x' }) },
      "data file name names the folder '..' instead of a file",
    ],
    [
      'a data file named after the runtime',
      { data_file_name: 'mx-routes.php', code_blocks: code({ data_code: '<?php' }) },
      "data file name takes the name of the site runtime's own file 'mx-routes.php'",
    ],
    [
      'a payload named .',
      { navigation: { payloadFile: '.' } },
      "navigation payload file names the folder '.' instead of a file",
    ],
  ])('finds %s', (_what, over, message) => {
    expect(one(over)).toContain(message);
  });

  it('names a duplicate parameter once, warns of an unused one, and knows ids of the set', () => {
    const found = one(
      {
        parameters: [parameter('a', 'x'), parameter('a', 'y'), parameter('b', 'z')],
        code_blocks: code({ html_code: '<p>{{a}}</p>' }),
        requires: ['other', 'linked.trigger', 'handler'],
      },
      [snippetRecord('other')],
    );
    expect(found.filter((m) => m.startsWith('two parameters'))).toEqual([
      "two parameters are named 'a'; one placeholder cannot stand for both",
    ]);
    expect(found).toContain("parameter 'b' is declared but never referenced in the code");
    expect(found.some((m) => m.startsWith('references unknown'))).toBe(false);
    // A site file such as .htaccess may still be written by a record.
    expect(one({ data_file_name: '.htaccess', code_blocks: code({ data_code: 'Options -Indexes' }) })).toEqual([]);
  });

  it('reports two records claiming one JSON data file, but not two undeclared names or two text files', () => {
    const data = (id: string, name: string | null) =>
      snippetRecord(id, { data_file_name: name, code_blocks: code({ data_code: '{}' }) });
    expect(messages(checkStructure([data('a', 'shared.json'), data('b', 'shared.json')]))).toContain(
      "two records claim the same JSON data file 'shared.json': a, b",
    );
    expect(messages(checkStructure([data('a', null), data('b', null)]))).toEqual([]);
    expect(messages(checkStructure([data('a', '.htaccess'), data('b', '.htaccess')]))).toEqual([]);
  });

  it('keeps the runtime file names the compiler writes', () => {
    expect([...RUNTIME_PHP_FILES]).toEqual([...RUNTIME_FILE_NAMES]);
  });
});

describe('the syntax stage', () => {
  it.each<[string, string | null, string | null]>([
    ['<ul><li>one<li>two</ul>', null, null],
    ['<div><span></div>', 'closing </div> does not match opening <span>', null],
    ['<section><div>', null, 'unclosed tag(s) at snippet boundary: section, div'],
    ['<script>if (a < b) go();</script><p>x', null, null],
    ['</em>', 'closing </em> with no matching opening tag', null],
    ['<!-- <div> --><br><img src="x"/>', null, null],
  ])('balances %s', (html, error, warning) => {
    expect(checkHtmlBalance(html)).toEqual({ error, warning });
  });

  it('balances braces and parses JSON data files', () => {
    expect(checkCssBalance('a { b { } }')).toBeNull();
    expect(checkCssBalance('} a {')).toBe('unbalanced CSS braces: closing brace without an opening');
    expect(checkCssBalance('a { b {')).toBe('unbalanced CSS braces: 2 block(s) unclosed');
    const bad = snippetRecord('data', { code_blocks: code({ data_code: '{"a": }' }) });
    const text = snippetRecord('robots', { data_file_name: 'robots.txt', code_blocks: code({ data_code: '{"a": }' }) });
    const found = checkSyntax([bad, text]).filter((f) => f.severity === 'error');
    expect(found).toHaveLength(1);
    expect(found[0]).toMatchObject({ snippetId: 'data', stage: 'syntax' });
    expect(found[0].message.startsWith('data: ')).toBe(true);
  });
});

describe('the linkage stage', () => {
  it('resolves requirements only against a corpus, and warns of a linked hook without a role', () => {
    const needy = snippetRecord('needy', {
      required_scripts: ['lightbox'],
      hooks: [{ name: 'linked.trigger', weight: 850 }],
    });
    expect(checkLinkage([needy]).map((f) => [f.severity, f.message])).toEqual([
      ['warning', 'declares a linked.* hook but no provides role for the linker'],
    ]);
    expect(
      checkLinkage([needy], { corpus: true })
        .filter((f) => f.severity === 'error')
        .map((f) => f.message),
    ).toEqual(["Snippet 'needy' requires script 'lightbox' and no placed snippet supplies it."]);
  });
});
