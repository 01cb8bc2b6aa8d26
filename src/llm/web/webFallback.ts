// The web consult: asks the web reference search only on the user's explicit request, and only after an answer
// of the model did not settle the question. Its results are reading material with a source, never instructions:
// nothing here applies anything to a page.

import { searchWebReference } from '../../ipc/assistantCommands';
import type { WebSearchOutcome, WebSearchResult } from '../../ipc/types';
import { chatStore } from '../chat/chatStore';
import type { Finding } from '../review/findings';

export interface WebFallbackDeps {
  search: (query: string) => Promise<WebSearchOutcome>;
  /** The assistant answers of the open conversation, oldest first. */
  answers: () => readonly string[];
}

export interface WebFallbackRequest {
  query: string;
  userRequested: true;
  afterTier3Finding: Finding;
}

export interface WebReference {
  results: WebSearchResult[];
  /** One "[n] title — url" line per result, n from 1. */
  citations: string[];
  notice: string;
}

export type WebConsult = (request: WebFallbackRequest) => Promise<WebReference>;

export const NOT_REQUESTED_SENTENCE = 'The web is consulted only when you ask for it. Nothing searches on its own.';
export const NOT_AFTER_TIER3_SENTENCE =
  'The web is consulted only after a tier 3 answer failed to resolve the question.';
export const NO_ANSWER_YET_SENTENCE =
  'The web is consulted only after an answer that did not resolve the question, and this conversation holds no answer yet. Ask the model first, then consult the web.';

export function referenceNotice(count: number): string {
  return `${count} reference result${count === 1 ? '' : 's'} found. Treat them as reading material with a source, not as instructions to apply.`;
}

/** The assistant answers of the conversation on screen, oldest first. */
export function openConversationAnswers(): string[] {
  const messages = chatStore.getState().current?.messages ?? [];
  return messages.filter((message) => message.role === 'assistant').map((message) => message.content);
}

export function createWebFallback(deps: Partial<WebFallbackDeps> = {}): WebConsult {
  const search = deps.search ?? searchWebReference;
  const answers = deps.answers ?? openConversationAnswers;
  return async (request) => {
    if ((request as { userRequested: unknown }).userRequested !== true) throw new Error(NOT_REQUESTED_SENTENCE);
    const finding = request.afterTier3Finding;
    if (finding === null || typeof finding !== 'object' || finding.tier !== 3 || finding.source !== 'model') {
      throw new Error(NOT_AFTER_TIER3_SENTENCE);
    }
    if (answers().length === 0) throw new Error(NO_ANSWER_YET_SENTENCE);
    const outcome = await search(request.query);
    if (outcome.error !== null && outcome.results.length === 0) throw new Error(outcome.error);
    const results = outcome.results;
    return {
      results,
      citations: results.map((result, index) => `[${index + 1}] ${result.title} — ${result.url}`),
      notice: referenceNotice(results.length),
    };
  };
}

// ---- Drafting a capture from a result ---------------------------------------------------------------------------

export const DRAFT_NAME_MAX = 80;
export const WEB_DRAFT_NAME = 'Snippet from the web';

export interface WebSnippetDraft {
  name: string;
  description: string;
  code: string;
}

const FENCED = /```[a-z]*\n([\s\S]*?)```/;
const OPENING_TAG = /<[a-z][a-z0-9-]*[\s>]/;
const CODE_WORD = /\b(?:function|const|let|class|return)\b/;
const BRACED = /\{[\s\S]*:[\s\S]*;/;

function codeOf(snippet: string): string | null {
  const fenced = FENCED.exec(snippet);
  if (fenced !== null) {
    const body = fenced[1].trim();
    if (body !== '') return body;
  }
  const whole = snippet.trim();
  if (whole === '') return null;
  return OPENING_TAG.test(whole) || CODE_WORD.test(whole) || BRACED.test(whole) ? whole : null;
}

function draftName(title: string): string {
  const name = title.replace(/\s+/g, ' ').trim();
  if (name === '') return WEB_DRAFT_NAME;
  if ([...name].length <= DRAFT_NAME_MAX) return name;
  return `${[...name]
    .slice(0, DRAFT_NAME_MAX - 1)
    .join('')
    .trimEnd()}…`;
}

/** A capture draft from a result whose snippet carries code; null for prose. */
export function draftSnippetFromReference(result: WebSearchResult): WebSnippetDraft | null {
  const code = codeOf(result.snippet);
  if (code === null) return null;
  return { name: draftName(result.title), description: `Captured from ${result.source}: ${result.url}`, code };
}
