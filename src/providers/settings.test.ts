import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  costFor,
  costsForProject,
  defaultProviderSettings,
  estimateUsd,
  MIGRATED_GEMINI_NOTICE,
  MIGRATED_KEY_NOTICE,
  narrowProviderConfig,
  narrowProviderSettings,
  PROVIDER_SETTINGS_KEY,
  type ProviderSettings,
  readProviderSettings,
  recordCost,
  subscribeProviderSettings,
  totalCostUsd,
  writeProviderSettings,
} from './settings';

const AT = () => '2026-01-02T03:04:05.000Z';

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe('narrowing a stored config', () => {
  it.each([
    ['not an object', 'x', null],
    ['every member malformed', { baseUrl: 3, model: null, streaming: 'yes', maxContextTokens: 'big' }, null],
    [
      'texts and flags',
      { baseUrl: ' http://a ', model: 'm', streaming: false, nativeToolCalls: true },
      { baseUrl: ' http://a ', model: 'm', streaming: false, nativeToolCalls: true },
    ],
    ['a window of 0 is left out', { maxContextTokens: 0, model: 'm' }, { model: 'm' }],
    ['a window of -5 is left out', { maxContextTokens: -5, model: 'm' }, { model: 'm' }],
    ['a null window reads back null', { maxContextTokens: null }, { maxContextTokens: null }],
    ['a fractional window is kept', { maxContextTokens: 1000.5 }, { maxContextTokens: 1000.5 }],
    // The host reads the answer length as an unsigned 32-bit count: anything else would fail every call.
    ['a whole output length', { maxOutputTokens: 4096 }, { maxOutputTokens: 4096 }],
    ['the largest output length', { maxOutputTokens: 4_294_967_295 }, { maxOutputTokens: 4_294_967_295 }],
    ['an output length past 32 bits', { maxOutputTokens: 4_294_967_296, model: 'm' }, { model: 'm' }],
    ['a fractional output length', { maxOutputTokens: 100.5, model: 'm' }, { model: 'm' }],
    ['a null output length', { maxOutputTokens: null }, { maxOutputTokens: null }],
  ])('%s', (_name, stored, expected) => {
    expect(narrowProviderConfig(stored)).toStrictEqual(expected);
  });
});

describe('reading the stored settings', () => {
  it.each([
    ['nothing stored', null],
    ['not JSON', '{oops'],
    ['a list', '[1]'],
    ['a number', '7'],
    ['null', 'null'],
  ])('%s reads as the defaults', (_name, text) => {
    if (text !== null) localStorage.setItem(PROVIDER_SETTINGS_KEY, text);
    expect(readProviderSettings()).toStrictEqual(defaultProviderSettings());
  });

  it('narrows each member and drops what is malformed, keeping neighbours', () => {
    localStorage.setItem(
      PROVIDER_SETTINGS_KEY,
      JSON.stringify({
        version: 9,
        selected: 'gemini',
        reviewAssistEnabled: 'true',
        configs: { local: { baseUrl: 'http://127.0.0.1:8080' }, openai: { model: 4 }, other: { model: 'x' } },
        costs: [
          {
            projectId: 'p',
            providerId: 'anthropic',
            inputTokens: 1,
            outputTokens: 2,
            estimatedUsd: 0.1,
            updatedAt: 'then',
          },
          {
            projectId: 'p',
            providerId: 'anthropic',
            inputTokens: Number.NaN,
            outputTokens: 2,
            estimatedUsd: 0.1,
            updatedAt: 'x',
          },
          { projectId: 'p', providerId: 'x', inputTokens: 1, outputTokens: 2, estimatedUsd: 0.1, updatedAt: 5 },
        ],
      }),
    );
    expect(readProviderSettings()).toStrictEqual({
      selected: null,
      reviewAssistEnabled: false,
      configs: { local: { baseUrl: 'http://127.0.0.1:8080' } },
      costs: [
        {
          projectId: 'p',
          providerId: 'anthropic',
          model: '',
          feature: '',
          inputTokens: 1,
          cachedInputTokens: 0,
          outputTokens: 2,
          estimatedUsd: 0.1,
          updatedAt: 'then',
        },
      ],
    });
  });

  it('writes the version-2 form, tells listeners in order, and replaces a value that was not JSON', () => {
    localStorage.setItem(PROVIDER_SETTINGS_KEY, 'garbage');
    const heard: string[] = [];
    const stopA = subscribeProviderSettings(() => heard.push('a'));
    const stopB = subscribeProviderSettings(() => heard.push('b'));
    writeProviderSettings({ ...defaultProviderSettings(), selected: 'local' });
    expect(JSON.parse(localStorage.getItem(PROVIDER_SETTINGS_KEY) ?? '')).toStrictEqual({
      version: 2,
      selected: 'local',
      reviewAssistEnabled: false,
      configs: {},
      costs: [],
    });
    expect(heard).toEqual(['a', 'b']);
    stopA();
    stopB();
    writeProviderSettings(defaultProviderSettings());
    expect(heard).toEqual(['a', 'b']);
  });
});

