// The three setups a user can choose and the adapters made from them. An adapter is made afresh for every
// use from its preset and the stored configuration, so a change in setup governs the very next call. Tools
// travel natively, or, where the endpoint cannot take them, as written instructions whose fenced JSON
// answers are read back out of the text.

import { hasApplicationShell } from '../ipc/backend';
import { failureText } from '../ipc/errors';
import { invokeLlmComplete } from '../ipc/llm';
import type { LlmCompleteRequest, LlmMessage, LlmToolCall, LlmToolDef, ProviderKind } from '../ipc/types';
import {
  COMPATIBILITIES,
  type Compatibility,
  isValidMaxOutputTokens,
  type ProviderConfig,
  readProviderSettings,
} from './settings';
import { recordUsage } from './usage';

export { COMPATIBILITIES, type Compatibility };

export type Message = LlmMessage;
export type ToolCall = LlmToolCall;
export type ToolDef = LlmToolDef;

export interface CompleteResult {
  text: string;
  inputTokens: number;
  outputTokens: number;
  cachedInputTokens?: number;
  toolCalls: ToolCall[];
  stopReason: string;
  notice?: string;
}

export interface CompleteOptions {
  messages: Message[];
  tools?: ToolDef[];
  maxTokens?: number;
  temperature?: number;
  /** The project the spend is booked to; absent books nothing. */
  projectId?: string;
  /** The surface that spends: "chat", "editor-review", "bindings-suggestion", "scaling-proposal", ... */
  feature?: string;
  onChunk?: (piece: string) => void;
  onDone?: (result: CompleteResult) => void;
  onError?: (sentence: string) => void;
}

export interface Capabilities {
  streaming: boolean;
  toolCalls: boolean;
  systemRole: boolean;
  maxContext: number;
}

export interface Preset {
  id: Compatibility;
  label: string;
  kind: ProviderKind;
  defaultBaseUrl: string;
  defaultModel: string;
  needsKey: boolean;
  capabilities: Capabilities;
  note: string | null;
}

export interface Provider {
  id: Compatibility;
  label: string;
  kind: ProviderKind;
  defaultBaseUrl: string;
  defaultModel: string;
  needsKey: boolean;
  capabilities: Capabilities;
  toolFallbackNote: string | null;
  complete: (options: CompleteOptions) => Promise<CompleteResult>;
}

export const NO_PROVIDER_REASON =
  'No model is configured, so there is nothing to ask. The curated functions, the library and manual code all ' +
  'work without one. Open Settings to add a key or point at a local endpoint.';

export const LOCAL_GUIDE_NOTE =
  'Ollama runs models on your own machine once you install it and pull a model. llmfit checks your hardware ' +
  'against the model catalogue so you know what fits before you download anything. This app recommends no ' +
  'specific model and manages no installs: point the base URL below at your local server and type the model ' +
  'name it serves.';

export const LOCAL_GUIDES: readonly { label: string; href: string }[] = [
  { label: 'Ollama', href: 'https://ollama.com' },
  { label: 'llmfit', href: 'https://github.com/AlexsJones/llmfit' },
];

export const TOOL_FALLBACK_NOTE =
  'Native tool calls are off, so tools travel as written instructions and the model answers tool use as fenced ' +
  'JSON, which this app reads back.';

const PRESETS: readonly Preset[] = [
  {
    id: 'local',
    label: 'Local server (Ollama, LM Studio, llama.cpp, vLLM, Jan)',
    kind: 'openai_compatible',
    defaultBaseUrl: 'http://127.0.0.1:11434',
    defaultModel: '',
    needsKey: false,
    capabilities: { streaming: true, toolCalls: false, systemRole: true, maxContext: 128_000 },
    note:
      'Local servers vary in what they accept, so native tool calls start off: tools travel as written ' +
      'instructions and the model answers tool use as fenced JSON, which this app reads back. Tick native tool ' +
      'calls if your server speaks them. A key is usually unnecessary; leave it empty.',
  },
  {
    id: 'openai',
    label: 'OpenAI compatible',
    kind: 'openai_compatible',
    defaultBaseUrl: 'https://api.openai.com',
    defaultModel: '',
    needsKey: true,
    capabilities: { streaming: true, toolCalls: true, systemRole: true, maxContext: 400_000 },
    note: null,
  },
  {
    id: 'anthropic',
    label: 'Anthropic compatible',
    kind: 'anthropic',
    defaultBaseUrl: 'https://api.anthropic.com',
    defaultModel: '',
    needsKey: true,
    capabilities: { streaming: true, toolCalls: true, systemRole: true, maxContext: 400_000 },
    note: null,
  },
];

/**
 * The account a setup's key is stored and read under: the "local" setup keeps its own, so a key saved for a
 * server on this machine and one saved for an OpenAI-compatible service never stand in for each other.
 */
export function keyAccountOf(preset: Pick<Preset, 'id' | 'kind'>): string {
  return preset.id === 'local' ? 'local' : preset.kind;
}

