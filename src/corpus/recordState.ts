// What is derived from a snippet record rather than stored in it: its validation state, and the rule its
// parameter names follow.

import { isPlainRecord } from '../ir/own';
import type { ReviewVerdict, SnippetV2 } from './snippetRecord';

export type ValidationState = 'validated' | 'unverified' | 'quarantined';

/** The verdict alone; validation evidence is read by `validationStateFor`. */
export const REVIEW_VERDICT_TO_STATE: Readonly<Record<ReviewVerdict, ValidationState>> = {
  pass: 'unverified',
  fix: 'unverified',
  quarantine: 'quarantined',
};

/** Quarantined by a "quarantine" verdict whatever else holds; validated only with render evidence. */
export function validationStateFor(snippet: SnippetV2): ValidationState {
  if (isPlainRecord(snippet.review) && snippet.review.verdict === 'quarantine') return 'quarantined';
  const validation: unknown = snippet.validation;
  if (
    isPlainRecord(validation) &&
    validation.state === 'validated' &&
    Array.isArray(validation.viewports) &&
    validation.viewports.length > 0
  ) {
    return 'validated';
  }
  return 'unverified';
}

export function isValidated(snippet: SnippetV2): boolean {
  return validationStateFor(snippet) === 'validated';
}

export const PARAMETER_NAME_PATTERN = /^[a-zA-Z_][a-zA-Z0-9_]*$/;

export function isParameterName(name: string): boolean {
  return typeof name === 'string' && PARAMETER_NAME_PATTERN.test(name);
}

/**
 * A usable parameter name: one that already is stays as it is; otherwise the words are joined in camel case
 * ("background-color" becomes "backgroundColor"), and a leading digit gets a "_". An empty answer means the
 * caller drops the parameter.
 */
export function normaliseParameterName(name: string): { name: string; changed: boolean } {
  if (isParameterName(name)) return { name, changed: false };
  const words = name.split(/[^A-Za-z0-9]+/).filter((word) => word !== '');
  let joined = words
    .map((word, index) =>
      index === 0 ? word.charAt(0).toLowerCase() + word.slice(1) : word.charAt(0).toUpperCase() + word.slice(1),
    )
    .join('');
  if (joined === '') return { name: '', changed: true };
  if (/^[0-9]/.test(joined)) joined = `_${joined}`;
  return { name: joined, changed: joined !== name };
}

/** Each name that occurs more than once, once, in the order its second occurrence is met. */
export function duplicateParameterNames(names: readonly string[]): string[] {
  const seen = new Set<string>();
  const repeated: string[] = [];
  for (const name of names) {
    if (seen.has(name)) {
      if (!repeated.includes(name)) repeated.push(name);
    } else {
      seen.add(name);
    }
  }
  return repeated;
}
