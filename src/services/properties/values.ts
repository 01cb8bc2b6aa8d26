// The properties panel's own rules as pure functions: which image sources the compiled page can resolve, a
// list field's lines, the checks a field makes before it writes, and the consent outcome's sentences.

import { hasForbiddenUrlScheme } from '../../corpus/templateEscaping';
import { clampGridColumns } from '../../ir/edit';

export const ALIAS_MAX = 200;

/** Empty (the compiler names that itself), http, https or data addresses, and project asset paths. */
export function isResolvableSrc(src: string): boolean {
  const trimmed = src.trim();
  if (trimmed === '') return true;
  return /^(https?:\/\/|data:)/i.test(trimmed) || trimmed.startsWith('assets/');
}

/** The lines of a list field, without one trailing empty line. */
export function splitItems(text: string): string[] {
  const lines = text.split('\n');
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

export function scriptAddressRefusal(text: string, what: string): string | null {
  if (!hasForbiddenUrlScheme(text)) return null;
  return `${what} cannot be a javascript:, vbscript: or data:text/html address, because the page would run it as script; it was not changed.`;
}

export function aliasRefusal(trimmed: string): string | null {
  if (trimmed.length <= ALIAS_MAX) return null;
  return `An alias can be at most ${ALIAS_MAX} characters long, and this one has ${trimmed.length}. Shorten it and try again.`;
}

export const CUSTOM_PROPERTY_BOTH = 'A custom property needs both a name and a value.';
export const CUSTOM_PROPERTY_DASHES =
  'The name must start with -- — every other property belongs to the style groups above.';

export function customPropertyRefusal(name: string, value: string): string | null {
  if (name === '' || value === '') return CUSTOM_PROPERTY_BOTH;
  if (!name.startsWith('--')) return CUSTOM_PROPERTY_DASHES;
  return null;
}

/** The column count a typed text gives: a base-10 integer above 0, clamped; null for anything else. */
export function gridColumnsFromText(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  const count = Number.parseInt(trimmed, 10);
  return Number.isFinite(count) && count > 0 ? clampGridColumns(count) : null;
}

/** One name as it is; several as "a, b and c". */
export function listNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export interface SiteApplication {
  changed: string[];
  already: string[];
  refused: Array<{ name: string; reason: string }>;
}

export function siteApplicationSentence(outcome: SiteApplication): string {
  const sentences: string[] = [];
  if (outcome.changed.length > 0) {
    sentences.push(`The banner was added to ${listNames(outcome.changed)}.`);
    const one = outcome.changed.length === 1;
    sentences.push(
      one
        ? 'To take it off, open that page, select the banner in the layers panel, and delete it.'
        : 'To take it off one of them, open that page, select the banner in the layers panel, and delete it.',
    );
  }
  if (outcome.already.length > 0) {
    const one = outcome.already.length === 1;
    sentences.push(`${listNames(outcome.already)} already had one and ${one ? 'was' : 'were'} left alone.`);
  }
  for (const refusal of outcome.refused) sentences.push(`${refusal.name} was not given the banner: ${refusal.reason}`);
  if (sentences.length === 0) sentences.push('Nothing was changed.');
  return sentences.join(' ');
}