describe('migrating a version-1 value', () => {
  const local = { streaming: true, nativeToolCalls: false, systemInstructions: true };
  const allOn = { streaming: true, nativeToolCalls: true, systemInstructions: true };
  it.each<[string, Record<string, unknown>, Partial<ProviderSettings>]>([
    [
      'gemini selected with a Gemini endpoint: nothing selected, no config, and why',
      { selectedProviderId: 'gemini', endpoints: { gemini: 'https://generativelanguage.googleapis.com' } },
      { selected: null, configs: {}, notice: MIGRATED_GEMINI_NOTICE },
    ],
    [
      'a compatible endpoint on loopback becomes the local setup',
      {
        selectedProviderId: 'openai_compatible',
        endpoints: { openai_compatible: 'http://127.0.0.1:1234' },
        models: { openai_compatible: 'qwen' },
      },
      { selected: 'local', configs: { local: { ...local, baseUrl: 'http://127.0.0.1:1234', model: 'qwen' } } },
    ],
    [
      'a compatible endpoint elsewhere becomes the openai setup',
      { selectedProviderId: 'openai_compatible', endpoints: { openai_compatible: 'https://llm.example.com' } },
      { selected: 'openai', configs: { openai: { ...local, baseUrl: 'https://llm.example.com' } } },
    ],
    [
      'an Anthropic endpoint and model keep their key',
      {
        selectedProviderId: 'anthropic',
        endpoints: { anthropic: 'https://api.anthropic.com' },
        models: { anthropic: 'claude-sonnet-4-5' },
        reviewAssistEnabled: true,
      },
      {
        selected: 'anthropic',
        reviewAssistEnabled: true,
        configs: { anthropic: { ...allOn, baseUrl: 'https://api.anthropic.com', model: 'claude-sonnet-4-5' } },
      },
    ],
    [
      // The router's old path had no "/v1" of its own; the compatible wire adds one.
      'a router endpoint loses its "/v1", and the key must be stored again',
      {
        selectedProviderId: 'openrouter',
        endpoints: { openrouter: 'https://openrouter.ai/api/v1/' },
        models: { openrouter: 'meta-llama/llama-3-70b' },
      },
      {
        selected: 'openai',
        configs: { openai: { ...local, baseUrl: 'https://openrouter.ai/api', model: 'meta-llama/llama-3-70b' } },
        notice: MIGRATED_KEY_NOTICE,
      },
    ],
    [
      'a selected router without an endpoint keeps pointing at the router',
      { selectedProviderId: 'openrouter', endpoints: {}, models: { openrouter: 'x/y' } },
      {
        selected: 'openai',
        configs: { openai: { ...local, baseUrl: 'https://openrouter.ai/api', model: 'x/y' } },
        notice: MIGRATED_KEY_NOTICE,
      },
    ],
    [
      'an openai selection needs its key again',
      { selectedProviderId: 'openai', endpoints: { openai: 'https://api.openai.com' }, models: { openai: 'gpt-4o' } },
      {
        selected: 'openai',
        configs: { openai: { ...local, baseUrl: 'https://api.openai.com', model: 'gpt-4o' } },
        notice: MIGRATED_KEY_NOTICE,
      },
    ],
    [
      'empty and non-text entries are skipped',
      { selectedProviderId: 7, endpoints: { anthropic: '', openai_compatible: 5 }, models: 'x' },
      { selected: null, configs: {} },
    ],
  ])('%s', (_name, stored, expected) => {
    localStorage.setItem(PROVIDER_SETTINGS_KEY, JSON.stringify(stored));
    const read = readProviderSettings();
    expect(read).toStrictEqual({ ...defaultProviderSettings(), ...expected });
    // The migrated value is answered, not stored.
    expect(JSON.parse(localStorage.getItem(PROVIDER_SETTINGS_KEY) ?? '')).toStrictEqual(stored);
    // Once written it reads back the same, notice included.
    writeProviderSettings(read);
    expect(readProviderSettings()).toStrictEqual(read);
  });

  it('narrows the costs of a version-1 value', () => {
    expect(
      narrowProviderSettings({
        endpoints: {},
        costs: [
          {
            projectId: 'p',
            providerId: 'openai',
            inputTokens: 1,
            outputTokens: 1,
            estimatedUsd: 1,
            updatedAt: 't',
            model: 'm',
          },
          3,
        ],
      }).costs,
    ).toHaveLength(1);
  });
});