export function getPreset(id: string): Preset | null {
  return PRESETS.find((preset) => preset.id === id) ?? null;
}

export function listPresets(): Preset[] {
  return [...PRESETS];
}

// ---- Effective values -----------------------------------------------------

export interface Effective {
  baseUrl: string;
  model: string;
  capabilities: Capabilities;
  maxOutputTokens: number | undefined;
}

function storedConfig(id: Compatibility): ProviderConfig {
  return readProviderSettings().configs[id] ?? {};
}

export function effectiveValues(preset: Preset, config: ProviderConfig = storedConfig(preset.id)): Effective {
  const text = (stored: string | undefined, fallback: string) =>
    stored !== undefined && stored.trim() !== '' ? stored.trim() : fallback;
  return {
    baseUrl: text(config.baseUrl, preset.defaultBaseUrl),
    model: text(config.model, preset.defaultModel),
    capabilities: {
      streaming: config.streaming ?? preset.capabilities.streaming,
      toolCalls: config.nativeToolCalls ?? preset.capabilities.toolCalls,
      systemRole: config.systemInstructions ?? preset.capabilities.systemRole,
      maxContext:
        typeof config.maxContextTokens === 'number' ? config.maxContextTokens : preset.capabilities.maxContext,
    },
    maxOutputTokens: isValidMaxOutputTokens(config.maxOutputTokens) ? config.maxOutputTokens : undefined,
  };
}

// ---- Tool fallback --------------------------------------------------------

export function withoutSystemAsRole(messages: readonly Message[]): Message[] {
  const system = messages.filter((m) => m.role === 'system');
  if (system.length === 0) return [...messages];
  const joined = system.map((m) => m.content).join('\n\n');
  const rest = messages.filter((m) => m.role !== 'system');
  const firstUser = rest.findIndex((m) => m.role === 'user');
  if (firstUser < 0) return [{ role: 'user', content: joined }, ...rest];
  return rest.map((m, i) => (i === firstUser ? { ...m, content: `${joined}\n\n${m.content}` } : m));
}

export function buildToolFallbackMessage(tools: readonly ToolDef[]): Message {
  const fence = '```';
  const entries = tools.map(
    (tool) =>
      `- ${tool.name}: ${tool.description}\n  Arguments as JSON Schema: ${JSON.stringify(tool.schema) ?? 'null'}`,
  );
  return {
    role: 'system',
    content:
      'You have these tools available. You cannot call them directly, so when you need one, write exactly one ' +
      `fenced JSON block like ${fence}json {"name": "<tool-name>", "arguments": {...}} ${fence}` +
      ' with the arguments object filled in. Write one block per call, in order, and nothing else inside the fences.' +
      `\nAvailable tools:\n${entries.join('\n')}`,
  };
}

export function extractFallbackToolCalls(text: string, tools: readonly ToolDef[]): ToolCall[] {
  const names = new Set(tools.map((tool) => tool.name));
  const calls: ToolCall[] = [];
  for (const match of text.matchAll(/```json\s*([\s\S]*?)```/g)) {
    let block: unknown;
    try {
      block = JSON.parse(match[1]);
    } catch {
      continue;
    }
    if (typeof block !== 'object' || block === null || Array.isArray(block)) continue;
    const { name, arguments: args } = block as Record<string, unknown>;
    if (typeof name !== 'string' || !names.has(name)) continue;
    if (typeof args !== 'object' || args === null) continue;
    calls.push({ id: `fallback-call-${calls.length + 1}`, name, arguments: JSON.stringify(args) });
  }
  return calls;
}

/**
 * The conversation with its tool rounds written as plain messages, for a provider that takes no native tool
 * calls: a server that declares no tools may refuse "tool" messages and "tool_calls" outright. A call goes
 * back as the fenced block the model wrote, and the results of one round become one user message.
 */
export function withToolRoundsAsText(messages: readonly Message[]): Message[] {
  const names = new Map<string, string>();
  const out: Message[] = [];
  let results: string[] = [];
  const flush = () => {
    if (results.length === 0) return;
    out.push({ role: 'user', content: results.join('\n\n') });
    results = [];
  };
  for (const message of messages) {
    if (message.role === 'tool') {
      const id = message.toolCallId ?? '';
      const name = names.get(id);
      results.push(`Result of the tool call ${name ?? id}${name !== undefined ? ` (${id})` : ''}:\n${message.content}`);
      continue;
    }
    flush();
    const calls = message.toolCalls ?? [];
    if (calls.length === 0) {
      out.push(message);
      continue;
    }
    const blocks = calls.map((call) => {
      names.set(call.id, call.name);
      let args: unknown = {};
      try {
        args = JSON.parse(call.arguments);
      } catch {
        // Arguments that are not JSON go back as an empty object, as the tool read them.
      }
      return `\`\`\`json\n${JSON.stringify({ name: call.name, arguments: args ?? {} })}\n\`\`\``;
    });
    const { toolCalls: _calls, ...rest } = message;
    out.push({ ...rest, content: [message.content, ...blocks].filter((part) => part.trim() !== '').join('\n\n') });
  }
  flush();
  return out;
}

