// The user's provider setup and the running spend of model calls, kept in the web view's local storage under
// one key: which setup is selected, whether the background reviewer may ask a model, what was typed for each
// setup, and one cost record per project, provider, model and feature. Keys are never here; they stay in the
// credential store behind the host. Every reader reads fresh and every writer merges into a fresh read, so a
// write never rolls back spend another call booked in between.

import { isPlainObject } from '../ipc/narrow';
import { openStorage } from '../store/storage';

export const COMPATIBILITIES = ['local', 'openai', 'anthropic'] as const;
export type Compatibility = (typeof COMPATIBILITIES)[number];

export const PROVIDER_SETTINGS_KEY = 'quindel.providers';
export const PROVIDER_SETTINGS_VERSION = 2;

/** The largest answer length the host reads (an unsigned 32-bit count). */
export const MAX_OUTPUT_TOKENS_LIMIT = 4_294_967_295;

export interface ProviderConfig {
  baseUrl?: string;
  model?: string;
  streaming?: boolean;
  nativeToolCalls?: boolean;
  systemInstructions?: boolean;
  maxContextTokens?: number | null;
  maxOutputTokens?: number | null;
}

export interface ProviderCostRecord {
  projectId: string;
  providerId: string;
  model: string;
  feature: string;
  inputTokens: number;
  cachedInputTokens: number;
  outputTokens: number;
  estimatedUsd: number;
  updatedAt: string;
}

export interface ProviderSettings {
  selected: Compatibility | null;
  reviewAssistEnabled: boolean;
  configs: Partial<Record<Compatibility, ProviderConfig>>;
  costs: ProviderCostRecord[];
  /** What the user must do after settings of an earlier version were carried over; cleared by the panel. */
  notice?: string;
}

export interface ModelRate {
  fragment: string;
  input: number;
  output: number;
}

/** Dollars per million tokens, matched against the model name by fragment (the longest match wins). */
export const MODEL_RATES: readonly ModelRate[] = [
  { fragment: 'claude-sonnet', input: 3.0, output: 15.0 },
  { fragment: 'claude', input: 3.0, output: 15.0 },
  { fragment: 'gpt-4o-mini', input: 0.15, output: 0.6 },
  { fragment: 'gpt-4o', input: 2.5, output: 10.0 },
  { fragment: 'gpt-4.1-mini', input: 0.4, output: 1.6 },
  { fragment: 'gpt-4.1', input: 2.0, output: 8.0 },
  { fragment: 'o1-mini', input: 1.1, output: 4.4 },
  { fragment: 'o1', input: 15.0, output: 60.0 },
  { fragment: 'gemini-2.0-flash', input: 0.1, output: 0.4 },
  { fragment: 'gemini-1.5-flash', input: 0.075, output: 0.3 },
  { fragment: 'gemini-1.5-pro', input: 1.25, output: 5.0 },
  { fragment: 'gemini', input: 0.5, output: 1.5 },
  { fragment: 'llama-3', input: 0.2, output: 0.2 },
  { fragment: 'mixtral', input: 0.27, output: 0.27 },
  { fragment: 'qwen', input: 0.2, output: 0.2 },
];

export const FALLBACK_RATE = { input: 1.0, output: 3.0 } as const;

export function defaultProviderSettings(): ProviderSettings {
  return { selected: null, reviewAssistEnabled: false, configs: {}, costs: [] };
}

export function isCompatibility(value: unknown): value is Compatibility {
  return typeof value === 'string' && (COMPATIBILITIES as readonly string[]).includes(value);
}

// ---- Narrowing ------------------------------------------------------------

function positiveOrNull(value: unknown): number | null | undefined {
  if (value === null) return null;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : undefined;
}

/** A stored answer length the host can take: a whole number from 1 to 4,294,967,295. */
export function isValidMaxOutputTokens(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= MAX_OUTPUT_TOKENS_LIMIT;
}

