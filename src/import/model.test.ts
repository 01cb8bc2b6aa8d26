import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../ipc/fakeShell';
import { fetchImportToolchainStatus } from '../ipc/importCommands';
import { COMMANDS } from '../ipc/types';
import { runImportExtraction } from './door';
import {
  BUSY_SENTENCE,
  CANCELLED_SENTENCE,
  DEMBRANDT_PIN,
  describeImportError,
  isHttpHttpsUrl,
  narrowOutcome,
  narrowToolchain,
  normalizeExtraction,
  TIMEOUT_SENTENCE,
  UNNAMED_SENTENCE,
} from './model';

// The sidecar applies the same rules on its side of the boundary: both are held to every row below.
const sidecar = (await import(resolve(process.cwd(), 'resources/sidecar/lib/normalize.mjs'))) as {
  normalizeExtraction: (raw: unknown) => unknown;
};

const empty = { colors: [], typography: { families: [], sizes: [] }, spacing: [], radii: [] };
const c = (value: string, usageCount: number, sourceGroup: string) => ({ value, usageCount, sourceGroup });

describe('normalizeExtraction', () => {
  const rows: Array<[string, unknown, unknown]> = [
    ['null', null, empty],
    ['a number', 7, empty],
    ["another version's shape", { colors: 'red', typography: [], spacing: { commonValues: 'x' } }, empty],
    [
      'a palette: normalised first, plain colour next, neither dropped',
      {
        colors: {
          palette: [
            { color: '#FFF', normalized: '#ffffff', count: 3 },
            { color: 'red' },
            { count: 9 },
            'x',
            { color: '', normalized: '' },
          ],
        },
      },
      { ...empty, colors: [c('#ffffff', 3, 'colors.palette'), c('red', 0, 'colors.palette')] },
    ],
    [
      'typography summed per family and size, a missing count counting 1, ties in first-seen order',
      {
        typography: {
          styles: [
            { family: 'Inter', size: '16px', count: 2 },
            { family: 'Lora', size: '24px' },
            { family: 'Inter', size: '24px', count: 3 },
            { family: '', size: '12px', count: Number.NaN },
          ],
        },
      },
      {
        ...empty,
        typography: {
          families: [c('Inter', 5, 'typography.styles'), c('Lora', 1, 'typography.styles')],
          sizes: [
            c('24px', 4, 'typography.styles'),
            c('16px', 2, 'typography.styles'),
            c('12px', 1, 'typography.styles'),
          ],
        },
      },
    ],
    [
      'spacing: display first, px as text next, an empty value dropped',
      {
        spacing: {
          commonValues: [
            { px: 16, display: '16px', count: 4 },
            { px: 24 },
            { px: null, display: '' },
            { display: '8px', count: 'many' },
          ],
        },
      },
      {
        ...empty,
        spacing: [
          c('16px', 4, 'spacing.commonValues'),
          c('24', 0, 'spacing.commonValues'),
          c('8px', 0, 'spacing.commonValues'),
        ],
      },
    ],
    [
      'radii: 4, 8px and 0.5rem kept; -2px, auto, NaN and a bare point dropped',
      {
        borderRadius: {
          values: [
            { value: 4, count: 1 },
            { value: '8px', count: 2 },
            { value: '0.5rem' },
            { value: '-2px' },
            { value: 'auto' },
            { value: Number.NaN },
            { value: '4.px' },
          ],
        },
      },
      {
        ...empty,
        radii: [
          c('4', 1, 'borderRadius.values'),
          c('8px', 2, 'borderRadius.values'),
          c('0.5rem', 0, 'borderRadius.values'),
        ],
      },
    ],
  ];
  it.each(rows)('%s', (_name, raw, expected) => {
    expect(normalizeExtraction(raw)).toEqual(expected);
    expect(sidecar.normalizeExtraction(raw)).toEqual(expected);
  });
});

describe('describeImportError', () => {
  it.each([
    ['timeout', 'ignored', TIMEOUT_SENTENCE],
    ['cancelled', '', CANCELLED_SENTENCE],
    ['busy', 'x', BUSY_SENTENCE],
    [
      'sidecar_unreadable',
      'The extraction process ended without a readable result (exit 3).',
      'The extraction process could not be read: The extraction process ended without a readable result (exit 3).',
    ],
    [
      'fetch_failed',
      'The page at http://127.0.0.1/ could not be loaded: net::ERR_CONNECTION_REFUSED.',
      'The page at http://127.0.0.1/ could not be loaded: net::ERR_CONNECTION_REFUSED.',
    ],
    ['internal', '', UNNAMED_SENTENCE],
    ['a-code-from-a-newer-sidecar', '', UNNAMED_SENTENCE],
  ])('%s with %j', (code, message, sentence) => {
    expect(describeImportError(code, message)).toBe(sentence);
  });
});