// ---- Planning a call ------------------------------------------------------

export interface PlannedCall {
  request: LlmCompleteRequest;
  /** The tools offered through written instructions; empty when tools travel natively or there are none. */
  fallbackTools: ToolDef[];
  effective: Effective;
}

/** The same request for the one-shot and the streamed path. */
export function planCall(preset: Preset, options: CompleteOptions): PlannedCall {
  const effective = effectiveValues(preset);
  const tools = options.tools ?? [];
  const fallback = tools.length > 0 && !effective.capabilities.toolCalls;
  const plain = effective.capabilities.toolCalls ? [...options.messages] : withToolRoundsAsText(options.messages);
  let messages = effective.capabilities.systemRole ? plain : withoutSystemAsRole(plain);
  if (fallback) messages = [buildToolFallbackMessage(tools), ...messages];
  const request: LlmCompleteRequest = {
    providerId: keyAccountOf(preset),
    kind: preset.kind,
    baseUrl: effective.baseUrl,
    model: effective.model,
    messages,
    tools: fallback ? [] : tools,
  };
  // The host reads the answer length as an unsigned 32-bit count and refuses the whole call otherwise.
  const maxTokens = isValidMaxOutputTokens(options.maxTokens) ? options.maxTokens : effective.maxOutputTokens;
  if (maxTokens !== undefined) request.maxTokens = maxTokens;
  if (options.temperature !== undefined) request.temperature = options.temperature;
  return { request, fallbackTools: fallback ? tools : [], effective };
}

export function buildStreamRequest(
  provider: Provider,
  options: CompleteOptions & { callId?: string },
): LlmCompleteRequest {
  const preset = getPreset(provider.id);
  if (preset === null) {
    throw new Error(
      `The provider ${provider.label} is not one of this app's three setups, so no request can be built for it.`,
    );
  }
  const { request } = planCall(preset, options);
  return options.callId === undefined ? request : { ...request, callId: options.callId };
}

// ---- Adapters -------------------------------------------------------------

function adapterFrom(preset: Preset): Provider {
  const effective = effectiveValues(preset);
  const provider: Provider = {
    id: preset.id,
    label: preset.label,
    kind: preset.kind,
    defaultBaseUrl: preset.defaultBaseUrl,
    defaultModel: preset.defaultModel,
    needsKey: preset.needsKey,
    capabilities: effective.capabilities,
    toolFallbackNote: effective.capabilities.toolCalls ? null : TOOL_FALLBACK_NOTE,
    complete: async (options) => {
      if (!hasApplicationShell()) {
        throw new Error(
          `${preset.label} needs the desktop application: there is no backend in a browser tab to carry the ` +
            'request, and this app never calls a provider from page JavaScript. Canvas, library and export all ' +
            'work without one.',
        );
      }
      const plan = planCall(preset, options);
      let answer;
      try {
        answer = await invokeLlmComplete(plan.request);
      } catch (reason) {
        throw new Error(failureText(reason));
      }
      const fallbackCalls =
        plan.fallbackTools.length > 0 ? extractFallbackToolCalls(answer.text, plan.fallbackTools) : [];
      const result: CompleteResult = {
        text: answer.text,
        inputTokens: answer.inputTokens,
        outputTokens: answer.outputTokens,
        cachedInputTokens: answer.cachedInputTokens,
        toolCalls: [...answer.toolCalls, ...fallbackCalls],
        stopReason: answer.stopReason,
      };
      const notice = answer.notice ?? (plan.fallbackTools.length > 0 ? TOOL_FALLBACK_NOTE : undefined);
      if (notice !== undefined) result.notice = notice;
      if (options.projectId !== undefined) {
        recordUsage(options.projectId, preset.kind, answer.inputTokens, answer.outputTokens, {
          model: plan.request.model,
          feature: options.feature,
          cachedInputTokens: answer.cachedInputTokens,
        });
      }
      if (options.onChunk || options.onDone || options.onError) options.onDone?.(result);
      return result;
    },
  };
  return provider;
}

export function getAdapter(id: string): Provider | null {
  const preset = getPreset(id);
  return preset === null ? null : adapterFrom(preset);
}

export function listAdapters(): Provider[] {
  return PRESETS.map(adapterFrom);
}

// ---- Context budget -------------------------------------------------------

const MIN_BUDGET = 4_000;
const MAX_BUDGET = 32_768;

/** The retrieval budget of the next chat turn: a quarter of the window the user named, within bounds. */
export function contextBudgetTokens(): number {
  const settings = readProviderSettings();
  if (settings.selected === null) return MIN_BUDGET;
  const window = settings.configs[settings.selected]?.maxContextTokens;
  if (typeof window !== 'number' || !Number.isFinite(window) || window <= 0) return MIN_BUDGET;
  return Math.min(MAX_BUDGET, Math.max(MIN_BUDGET, Math.floor(window / 4)));
}
