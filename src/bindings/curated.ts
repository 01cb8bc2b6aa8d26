// The curated connection functions for a pair of element types: the library records that suit the pair,
// ranked by a fixed score and derived from the records every time, never from a hand-kept list, so the same
// records and pair always give the same list and its first entry is a dependable default.

import type { SnippetV2 } from '../corpus/snippetRecord';
import type { TriggerEvent } from '../ir/ids';
import { compareCodePoints } from '../ir/walk';

export interface CuratedAction {
  snippet: SnippetV2;
  /** Higher is better. */
  score: number;
  /** The record carries completed render evidence. */
  validated: boolean;
}

export const CANDIDATE_LIMIT = 8;
export const CANDIDATE_FETCH = 60;

const DEFAULT_EVENTS: Readonly<Record<string, TriggerEvent>> = {
  form: 'submit',
  button: 'click',
  list: 'change',
  image: 'click',
  text: 'click',
};

const names = (list: unknown): string[] =>
  Array.isArray(list) ? list.filter((x): x is string => typeof x === 'string') : [];

function hookNames(record: SnippetV2): string[] {
  if (!Array.isArray(record.hooks)) return [];
  return record.hooks
    .map((hook) => (hook !== null && typeof hook === 'object' ? (hook as { name?: unknown }).name : undefined))
    .filter((n): n is string => typeof n === 'string');
}

export function declaresLinkedRole(record: SnippetV2): boolean {
  return [...names(record.provides), ...names(record.requires), ...hookNames(record)].some((role) =>
    role.startsWith('linked.'),
  );
}

/** Name, description, tags and subcategory, joined by blanks. */
export function recordWords(record: SnippetV2): string {
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  return [text(record.name), text(record.description), names(record.tags).join(' '), text(record.subcategory)].join(
    ' ',
  );
}

/** Whether `word` occurs as a whole word, case-insensitively ("text" does not match "context"). */
export function mentionsWord(words: string, word: string): boolean {
  if (word === '') return false;
  const escaped = word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  return new RegExp(`(^|[^A-Za-z0-9_])${escaped}($|[^A-Za-z0-9_])`, 'i').test(words);
}

export function isValidated(record: SnippetV2): boolean {
  return (record.validation as { state?: unknown } | undefined)?.state === 'validated';
}

function score(record: SnippetV2, triggerType: string, targetType: string): number {
  const words = recordWords(record);
  let total = 0;
  if (names(record.provides).includes('linked.target')) total += 4;
  if (names(record.requires).includes('linked.trigger')) total += 4;
  if (mentionsWord(words, triggerType)) total += 3;
  if (mentionsWord(words, targetType)) total += 2;
  if (isValidated(record)) total += 1;
  return total;
}

/**
 * The curated functions for a pair, best first. Ties go by id in code-point order, never by locale
 * collation, so the order is the same on every machine.
 */
export function curatedActionsFor(
  records: readonly SnippetV2[],
  triggerType: string,
  targetType: string,
): CuratedAction[] {
  const scored: CuratedAction[] = [];
  for (const record of records) {
    if (record === null || typeof record !== 'object') continue;
    if (record.review?.verdict === 'quarantine' || !declaresLinkedRole(record)) continue;
    const value = score(record, triggerType, targetType);
    if (value > 0) scored.push({ snippet: record, score: value, validated: isValidated(record) });
  }
  scored.sort((a, b) => b.score - a.score || compareCodePoints(String(a.snippet.id), String(b.snippet.id)));
  return scored.slice(0, CANDIDATE_LIMIT);
}

/** The first of submit, change, click named in the record's words; otherwise the trigger type's default. */
export function triggerEventFor(elementType: string, record?: SnippetV2 | null): TriggerEvent {
  if (record !== undefined && record !== null) {
    const words = recordWords(record);
    for (const event of ['submit', 'change', 'click'] as const) if (mentionsWord(words, event)) return event;
  }
  return DEFAULT_EVENTS[elementType] ?? 'click';
}
