import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { SnippetRegistry, SnippetV2 } from '../../corpus/snippetRecord';
import { pagePlacing, registry as handlerRegistry } from '../../compiler/php/fixtureSite';
import { makeSite } from '../../ir/site';
import { backendExtraFiles } from '../export/siteExport';
import { gatherSiteFiles, siteExtraFiles } from '../export/siteFileSet';
import {
  connectionFacts,
  deployRefusalSentence,
  emptyTarget,
  isHostKeyRefusal,
  newDeployJobId,
  phpLintProblem,
  portAfterSwitch,
  presentedHostKeyFrom,
  wholePort,
} from './deployModel';

describe('phpLintProblem', () => {
  it.each([
    ['a plain file', "<?php\necho 'hi';\n", null],
    ['leading blank lines before the tag', '\n\n  <?php\n$a = [1, 2];\n', null],
    ['no opening tag', "echo 'hi';", 'the text does not start with the <?php opening tag'],
    ['a short tag only', '<? echo 1;', 'the text does not start with the <?php opening tag'],
    [
      'cut short in a double-quoted string',
      '<?php\n$a = "abc',
      'a double-quoted string opened and never closed, so the file was probably cut short',
    ],
    [
      'cut short in a single-quoted string',
      "<?php\n$a = 'abc",
      'a single-quoted string opened and never closed, so the file was probably cut short',
    ],
    [
      'cut short in a block comment',
      '<?php\n/* note',
      'a block comment opened and never closed, so the file was probably cut short',
    ],
    ['an escaped quote stays inside its string', '<?php\n$a = "say \\"hi\\" {";', null],
    ['an escaped backslash ends before the quote', "<?php\n$a = 'c:\\\\';", null],
    ['brackets inside strings do not count', '<?php\n$a = \'{[(\' . ")]}";', null],
    ['a closing brace first, an opening one later', '<?php\n}\nfunction f() {', 'a closing brace has no opening one'],
    ['a closing parenthesis first', '<?php\n) (', 'a closing parenthesis has no opening one'],
    ['a hash starts a comment', '<?php\n# a { in a comment\n$a = 1;', null],
    ['a line comment ends at the line feed', '<?php\n// {\n{', '1 brace(s) opened and never closed'],
    ['a block comment hides its brackets', '<?php\n/* { ( [ */ $a = 1;', null],
    ['a quote in a comment opens nothing', "<?php\n// don't\n$a = 1;", null],
    ['two braces left open', '<?php\nfunction f() { if (1) {', '2 brace(s) opened and never closed'],
    ['a parenthesis left open', '<?php\nf(1, 2;', '1 parenthesis(s) opened and never closed'],
    ['a square bracket left open', '<?php\n$a = [1, 2;', '1 square bracket(s) opened and never closed'],
    ['braces are named before parentheses', '<?php\nf({', '1 brace(s) opened and never closed'],
    [
      'an open string is named before an underflow',
      '<?php\n}\n"',
      'a double-quoted string opened and never closed, so the file was probably cut short',
    ],
  ])('%s', (_label, text, problem) => {
    expect(phpLintProblem(text)).toBe(problem);
  });

  it('passes every generated runtime file, for both drivers and every fixture handler', () => {
    const trees = [pagePlacing(['contact-form', 'message-count', 'noisy-count', 'broken-save'])];
    for (const driver of ['sqlite', 'mysql'] as const) {
      const backend = backendExtraFiles(trees, handlerRegistry, driver);
      const site = { ...makeSite('Shop', '2026-01-01T00:00:00.000Z'), backend: { driver, schema: { tables: [] } } };
      const files = siteExtraFiles(gatherSiteFiles({ site, trees: { home: trees[0]! }, snippets: handlerRegistry }));
      const php = files.filter((f) => f.fileName.endsWith('.php'));
      expect(php.map((f) => f.fileName)).toEqual([...backend.files.map((f) => f.fileName), 'index.php']);
      for (const file of php) expect([file.fileName, phpLintProblem(file.content)]).toEqual([file.fileName, null]);
    }
  });

  it('passes the runtime generated for every handler of the shipped corpus', () => {
    const folder = join(__dirname, '../../../resources/corpus/v2');
    const records = readdirSync(folder)
      .filter((name) => name.endsWith('.json'))
      .map((name) => JSON.parse(readFileSync(join(folder, name), 'utf8')) as SnippetV2)
      .filter((record) => record.handler !== undefined && record.handler !== null);
    expect(records.length).toBeGreaterThan(3);
    const registry: SnippetRegistry = Object.fromEntries(records.map((r) => [r.id, r]));
    for (const record of records) {
      for (const driver of ['sqlite', 'mysql'] as const) {
        const files = backendExtraFiles([pagePlacing([record.id])], registry, driver).files;
        expect(files.length, record.id).toBeGreaterThan(0);
        for (const file of files)
          expect([record.id, driver, file.fileName, phpLintProblem(file.content)]).toEqual([
            record.id,
            driver,
            file.fileName,
            null,
          ]);
      }
    }
  });
});

