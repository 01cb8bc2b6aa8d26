import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { PROJECT_CASES, record } from './clientCases';
import { lintOffline, SERVICE_CASES, webHit, webOffline } from './clientServiceCases';
import * as client from './client';
import { installFakeShell, type FakeShell } from './fakeShell';
import { NO_FILTER_OPTIONS } from './filterOptions';
import { COMMANDS } from './types';

const CASES = [...PROJECT_CASES, ...SERVICE_CASES];

describe('in a plain browser tab', () => {
  it('has no application shell', () => {
    expect(client.hasApplicationShell()).toBe(false);
  });

  it.each(CASES)('$label answers its offline value', async ({ call, offline }) => {
    if ('rejects' in offline) {
      await expect(call()).rejects.toThrow(new Error(offline.rejects));
    } else {
      await expect(call()).resolves.toEqual(offline.value);
    }
  });

  it('answers the one shared object for the library filters', async () => {
    await expect(client.fetchLibraryFilters()).resolves.toBe(NO_FILTER_OPTIONS);
  });

  it('callBackend rejects with the error of an offline function that throws', async () => {
    await expect(
      client.callBackend(COMMANDS.appInfo, {}, () => {
        throw new Error('not here');
      }),
    ).rejects.toThrow('not here');
  });
});

describe('with the application shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it('is detected only while a bridge with invoke is installed', () => {
    expect(client.hasApplicationShell()).toBe(true);
    shell.uninstall();
    window.__MARLIX_SHELL__ = { listen() {} };
    expect(client.hasApplicationShell()).toBe(false);
    window.__MARLIX_SHELL__ = null;
    expect(client.hasApplicationShell()).toBe(false);
  });

  it('covers every command of the contract', () => {
    expect(new Set(CASES.map((c) => c.command))).toEqual(new Set(Object.values(COMMANDS)));
  });

  it.each(CASES)('$label sends its command with exactly its arguments', async (c) => {
    const hostAnswer = 'hostAnswer' in c ? c.hostAnswer : { answeredBy: c.command };
    shell.answer(c.command, () => hostAnswer);
    const result = await c.call();
    expect(shell.invocations).toStrictEqual([{ name: c.command, args: c.args }]);
    expect(result).toEqual('gives' in c ? c.gives : hostAnswer);
  });

  it.each(CASES.filter((c) => !c.neverRejects))(
    '$label rejects with the host text unchanged',
    async ({ call, command }) => {
      const text = `The ${command} command could not finish: disk "C" is full.`;
      shell.refuse(command, text);
      await expect(call()).rejects.toThrow(new Error(text));
    },
  );

  it('callBackend passes the host answer and never calls the offline function', async () => {
    shell.answer(COMMANDS.loadPage, () => '{"id":"root"}');
    let offlineCalls = 0;
    const answer = await client.callBackend(COMMANDS.loadPage, { id: 'default', pageId: 'home' }, () => {
      offlineCalls += 1;
      return null;
    });
    expect(answer).toBe('{"id":"root"}');
    expect(offlineCalls).toBe(0);
  });
});

describe('narrowing host answers', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it('reads the library filters member by member', async () => {
    shell.answer(COMMANDS.libraryFilters, () => ({ categories: ['a', 3], hooks: 'x' }));
    await expect(client.fetchLibraryFilters()).resolves.toEqual({
      categories: ['a'],
      subcategories: [],
      mobileStates: [],
      parameterTypes: [],
      validationStates: [],
      hooks: [],
      dependencies: [],
      origin: [],
    });
  });

  it.each([null, [], 'categories', 7])('gives no filter options for the answer %j', async (answer) => {
    shell.answer(COMMANDS.libraryFilters, () => answer);
    await expect(client.fetchLibraryFilters()).resolves.toBe(NO_FILTER_OPTIONS);
  });

  it.each([
    ['an empty list', [], { results: [], error: null }],
    [
      'a list with an unknown source and a missing snippet',
      [
        { source: 'wikipedia', title: 'T', url: 'https://w.test' },
        { source: 'stackoverflow', title: 'Q', url: 'https://so.test/q', snippet: 4 },
        { source: 'mdn', title: 5, url: 'https://m.test' },
        'not an entry',
      ],
      { results: [{ source: 'stackoverflow', title: 'Q', url: 'https://so.test/q', snippet: '' }], error: null },
    ],
    [
      'an outcome object',
      { results: [webHit, { source: 'duckduckgo' }], error: 'One source timed out.' },
      { results: [webHit], error: 'One source timed out.' },
    ],
    ['an outcome object without a text error', { results: 'x', error: 3 }, { results: [], error: null }],
    ['a bare text', 'results', webOffline],
  ])('turns %s from the web reference search into an outcome', async (_label, answer, outcome) => {
    shell.answer(COMMANDS.webReferenceSearch, () => answer);
    await expect(client.searchWebReference('q')).resolves.toEqual(outcome);
  });

  it('turns a web reference refusal into the outcome error', async () => {
    const sentence = 'No reference answered for "flexbox gap": every source failed.';
    shell.refuse(COMMANDS.webReferenceSearch, sentence);
    await expect(client.searchWebReference('flexbox gap')).resolves.toEqual({ results: [], error: sentence });
  });

  it('keeps only well-formed PHP findings and exact flags', async () => {
    shell.answer(COMMANDS.phpLint, () => ({
      available: 'true',
      detail: 5,
      errors: [{ line: 3, message: 'syntax error', column: 2 }, { line: '4', message: 'x' }, { line: 5 }, null],
      phpstanAvailable: true,
      phpstanDetail: 'Level 5.',
      phpstanErrors: 'none',
    }));
    await expect(client.lintPhp('<?php')).resolves.toEqual({
      available: false,
      detail: '',
      errors: [{ line: 3, message: 'syntax error' }],
      phpstanAvailable: true,
      phpstanDetail: 'Level 5.',
      phpstanErrors: [],
    });
  });

  it.each([null, ['a'], 'ok'])('gives the offline lint report for the answer %j', async (answer) => {
    shell.answer(COMMANDS.phpLint, () => answer);
    await expect(client.lintPhp('<?php')).resolves.toEqual(lintOffline);
  });

  it('reads a refused snippet load as no record', async () => {
    shell.refuse(COMMANDS.loadSnippet, 'No snippet in the library has the id gone.');
    await expect(client.loadSnippet('gone')).resolves.toBeNull();
  });

  it('reads an answer that is not a whole record as no record', async () => {
    const { mobile: _mobile, ...withoutMobile } = record;
    shell.answer(COMMANDS.loadSnippet, () => withoutMobile);
    await expect(client.loadSnippet('hero-banner')).resolves.toBeNull();
  });

  it('sends the whole snippet set as one JSON text', async () => {
    shell.answer(COMMANDS.syncUserSnippets, () => 2);
    await expect(client.syncUserSnippets([record, { ...record, id: 'b' }])).resolves.toBe(2);
    expect(JSON.parse(shell.invocations[0].args.recordsJson as string)).toEqual([record, { ...record, id: 'b' }]);
  });
});
