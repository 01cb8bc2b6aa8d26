// The words a card and the detail view use for how far a snippet can be trusted: its validation badge, its
// origin, its mobile behaviour and its warnings. The badge is never absent: anything unknown reads "Unverified".

import { REVIEW_VERDICT_TO_STATE, type ValidationState } from '../../corpus/recordState';

export interface BadgeRow {
  validationState?: unknown;
  verdict?: unknown;
  origin?: unknown;
  review?: unknown;
}

const STATES: readonly string[] = ['validated', 'unverified', 'quarantined'];

function reviewOf(row: BadgeRow): { verdict: unknown; origin: unknown } {
  const record = row.review;
  if (typeof record !== 'object' || record === null) return { verdict: undefined, origin: undefined };
  const r = record as { review?: { verdict?: unknown }; origin?: unknown };
  return {
    verdict: typeof r.review === 'object' && r.review !== null ? r.review.verdict : undefined,
    origin: r.origin,
  };
}

export function validationBadge(row: BadgeRow): ValidationState {
  if (typeof row.validationState === 'string' && STATES.includes(row.validationState)) {
    return row.validationState as ValidationState;
  }
  const fromRecord = reviewOf(row);
  const verdict = row.verdict ?? fromRecord.verdict;
  const origin = row.origin ?? fromRecord.origin;
  if (typeof verdict !== 'string' || verdict === '' || origin === 'user') return 'unverified';
  return Object.hasOwn(REVIEW_VERDICT_TO_STATE, verdict)
    ? REVIEW_VERDICT_TO_STATE[verdict as keyof typeof REVIEW_VERDICT_TO_STATE]
    : 'unverified';
}

const BADGES: Readonly<Record<ValidationState, { label: string; title: string }>> = {
  validated: {
    label: 'Validated',
    title:
      'Validated. This snippet cleared the library review, and the isolation render ran it in a headless browser at every viewport its validation names without a script error, a failed resource or sideways scrolling.',
  },
  quarantined: {
    label: 'Quarantined',
    title: 'Quarantined. Do not place this from the main list: a reviewer recorded a reason it must not ship.',
  },
  unverified: {
    label: 'Unverified',
    title:
      'Unverified. No passing render in a browser stands behind this snippet (none was run, or it found a fault the review names), so nothing says it works.',
  },
};

/** The validated badge's title for a record whose validation is at hand: the viewports and the day it was checked. */
export function validatedTitle(validation: { verifiedAt: string; viewports: readonly string[] }): string {
  const views = [...validation.viewports];
  const list = views.length > 1 ? `${views.slice(0, -1).join(', ')} and ${views.at(-1)}` : (views[0] ?? '');
  const day = validation.verifiedAt.slice(0, 10);
  return `Validated. This snippet cleared the library review, and on ${day} the isolation render ran it in a headless browser at ${list} without a script error, a failed resource or sideways scrolling.`;
}

export const badgeLabel = (state: ValidationState): string => BADGES[state].label;
export const badgeTitle = (state: ValidationState): string => BADGES[state].title;

export function mobileStateText(state: unknown): string {
  if (state === 'verified') return 'Mobile verified';
  if (state === 'fixed') return 'Mobile fixed layout';
  return 'Mobile assumed';
}

export const capturedLabel = (): string => 'Yours';
export const capturedTitle = (): string =>
  'Yours. You captured this snippet from your own work. Nothing has rendered it in a browser, so nothing says it works yet.';
export const curatedLabel = (): string => 'Curated';
export const noVisibleTextLabel = (): string => 'No visible text';
export const noVisibleTextTitle = (): string =>
  'The last render of this snippet showed no text on the page. It may be an image, a canvas, or content a script adds, so look at the preview before you place it.';

export function originLabel(origin: unknown): string {
  return origin === 'user' ? capturedLabel() : curatedLabel();
}

/** Validation states as the filter panel and the badges print them. */
export function validationStateText(state: string): string {
  return STATES.includes(state) ? badgeLabel(state as ValidationState) : state;
}

// Every parameter type a record can declare, in the words the filter panel prints.
const PARAMETER_TYPE_WORDS: Readonly<Record<string, string>> = {
  string: 'Text',
  textarea: 'Long text',
  number: 'Number',
  range: 'Range',
  color: 'Colour',
  boolean: 'Yes or no',
  enum: 'Choice',
  url: 'Web address',
  asset: 'Project file',
};

export function parameterTypeText(type: string): string {
  return Object.hasOwn(PARAMETER_TYPE_WORDS, type) ? PARAMETER_TYPE_WORDS[type] : type;
}

export interface WarningHit {
  name: string;
  origin?: unknown;
  dependencies?: readonly string[];
  mobileState?: unknown;
  rendersNoVisibleText?: unknown;
}

export const isCaptured = (hit: { origin?: unknown }): boolean => hit.origin === 'user';
export const showsDependencyWarning = (hit: WarningHit): boolean => (hit.dependencies ?? []).length > 0;
export const showsMobileWarning = (hit: WarningHit): boolean => hit.mobileState === 'fixed';
export const showsNoVisibleText = (hit: WarningHit): boolean => hit.rendersNoVisibleText === true;

const collator = new Intl.Collator();
export function dependencyNames(hit: WarningHit): string[] {
  return [...(hit.dependencies ?? [])].sort(collator.compare);
}

export function dependencyWarningText(hit: WarningHit): string {
  return `Requires ${dependencyNames(hit).join(', ')}`;
}

export function mobileWarningText(hit: WarningHit): string {
  // A name of any length keeps the sentence readable.
  const name = hit.name.length > 120 ? `${hit.name.slice(0, 120)}…` : hit.name;
  return `${name} does not reflow: the corpus records it as a fixed layout at every width.`;
}