const REFUSAL =
  "Could not connect to 127.0.0.1: 2222: The server's host key has changed since the last connection. Stored key: SHA256:old+Key/1. " +
  'Presented key: SHA256:nEw+kEy/2=. This can mean a man-in-the-middle, or that your hosting provider genuinely changed its key.';

describe('host-key refusal readers', () => {
  it.each([
    ['the connect sentence around the refusal', REFUSAL, true, 'SHA256:nEw+kEy/2='],
    ['the refusal without a presented key', "The server's host key has changed since the last connection.", true, null],
    ['a presented key without the marker', 'Presented key: SHA256:abc', false, 'SHA256:abc'],
    ['a fingerprint that is not SHA256', "The server's host key has changed. Presented key: MD5:ab:cd", true, null],
    ['another failure', 'Could not connect to h: 22: the server did not answer (timed out)', false, null],
  ])('%s', (_label, message, refused, fingerprint) => {
    expect(isHostKeyRefusal(message)).toBe(refused);
    expect(presentedHostKeyFrom(message)).toBe(fingerprint);
  });
});

describe('target drafts', () => {
  it('a new target starts on SFTP and its port, with a fresh id', () => {
    const draft = emptyTarget(1700000000000);
    expect(draft).toMatchObject({ name: '', protocol: 'sftp', host: '', port: 22, username: '', remotePath: '' });
    expect(draft.id).toMatch(/^target-1700000000000-\d{1,5}$/);
    expect(newDeployJobId(5)).toMatch(/^deploy-5-\d{1,5}$/);
  });

  it('a protocol switch moves only a default port', () => {
    expect(portAfterSwitch(22, 'sftp', 'ftp')).toBe(21);
    expect(portAfterSwitch(21, 'ftp', 'sftp')).toBe(22);
    expect(portAfterSwitch(2222, 'sftp', 'ftp')).toBe(2222);
    expect(portAfterSwitch(22, 'ftp', 'sftp')).toBe(22);
  });

  it.each([
    ['22', 22],
    [' 2222 ', 2222],
    ['65535', 65535],
    ['70000', null],
    ['0', null],
    ['', null],
    ['2.5', null],
    ['-1', null],
    ['22abc', null],
  ])('the port text %j reads as %j', (text, port) => {
    expect(wholePort(text)).toBe(port);
  });

  it('connection facts change with the host and not with the name', () => {
    const t = { ...emptyTarget(1), name: 'A', host: 'h', username: 'u', remotePath: 'site' };
    expect(connectionFacts({ ...t, name: 'B' })).toBe(connectionFacts(t));
    expect(connectionFacts({ ...t, host: 'other' })).not.toBe(connectionFacts(t));
  });
});

describe('deployRefusalSentence', () => {
  it('names every refused page and appends each PHP refusal', () => {
    expect(deployRefusalSentence({ refused: [], phpRefusals: [] })).toBeNull();
    expect(
      deployRefusalSentence({
        refused: [
          { name: 'Home', fileName: 'index', findings: [] },
          { name: 'Guide', fileName: 'docs/guide/index', findings: [] },
        ],
        phpRefusals: [
          'The generated PHP file mx-routes.php failed the syntax screen: a closing brace has no opening one; the deploy was refused.',
        ],
      }),
    ).toBe(
      '2 page(s) failed the gate and the deploy was refused: Home (index), Guide (docs/guide/index). Fix them in the editor; deploy has no per-page skip. ' +
        'The generated PHP file mx-routes.php failed the syntax screen: a closing brace has no opening one; the deploy was refused.',
    );
  });
});
