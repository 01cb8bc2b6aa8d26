// The library way in for a paste: the configured model is asked for a reconstruction plan, a typed list of
// library snippet ids with parameters and placements, never code. The plan is validated against the
// library hits the model was shown; nothing is placed until the user accepts an entry.

import { searchLibrary } from '../ipc/libraryCommands';
import type { LibraryHit } from '../ipc/types';
import { NOT_REFUSED, type Answer } from '../ir/refusal';
import type { JsonObject, JsonValue } from '../ir/types';
import { complete, isProviderReady, NO_PROVIDER_REASON } from '../providers';

export const CATALOGUE_LIMIT = 8;
export const PROMPT_MARKUP_LIMIT = 8000;
export const SEARCH_MARKUP_LIMIT = 500;
export const PROVIDER_TIMEOUT_MS = 30_000;
export const RECONSTRUCTION_UNAVAILABLE_REASON = NO_PROVIDER_REASON;

export type ReconstructionPlacement = { parent: 'root' } | { after: string };

export interface ReconstructionEntry {
  snippetId: string;
  params: JsonObject;
  placement: ReconstructionPlacement;
}

export interface ReconstructionPlan {
  entries: unknown[];
}

export interface RejectedEntry {
  index: number;
  snippetId: string;
  reason: string;
}

export interface PlanValidation {
  valid: ReconstructionEntry[];
  rejected: RejectedEntry[];
}

/** A plan as validated, with the notice of a paste that was cut. */
export interface ProposedReconstruction extends PlanValidation {
  notice?: string;
}

/** The validated plan, or null with the sentence why there is none. */
export type ReconstructionResult = Answer<'plan', ProposedReconstruction>;

/** The part of a library hit the prompt names. */
export type CatalogueHit = Pick<LibraryHit, 'id' | 'name' | 'description'>;

export const CUT_NOTICE = `The paste was longer than ${PROMPT_MARKUP_LIMIT} characters, so the model was shown only the first ${PROMPT_MARKUP_LIMIT} of it. The proposal covers that part of the page.`;
export const UNPARSEABLE = 'The model did not return a parseable reconstruction plan.';

export function timeoutReason(limitMs: number): string {
  return `The reconstruction provider did not answer within ${Math.round(limitMs / 1000)} second(s), so the reconstruction was stopped.`;
}

export function markupExcerpt(markup: string): { text: string; truncated: boolean } {
  return markup.length > PROMPT_MARKUP_LIMIT
    ? { text: markup.slice(0, PROMPT_MARKUP_LIMIT), truncated: true }
    : { text: markup, truncated: false };
}

export function buildReconstructionPrompt(markup: string, hits: readonly CatalogueHit[]): string {
  const excerpt = markupExcerpt(markup);
  const lines = [
    'Reconstruct the pasted HTML below using ONLY library snippets.',
    'Return exactly one fenced JSON block like ```json {"entries": [{"snippetId": "<id>", "params": {}, "placement": {"parent": "root"}}]} ```.',
    'Rules: snippetId must be one of the catalogue ids; params must be a plain object of JSON values;',
    'placement is {"parent": "root"} or {"after": "<elementId>"}; never include raw html, css, js, code or markup fields.',
    '',
    'Snippet catalogue:',
    ...(hits.length === 0
      ? ['(no library snippets matched)']
      : hits.map((hit) => `- ${hit.id}: ${hit.name} — ${hit.description}`)),
    '',
    'Pasted HTML:',
    excerpt.text,
  ];
  if (excerpt.truncated) lines.push(`(the paste was cut short at ${PROMPT_MARKUP_LIMIT} characters)`);
  return lines.join('\n');
}

const FENCE = /```[a-z]*\s*([\s\S]*?)```/;

/** The plan in the first fenced block (or the whole answer), or null when it is not one. */
export function parsePlanText(answer: string): ReconstructionPlan | null {
  const fenced = FENCE.exec(answer);
  const body = (fenced === null ? answer : fenced[1]).trim();
  if (body === '') return null;
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
    const entries = (parsed as Record<string, unknown>).entries;
    return Array.isArray(entries) ? { entries } : null;
  } catch {
    return null;
  }
}

