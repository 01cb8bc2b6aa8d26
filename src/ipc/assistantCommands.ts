// Client functions of the assistant's stored conversations and the web
// reference search. The model provider calls live in ./llm.

import { callBackend } from './backend';
import { failureText } from './errors';
import { isPlainObject, textOr } from './narrow';
import {
  COMMANDS,
  type ChatSummary,
  type ConversationDocument,
  type WebSearchOutcome,
  type WebSearchResult,
  type WebSource,
} from './types';

const WEB_SOURCES: readonly WebSource[] = ['mdn', 'stackoverflow', 'duckduckgo'];

function offlineWebOutcome(): WebSearchOutcome {
  return { results: [], error: 'No desktop backend is running, so the web reference search is unavailable.' };
}

/**
 * Searches the web references for the query. Never rejects: a refusal (such
 * as no source answering) arrives as the outcome's `error`.
 */
export async function searchWebReference(query: string): Promise<WebSearchOutcome> {
  let answer: unknown;
  try {
    answer = await callBackend<unknown>(COMMANDS.webReferenceSearch, { query }, offlineWebOutcome);
  } catch (reason) {
    return { results: [], error: failureText(reason) };
  }
  return narrowWebOutcome(answer);
}

/** The host answers a bare list; an outcome-shaped object is read as well. */
export function narrowWebOutcome(answer: unknown): WebSearchOutcome {
  if (Array.isArray(answer)) return { results: webResults(answer), error: null };
  if (isPlainObject(answer)) {
    return {
      results: webResults(answer.results),
      error: typeof answer.error === 'string' ? answer.error : null,
    };
  }
  return offlineWebOutcome();
}

function webResults(value: unknown): WebSearchResult[] {
  if (!Array.isArray(value)) return [];
  const results: WebSearchResult[] = [];
  for (const entry of value) {
    const result = narrowWebResult(entry);
    if (result !== null) results.push(result);
  }
  return results;
}

export function narrowWebResult(entry: unknown): WebSearchResult | null {
  if (!isPlainObject(entry)) return null;
  const { source, title, url } = entry;
  if (!WEB_SOURCES.includes(source as WebSource)) return null;
  if (typeof title !== 'string' || typeof url !== 'string') return null;
  return { source: source as WebSource, title, url, snippet: textOr(entry.snippet, '') };
}

// ---- Conversations --------------------------------------------------------

/** The project's stored conversations, newest first. */
export function listConversations(id: string): Promise<ChatSummary[]> {
  return callBackend<ChatSummary[]>(COMMANDS.chatList, { id }, () => []);
}

export function saveConversation(id: string, conversation: ConversationDocument): Promise<null> {
  return callBackend(COMMANDS.chatSave, { id, conversation }, () => null);
}

export function loadConversation(id: string, conversationId: string): Promise<ConversationDocument | null> {
  return callBackend<ConversationDocument | null>(COMMANDS.chatLoad, { id, conversationId }, () => null);
}

export async function deleteConversation(id: string, conversationId: string): Promise<void> {
  await callBackend(COMMANDS.chatDelete, { id, conversationId }, () => undefined);
}