/** One config member by member, so one bad member never loses its neighbours; null when nothing survives. */
export function narrowProviderConfig(entry: unknown): ProviderConfig | null {
  if (!isPlainObject(entry)) return null;
  const config: ProviderConfig = {};
  if (typeof entry.baseUrl === 'string') config.baseUrl = entry.baseUrl;
  if (typeof entry.model === 'string') config.model = entry.model;
  if (typeof entry.streaming === 'boolean') config.streaming = entry.streaming;
  if (typeof entry.nativeToolCalls === 'boolean') config.nativeToolCalls = entry.nativeToolCalls;
  if (typeof entry.systemInstructions === 'boolean') config.systemInstructions = entry.systemInstructions;
  const window = positiveOrNull(entry.maxContextTokens);
  if (window !== undefined) config.maxContextTokens = window;
  // The host reads the answer length as an unsigned 32-bit count and refuses any other value, so a fraction
  // or a value past that range would make every call fail: it is left out.
  if (entry.maxOutputTokens === null) config.maxOutputTokens = null;
  else if (isValidMaxOutputTokens(entry.maxOutputTokens)) config.maxOutputTokens = entry.maxOutputTokens;
  return Object.keys(config).length === 0 ? null : config;
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

export function narrowCostRecord(entry: unknown): ProviderCostRecord | null {
  if (!isPlainObject(entry)) return null;
  const { projectId, providerId, inputTokens, outputTokens, estimatedUsd, updatedAt } = entry;
  if (typeof projectId !== 'string' || typeof providerId !== 'string') return null;
  if (!finite(inputTokens) || !finite(outputTokens) || !finite(estimatedUsd) || typeof updatedAt !== 'string')
    return null;
  return {
    projectId,
    providerId,
    model: typeof entry.model === 'string' ? entry.model : '',
    feature: typeof entry.feature === 'string' ? entry.feature : '',
    inputTokens,
    cachedInputTokens: finite(entry.cachedInputTokens) ? entry.cachedInputTokens : 0,
    outputTokens,
    estimatedUsd,
    updatedAt,
  };
}

function narrowCosts(value: unknown): ProviderCostRecord[] {
  if (!Array.isArray(value)) return [];
  return value.map(narrowCostRecord).filter((record): record is ProviderCostRecord => record !== null);
}

function narrowConfigs(value: unknown): ProviderSettings['configs'] {
  const configs: ProviderSettings['configs'] = {};
  if (!isPlainObject(value)) return configs;
  for (const id of COMPATIBILITIES) {
    if (!(id in value)) continue;
    const config = narrowProviderConfig(value[id]);
    if (config !== null) configs[id] = config;
  }
  return configs;
}

/** Any parsed stored value as settings: version 1 migrated, version 2 narrowed, anything else the defaults. */
export function narrowProviderSettings(value: unknown): ProviderSettings {
  if (!isPlainObject(value)) return defaultProviderSettings();
  if ('selectedProviderId' in value || 'endpoints' in value) return migrateVersion1(value);
  const settings: ProviderSettings = {
    selected: isCompatibility(value.selected) ? value.selected : null,
    reviewAssistEnabled: value.reviewAssistEnabled === true,
    configs: narrowConfigs(value.configs),
    costs: narrowCosts(value.costs),
  };
  if (typeof value.notice === 'string' && value.notice !== '') settings.notice = value.notice;
  return settings;
}

// ---- Version 1 ------------------------------------------------------------

const LOOPBACK = /^http:\/\/(localhost|127\.0\.0\.1|\[::1\])([:/?#]|$)/i;

export function isLoopbackAddress(text: string): boolean {
  return LOOPBACK.test(text);
}

/** The router's address in version 1, whose chat path had no "/v1" of its own. */
const OPENROUTER_V1_DEFAULT = 'https://openrouter.ai/api/v1';

// The "openai" setup adds "/v1/chat/completions" to its base URL, while the router's old wire added only
// "/chat/completions" to an address that already ended in "/v1": drop that "/v1" so the path is not doubled.
function openrouterBase(address: string): string {
  return address.trim().replace(/\/+$/, '').replace(/\/v1$/i, '');
}

export const MIGRATED_KEY_NOTICE =
  'Provider settings from an earlier version were carried over. The OpenAI compatible setup reads its key from ' +
  'another place than the old openai and openrouter entries did, so paste that key again under "API key" and ' +
  'store it.';
export const MIGRATED_GEMINI_NOTICE =
  'The Gemini entry of an earlier version has no setup here, so its address and model were dropped; its wire is ' +
  'not OpenAI compatible.';

function textEntries(value: unknown): [string, string][] {
  if (!isPlainObject(value)) return [];
  return Object.entries(value).filter((entry): entry is [string, string] => typeof entry[1] === 'string');
}

function migrateVersion1(value: Record<string, unknown>): ProviderSettings {
  const configs: ProviderSettings['configs'] = {};
  const put = (id: Compatibility, patch: ProviderConfig) => {
    configs[id] = { ...configs[id], ...patch };
  };
  const endpoints = textEntries(value.endpoints);
  const selected = typeof value.selectedProviderId === 'string' ? value.selectedProviderId : null;
  let keyMoved = false;
  let geminiDropped = selected === 'gemini';

  for (const [kind, address] of endpoints) {
    if (address === '') continue;
    if (kind === 'openai_compatible') put(isLoopbackAddress(address) ? 'local' : 'openai', { baseUrl: address });
    else if (kind === 'openai') put('openai', { baseUrl: address });
    else if (kind === 'openrouter') put('openai', { baseUrl: openrouterBase(address) });
    else if (kind === 'anthropic') put('anthropic', { baseUrl: address });
    else if (kind === 'gemini') geminiDropped = true;
  }
  // A selected router without a stored address used the router's default: keep pointing there.
  if (selected === 'openrouter' && !endpoints.some(([kind, address]) => kind === 'openrouter' && address !== '')) {
    put('openai', { baseUrl: openrouterBase(OPENROUTER_V1_DEFAULT) });
  }
  for (const [kind, model] of textEntries(value.models)) {
    if (model === '') continue;
    if (kind === 'openai_compatible') put(configs.openai ? 'openai' : configs.local ? 'local' : 'openai', { model });
    else if (kind === 'openai' || kind === 'openrouter') put('openai', { model });
    else if (kind === 'anthropic') put('anthropic', { model });
    else if (kind === 'gemini') geminiDropped = true;
  }
  for (const id of COMPATIBILITIES) {
    const config = configs[id];
    if (config === undefined) continue;
    const flags: ProviderConfig =
      id === 'anthropic'
        ? { streaming: true, nativeToolCalls: true, systemInstructions: true }
        : { streaming: true, nativeToolCalls: false, systemInstructions: true };
    configs[id] = { ...flags, ...config };
  }

  let selection: Compatibility | null = null;
  if (selected === 'anthropic') selection = 'anthropic';
  else if (selected === 'openai_compatible') {
    const address = endpoints.find(([kind]) => kind === 'openai_compatible')?.[1] ?? '';
    selection = isLoopbackAddress(address) ? 'local' : 'openai';
  } else if (selected === 'openai' || selected === 'openrouter') selection = 'openai';

  // Keys stay under the account they were stored for; the "openai" setup reads the compatible wire's account.
  if (endpoints.some(([kind, address]) => (kind === 'openai' || kind === 'openrouter') && address !== ''))
    keyMoved = true;
  if (selected === 'openai' || selected === 'openrouter') keyMoved = true;

  const notices = [keyMoved ? MIGRATED_KEY_NOTICE : '', geminiDropped ? MIGRATED_GEMINI_NOTICE : ''].filter(Boolean);
  const settings: ProviderSettings = {
    selected: selection,
    reviewAssistEnabled: value.reviewAssistEnabled === true,
    configs,
    costs: narrowCosts(value.costs),
  };
  if (notices.length > 0) settings.notice = notices.join(' ');
  return settings;
}

// ---- Storage --------------------------------------------------------------

const listeners = new Set<() => void>();

/** What the last run left, migrated forward, or the defaults. Read at the moment of use. */
export function readProviderSettings(): ProviderSettings {
  const storage = openStorage();
  if (storage === null) return defaultProviderSettings();
  let text: string | null;
  try {
    text = storage.getItem(PROVIDER_SETTINGS_KEY);
  } catch {
    return defaultProviderSettings();
  }
  if (text === null) return defaultProviderSettings();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return defaultProviderSettings();
  }
  return narrowProviderSettings(parsed);
}

function storedForm(settings: ProviderSettings): Record<string, unknown> {
  const form: Record<string, unknown> = {
    version: PROVIDER_SETTINGS_VERSION,
    selected: settings.selected,
    reviewAssistEnabled: settings.reviewAssistEnabled,
    configs: settings.configs,
    costs: settings.costs,
  };
  if (settings.notice !== undefined) form.notice = settings.notice;
  return form;
}

/** Stores the whole value and tells the listeners; says nothing when storage is missing or refuses. */
export function writeProviderSettings(settings: ProviderSettings): void {
  const storage = openStorage();
  if (storage === null) return;
  try {
    storage.setItem(PROVIDER_SETTINGS_KEY, JSON.stringify(storedForm(settings)));
  } catch {
    return;
  }
  for (const listener of [...listeners]) listener();
}

/** Reads fresh, applies one change, writes the result. */
export function updateProviderSettings(change: (settings: ProviderSettings) => ProviderSettings): void {
  writeProviderSettings(change(readProviderSettings()));
}

export function subscribeProviderSettings(listener: () => void): () => void {
  // A wrapper per subscription, so the same function subscribed twice is heard twice and unsubscribed apart.
  const entry = () => listener();
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

// ---- Spend ----------------------------------------------------------------

function count(value: number): number {
  return Number.isFinite(value) && value >= 0 ? value : 0;
}

function rateFor(model: string | undefined): { input: number; output: number } {
  if (model === undefined || model === '') return FALLBACK_RATE;
  const name = model.toLowerCase();
  let best: ModelRate | null = null;
  for (const rate of MODEL_RATES) {
    if (name.includes(rate.fragment) && (best === null || rate.fragment.length > best.fragment.length)) best = rate;
  }
  return best ?? FALLBACK_RATE;
}

export function estimateUsd(inputTokens: number, outputTokens: number, model?: string): number {
  const rate = rateFor(model);
  return (count(inputTokens) * rate.input + count(outputTokens) * rate.output) / 1_000_000;
}

export function recordCost(
  settings: ProviderSettings,
  projectId: string,
  providerId: string,
  inputTokens: number,
  outputTokens: number,
  now: () => string,
  model?: string,
  options: { feature?: string; cachedInputTokens?: number } = {},
): ProviderSettings {
  const modelKey = model ?? '';
  const featureKey = options.feature ?? '';
  const input = Number.isFinite(inputTokens) ? inputTokens : 0;
  const output = Number.isFinite(outputTokens) ? outputTokens : 0;
  const cached =
    options.cachedInputTokens !== undefined && Number.isFinite(options.cachedInputTokens)
      ? options.cachedInputTokens
      : 0;
  const dollars = estimateUsd(input, output, model);
  const index = settings.costs.findIndex(
    (r) => r.projectId === projectId && r.providerId === providerId && r.model === modelKey && r.feature === featureKey,
  );
  const costs = [...settings.costs];
  if (index < 0) {
    costs.push({
      projectId,
      providerId,
      model: modelKey,
      feature: featureKey,
      inputTokens: input,
      cachedInputTokens: cached,
      outputTokens: output,
      estimatedUsd: dollars,
      updatedAt: now(),
    });
  } else {
    const old = costs[index];
    costs[index] = {
      ...old,
      inputTokens: old.inputTokens + input,
      cachedInputTokens: old.cachedInputTokens + cached,
      outputTokens: old.outputTokens + output,
      estimatedUsd: old.estimatedUsd + dollars,
      updatedAt: now(),
    };
  }
  return { ...settings, costs };
}

export function costFor(
  settings: ProviderSettings,
  projectId: string,
  providerId: string,
  model?: string,
): ProviderCostRecord | null {
  return (
    settings.costs.find(
      (r) => r.projectId === projectId && r.providerId === providerId && (model === undefined || r.model === model),
    ) ?? null
  );
}

export function costsForProject(settings: ProviderSettings, projectId: string): ProviderCostRecord[] {
  return settings.costs.filter((r) => r.projectId === projectId);
}

export function totalCostUsd(settings: ProviderSettings, projectId: string): number {
  return costsForProject(settings, projectId).reduce((sum, r) => sum + r.estimatedUsd, 0);
}