function isJsonValue(value: unknown, depth = 0): value is JsonValue {
  if (depth > 64) return false;
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  if (Array.isArray(value)) return value.every((item) => isJsonValue(item, depth + 1));
  if (typeof value === 'object') return Object.values(value as object).every((item) => isJsonValue(item, depth + 1));
  return false;
}

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function validatePlan(plan: ReconstructionPlan, knownIds: Iterable<string>): PlanValidation {
  const known = new Set(knownIds);
  const valid: ReconstructionEntry[] = [];
  const rejected: RejectedEntry[] = [];
  plan.entries.forEach((entry, index) => {
    const record = isPlainRecord(entry) ? entry : {};
    const id = record.snippetId;
    if (typeof id !== 'string' || id.trim() === '') {
      rejected.push({ index, snippetId: '', reason: 'Entry has no snippet id.' });
      return;
    }
    if (!known.has(id)) {
      rejected.push({ index, snippetId: id, reason: `Unknown snippet id "${id}": not in the library index.` });
      return;
    }
    const params = record.params;
    if (!isPlainRecord(params) || !isJsonValue(params)) {
      rejected.push({
        index,
        snippetId: id,
        reason: `Malformed params for "${id}": params must be an object of JSON values.`,
      });
      return;
    }
    const placement = record.placement;
    const after = isPlainRecord(placement) ? placement.after : undefined;
    valid.push({
      snippetId: id,
      params: params as JsonObject,
      placement: typeof after === 'string' && after !== '' ? { after } : { parent: 'root' },
    });
  });
  return { valid, rejected };
}

export interface ReconstructionDeps {
  search?: (query: string) => Promise<CatalogueHit[]>;
  ask?: (prompt: string) => Promise<string>;
  ready?: () => boolean;
  timeoutMs?: number;
}

async function askProvider(prompt: string): Promise<string> {
  const answer = await complete({ messages: [{ role: 'user', content: prompt }] });
  if (answer.stopReason === 'no-provider') throw new Error(answer.notice ?? NO_PROVIDER_REASON);
  return answer.text;
}

/**
 * Asks for a plan. Answers a reason for a missing provider, a timeout or an unparseable answer; rejects
 * only when the provider call itself fails other than by the time-out.
 */
export async function requestReconstruction(
  markup: string,
  deps: ReconstructionDeps = {},
): Promise<ReconstructionResult> {
  const ready = deps.ready ?? isProviderReady;
  if (!ready()) return { plan: null, refused: NO_PROVIDER_REASON };
  const search = deps.search ?? ((query: string) => searchLibrary(query, {}, CATALOGUE_LIMIT));
  const ask = deps.ask ?? askProvider;
  const limit = deps.timeoutMs ?? PROVIDER_TIMEOUT_MS;
  const hits = (await search(markup.slice(0, SEARCH_MARKUP_LIMIT))).slice(0, CATALOGUE_LIMIT);
  const prompt = buildReconstructionPrompt(markup, hits);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), limit);
  });
  const call = ask(prompt);
  // A late answer after the time-out is ignored without an error.
  call.catch(() => {});
  let text: string | null;
  try {
    text = await Promise.race([call, timedOut]);
  } finally {
    clearTimeout(timer);
  }
  if (text === null) return { plan: null, refused: timeoutReason(limit) };
  const plan = parsePlanText(text);
  if (plan === null) return { plan: null, refused: UNPARSEABLE };
  const { valid, rejected } = validatePlan(
    plan,
    hits.map((hit) => hit.id),
  );
  const proposed: ProposedReconstruction = { valid, rejected };
  if (markupExcerpt(markup).truncated) proposed.notice = CUT_NOTICE;
  return { plan: proposed, refused: NOT_REFUSED };
}
