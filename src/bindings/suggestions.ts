// Reading a model's binding suggestions. The model's answer is outside text: it is read, never trusted, and a
// suggestion only ever names a library record, which the choosing path resolves (and refuses) like any other.

import { isKebabCase, type ElementId, type ElementType, type TriggerEvent } from '../ir/ids';
import { NOT_REFUSED, type Refusable } from '../ir/refusal';

export interface SuggestionRequest {
  trigger: ElementId;
  triggerType: ElementType | string;
  target: ElementId;
  targetType: ElementType | string;
  event: TriggerEvent;
  /** What the user typed; empty on the ranked route. */
  question: string;
}

export type Confidence = 'high' | 'medium' | 'low';

export interface ModelSuggestion {
  id: string;
  label: string;
  description: string;
  action: string;
  confidence: Confidence;
}

/** The model's suggestions with what is said of them (`note`), or none, refused with the routes that still work. */
export interface SuggestionOutcome extends Refusable {
  note: string;
  suggestions: ModelSuggestion[];
}

export const SUGGESTION_FEATURE = 'bindings-suggestion';

export const SUGGESTION_SYSTEM_PROMPT =
  'You propose element-to-element connections. Answer with ONLY a JSON array, each entry ' +
  '{"label": string, "description": string, "action": string, "confidence": "high"|"medium"|"low"}' +
  ', where action is the id of a library record from the list you were given. Propose nothing that is not in that list.';

export const UNREADABLE_SUGGESTIONS =
  'The model answered, but its answer could not be read as binding suggestions. The curated list and manual code still work.';

export function unconfiguredOutcome(request: SuggestionRequest): SuggestionOutcome {
  return {
    refused:
      `No model is configured, so there is nothing to ask about ${request.triggerType} ${request.trigger} to ` +
      `${request.targetType} ${request.target}. The curated functions, the library and manual code all work without one.`,
    note: '',
    suggestions: [],
  };
}

/** The outcome of a call that failed before any answer came: the reason, and the routes that still work. */
export function failedOutcome(sentence: string): SuggestionOutcome {
  const reason = sentence.trim() === '' ? 'The model call failed.' : sentence.trim();
  const ended = /[.!?]$/.test(reason) ? reason : `${reason}.`;
  return {
    refused: `${ended} The curated list, the library and manual code still work.`,
    note: '',
    suggestions: [],
  };
}

/** The first fenced block's body when there is one (with or without a language tag), else the whole text. */
function answerBody(text: string): string {
  const fenced = /```[A-Za-z0-9_-]*[ \t]*\r?\n?([\s\S]*?)```/.exec(text);
  return (fenced === null ? text : fenced[1]).trim();
}

/** Reads a model's answer into suggestions, or the unavailable outcome when it is not a JSON array. */
export function readSuggestions(text: string): SuggestionOutcome {
  const body = answerBody(typeof text === 'string' ? text : '');
  let parsed: unknown;
  if (body.startsWith('[')) {
    try {
      parsed = JSON.parse(body);
    } catch {
      parsed = undefined;
    }
  }
  if (!Array.isArray(parsed)) return { refused: UNREADABLE_SUGGESTIONS, note: '', suggestions: [] };
  const kept: Omit<ModelSuggestion, 'id'>[] = [];
  for (const entry of parsed) {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) continue;
    const { label, action, description, confidence } = entry as Record<string, unknown>;
    if (typeof label !== 'string' || typeof action !== 'string' || !isKebabCase(action)) continue;
    kept.push({
      label,
      action,
      description: typeof description === 'string' ? description : '',
      confidence: confidence === 'high' || confidence === 'medium' ? confidence : 'low',
    });
  }
  const suggestions = kept.map((each, i) => ({ id: `model-${each.action}-${i + 1}`, ...each }));
  const n = suggestions.length;
  return {
    refused: NOT_REFUSED,
    note: `${n} suggestion${n === 1 ? '' : 's'} from the configured model, each naming a library record.`,
    suggestions,
  };
}

/** The user message of the suggestion call. */
export function suggestionUserMessage(request: SuggestionRequest, libraryActions: readonly string[]): string {
  return JSON.stringify({
    question: request.question,
    pair: `${request.triggerType} to ${request.targetType}`,
    event: request.event,
    libraryActions,
  });
}

/** The question as it is also put to the chat, which answers in prose and binds nothing. */
export function chatQuestionFor(request: SuggestionRequest): string {
  return `What should happen when the ${request.triggerType} "${request.trigger}" connects to the ${request.targetType} "${request.target}" on ${request.event}? ${request.question}`.trim();
}
