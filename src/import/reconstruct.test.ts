import { afterEach, describe, expect, it, vi } from 'vitest';

import { NO_PROVIDER_REASON } from '../providers';
import {
  buildReconstructionPrompt,
  CUT_NOTICE,
  markupExcerpt,
  parsePlanText,
  requestReconstruction,
  UNPARSEABLE,
  validatePlan,
} from './reconstruct';

const HITS = [
  { id: 'hero-banner', name: 'Hero banner', description: 'A large heading with a call to action.' },
  { id: 'contact-form', name: 'Contact form', description: 'Name, email and message.' },
];

describe('the plan text', () => {
  it.each([
    ['a fenced json block on one line', 'Here: ```json {"entries": []} ``` done', { entries: [] }],
    ['a bare fence', '```\n{"entries": [{"snippetId": "a"}]}\n```', { entries: [{ snippetId: 'a' }] }],
    ['no fence at all', '  {"entries": [1]}  ', { entries: [1] }],
    ['entries that are not a list', '```json {"entries": {}} ```', null],
    ['a list', '[1, 2]', null],
    ['prose', 'I cannot help with that.', null],
    ['an empty fence', '``` ```', null],
  ])('%s', (_name, text, expected) => {
    expect(parsePlanText(text)).toEqual(expected);
  });
});

describe('validatePlan', () => {
  it('keeps known ids with JSON params and a placement, and rejects the rest with reasons', () => {
    const plan = {
      entries: [
        {
          snippetId: 'hero-banner',
          params: { title: 'Hi', n: [1, { x: null }] },
          placement: { parent: 'root' },
          html: '<script>x</script>',
        },
        { snippetId: 'contact-form', params: {}, placement: { after: '' } },
        { snippetId: 'contact-form', params: {}, placement: { after: 'D-1-SEC-1' } },
        { snippetId: '  ' },
        'not an entry',
        { snippetId: 'loaded-elsewhere', params: {} },
        { snippetId: 'hero-banner' },
        { snippetId: 'hero-banner', params: [] },
        { snippetId: 'hero-banner', params: { f: Number.NaN } },
      ],
    };
    const { valid, rejected } = validatePlan(
      plan,
      HITS.map((hit) => hit.id),
    );
    expect(valid).toEqual([
      { snippetId: 'hero-banner', params: { title: 'Hi', n: [1, { x: null }] }, placement: { parent: 'root' } },
      { snippetId: 'contact-form', params: {}, placement: { parent: 'root' } },
      { snippetId: 'contact-form', params: {}, placement: { after: 'D-1-SEC-1' } },
    ]);
    expect(rejected).toEqual([
      { index: 3, snippetId: '', reason: 'Entry has no snippet id.' },
      { index: 4, snippetId: '', reason: 'Entry has no snippet id.' },
      {
        index: 5,
        snippetId: 'loaded-elsewhere',
        reason: 'Unknown snippet id "loaded-elsewhere": not in the library index.',
      },
      {
        index: 6,
        snippetId: 'hero-banner',
        reason: 'Malformed params for "hero-banner": params must be an object of JSON values.',
      },
      {
        index: 7,
        snippetId: 'hero-banner',
        reason: 'Malformed params for "hero-banner": params must be an object of JSON values.',
      },
      {
        index: 8,
        snippetId: 'hero-banner',
        reason: 'Malformed params for "hero-banner": params must be an object of JSON values.',
      },
    ]);
  });
});

describe('the prompt', () => {
  it('names the catalogue and cuts a long paste at 8000 characters, saying so', () => {
    const paste = 'x'.repeat(9000);
    expect(markupExcerpt(paste)).toEqual({ text: 'x'.repeat(8000), truncated: true });
    const prompt = buildReconstructionPrompt(paste, HITS);
    const lines = prompt.split('\n');
    expect(lines.slice(0, 9)).toEqual([
      'Reconstruct the pasted HTML below using ONLY library snippets.',
      'Return exactly one fenced JSON block like ```json {"entries": [{"snippetId": "<id>", "params": {}, "placement": {"parent": "root"}}]} ```.',
      'Rules: snippetId must be one of the catalogue ids; params must be a plain object of JSON values;',
      'placement is {"parent": "root"} or {"after": "<elementId>"}; never include raw html, css, js, code or markup fields.',
      '',
      'Snippet catalogue:',
      '- hero-banner: Hero banner — A large heading with a call to action.',
      '- contact-form: Contact form — Name, email and message.',
      '',
    ]);
    expect(lines.slice(9)).toEqual(['Pasted HTML:', 'x'.repeat(8000), '(the paste was cut short at 8000 characters)']);
    expect(buildReconstructionPrompt('<p>a</p>', [])).toContain('Snippet catalogue:\n(no library snippets matched)\n');
  });
});

describe('requestReconstruction', () => {
  afterEach(() => {
    vi.useRealTimers();
  });
  const search = async () => HITS;

  it('answers the no-provider reason without asking', async () => {
    const ask = vi.fn();
    await expect(requestReconstruction('<p>a</p>', { ready: () => false, ask, search })).resolves.toEqual({
      plan: null,
      refused: NO_PROVIDER_REASON,
    });
    expect(ask).not.toHaveBeenCalled();
  });

  it('searches with the first 500 characters, validates against the hits shown and notes a cut paste', async () => {
    const queries: string[] = [];
    const result = await requestReconstruction('y'.repeat(9000), {
      ready: () => true,
      search: async (query) => {
        queries.push(query);
        return HITS;
      },
      ask: async () =>
        '```json {"entries": [{"snippetId": "hero-banner", "params": {}}, {"snippetId": "gallery", "params": {}}]} ```',
    });
    expect(queries).toEqual(['y'.repeat(500)]);
    expect(result).toEqual({
      plan: {
        valid: [{ snippetId: 'hero-banner', params: {}, placement: { parent: 'root' } }],
        rejected: [
          { index: 1, snippetId: 'gallery', reason: 'Unknown snippet id "gallery": not in the library index.' },
        ],
        notice: CUT_NOTICE,
      },
      refused: '',
    });
  });

  it('stops after the time limit and ignores the late answer', async () => {
    vi.useFakeTimers();
    let answer: (text: string) => void = () => {};
    const pending = requestReconstruction('<p>a</p>', {
      ready: () => true,
      search,
      ask: () => new Promise<string>((resolve) => (answer = resolve)),
    });
    await vi.advanceTimersByTimeAsync(30_000);
    await expect(pending).resolves.toEqual({
      plan: null,
      refused: 'The reconstruction provider did not answer within 30 second(s), so the reconstruction was stopped.',
    });
    answer('```json {"entries": []} ```');
  });

  it('answers the unparseable sentence, and passes a failed call on as a rejection', async () => {
    await expect(
      requestReconstruction('<p>a</p>', { ready: () => true, search, ask: async () => 'no plan' }),
    ).resolves.toEqual({
      plan: null,
      refused: UNPARSEABLE,
    });
    await expect(
      requestReconstruction('<p>a</p>', {
        ready: () => true,
        search,
        ask: async () => Promise.reject(new Error('The provider refused the key.')),
      }),
    ).rejects.toThrow('The provider refused the key.');
  });
});