describe('spend', () => {
  it.each([
    ['Claude-Sonnet-4-5', 1000, 500, 0.0105],
    ['gpt-4o-mini-2024', 1_000_000, 0, 0.15],
    ['GPT-4o', 0, 1_000_000, 10],
    ['some-local-model', 1000, 500, 0.0025],
    [undefined, 1000, 500, 0.0025],
    ['claude', -5, Number.NaN, 0],
  ])('prices %s at %d in and %d out as %d dollars', (model, input, output, dollars) => {
    expect(estimateUsd(input, output, model)).toBeCloseTo(dollars, 10);
  });

  it('adds calls of the same project, provider, model and feature into one record, another feature apart', () => {
    let s = defaultProviderSettings();
    s = recordCost(s, 'p', 'anthropic', 1000, 500, AT, 'claude-sonnet-4-5', {
      feature: 'chat',
      cachedInputTokens: 200,
    });
    s = recordCost(s, 'p', 'anthropic', 1000, 500, () => 'later', 'claude-sonnet-4-5', { feature: 'chat' });
    s = recordCost(s, 'p', 'anthropic', 10, 5, AT, 'claude-sonnet-4-5', { feature: 'editor-review' });
    s = recordCost(s, 'q', 'openai_compatible', Number.POSITIVE_INFINITY, 7, AT);
    expect(
      s.costs.map((r) => [r.projectId, r.feature, r.inputTokens, r.cachedInputTokens, r.outputTokens, r.updatedAt]),
    ).toEqual([
      ['p', 'chat', 2000, 200, 1000, 'later'],
      ['p', 'editor-review', 10, 0, 5, AT()],
      ['q', '', 0, 0, 7, AT()],
    ]);
    expect(s.costs[0].estimatedUsd).toBeCloseTo(0.021, 10);
    expect(costFor(s, 'p', 'anthropic')?.feature).toBe('chat');
    expect(costFor(s, 'p', 'anthropic', 'other')).toBeNull();
    expect(costFor(s, 'q', 'openai_compatible', '')?.outputTokens).toBe(7);
    expect(costsForProject(s, 'p')).toHaveLength(2);
    expect(totalCostUsd(s, 'p')).toBeCloseTo(0.021 + 0.000105, 10);
    expect(totalCostUsd(s, 'none')).toBe(0);
  });
});