describe('narrowOutcome', () => {
  it.each([
    [
      'not an object',
      'completed',
      {
        status: 'failed',
        error: { code: 'internal', message: 'The backend returned no readable extraction outcome.' },
      },
    ],
    [
      'completed without a result',
      { status: 'completed' },
      {
        status: 'failed',
        error: {
          code: 'internal',
          message: 'The backend reported the extraction completed but sent no readable result payload.',
        },
      },
    ],
    [
      'timeout with an error member',
      { status: 'timeout', error: { code: 'timeout', message: 'x' } },
      { status: 'timeout' },
    ],
    ['cancelled', { status: 'cancelled' }, { status: 'cancelled' }],
    [
      'no status',
      { error: { code: 'http_error', message: 'The page answered 404.' } },
      { status: 'failed', error: { code: 'http_error', message: 'The page answered 404.' } },
    ],
    [
      'a mistyped error',
      { status: 'failed', error: { code: 7, message: null } },
      { status: 'failed', error: { code: 'internal', message: '' } },
    ],
    [
      'no error at all',
      { status: 'failed' },
      { status: 'failed', error: { code: 'internal', message: 'The extraction failed for an unnamed reason.' } },
    ],
    [
      'completed with nulls',
      { status: 'completed', result: { raw: null, normalized: null, provenance: null } },
      {
        status: 'completed',
        result: { raw: null, normalized: empty, provenance: { url: '', dembrandtVersion: null, finishedAt: '' } },
      },
    ],
    [
      'completed, narrowed field by field',
      {
        status: 'completed',
        result: {
          raw: { colors: 1 },
          normalized: {
            colors: [{ value: '#fff', usageCount: 'x' }, { value: 3 }, 'y'],
            typography: { families: [{ value: 'Inter', usageCount: 2, sourceGroup: 'typography.styles' }] },
            spacing: 'none',
          },
          provenance: { url: 'http://a/', dembrandtVersion: 18, finishedAt: '2026-12-14T09:00:00Z' },
        },
      },
      {
        status: 'completed',
        result: {
          raw: { colors: 1 },
          normalized: {
            colors: [c('#fff', 0, '')],
            typography: { families: [c('Inter', 2, 'typography.styles')], sizes: [] },
            spacing: [],
            radii: [],
          },
          provenance: { url: 'http://a/', dembrandtVersion: null, finishedAt: '2026-12-14T09:00:00Z' },
        },
      },
    ],
  ])('%s', (_name, answer, expected) => {
    expect(narrowOutcome(answer)).toEqual(expected);
  });
});

describe('the toolchain facts and the pinned version', () => {
  it('narrows a malformed report to every requirement missing, naming the version the host installs', () => {
    const facts = narrowToolchain('nonsense');
    expect(facts.node.found).toBe(false);
    expect(facts.dembrandt).toMatchObject({
      found: false,
      detail: 'The backend returned no readable toolchain report.',
    });
    expect(facts.dembrandtPin).toBe(DEMBRANDT_PIN);
    expect(
      narrowToolchain({
        node: { found: 'yes' },
        dembrandt: 3,
        browser: { name: 'browser', found: true, path: '/x', version: 1 },
      }),
    ).toEqual({
      node: { name: 'node', found: false, path: null, version: null },
      dembrandt: {
        name: 'unknown',
        found: false,
        path: null,
        version: null,
        detail: 'The backend returned no readable requirement report.',
      },
      browser: { name: 'browser', found: true, path: '/x', version: null, detail: '' },
      dembrandtPin: DEMBRANDT_PIN,
    });
  });

  it('is the version the host installs, in the offline answer as well', async () => {
    const header = readFileSync(resolve(process.cwd(), 'host/src/toolchain/tools.hpp'), 'utf8');
    expect(/kDembrandtPin = "([^"]+)"/.exec(header)?.[1]).toBe(DEMBRANDT_PIN);
    expect((await fetchImportToolchainStatus()).dembrandtPin).toBe(DEMBRANDT_PIN);
  });
});

describe('isHttpHttpsUrl', () => {
  it.each([
    ['https://example.com/brand', true],
    ['http://127.0.0.1:8080/', true],
    ['HTTP://EXAMPLE.COM', true],
    ['file:///etc/passwd', false],
    ['ftp://example.com/', false],
    ['javascript:alert(1)', false],
    ['example.com', false],
    ['', false],
  ])('%s', (text, expected) => {
    expect(isHttpHttpsUrl(text)).toBe(expected);
  });
});

describe('runImportExtraction', () => {
  let shell: FakeShell | null = null;
  afterEach(() => {
    shell?.uninstall();
    shell = null;
  });

  it('answers the offline failure without the shell', async () => {
    await expect(runImportExtraction({ url: 'https://a.example/', jobId: 'j1' }, () => {})).resolves.toEqual({
      status: 'failed',
      error: { code: 'internal', message: 'No desktop backend is running, so no page can be extracted.' },
    });
  });

  it("delivers progress that arrives before the start answers, not another job's, and unsubscribes however it ends", async () => {
    shell = installFakeShell();
    const fake = shell;
    fake.answer(COMMANDS.importExtractStart, () => {
      fake.emit('import-progress-j1', {
        type: 'progress',
        message: 'Starting the browser',
        at: '2026-12-14T09:00:00Z',
      });
      fake.emit('import-progress-j2', { type: 'progress', message: 'not ours', at: '' });
      fake.emit('import-progress-j1', { nonsense: true });
      return { status: 'cancelled' };
    });
    const seen: string[] = [];
    await expect(
      runImportExtraction({ url: 'https://a.example/', jobId: 'j1' }, (event) => seen.push(event.message)),
    ).resolves.toEqual({
      status: 'cancelled',
    });
    expect(seen).toEqual(['Starting the browser']);
    expect(fake.listenerCount('import-progress-j1')).toBe(0);

    fake.refuse(
      COMMANDS.importExtractStart,
      'An extraction is already running. Wait for it to finish or cancel it before starting another.',
    );
    await expect(runImportExtraction({ url: 'https://a.example/', jobId: 'j3' }, () => {})).rejects.toThrow(
      'already running',
    );
    expect(fake.listenerCount('import-progress-j3')).toBe(0);
  });
});
