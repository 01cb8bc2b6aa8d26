// Whether an edit changed nothing but one element's parameter values. The parameter form reads those values from
// the store itself; every other control of the properties panel can keep what it rendered, so a keystroke in a
// parameter field costs the field and the canvas, not the whole panel.

import type { Element, ElementId, ElementTree } from '../../ir/types';

function sameApartFrom(a: object, b: object, skip: readonly string[]): boolean {
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = new Set([...Object.keys(left), ...Object.keys(right)]);
  for (const key of keys) if (!skip.includes(key) && !Object.is(left[key], right[key])) return false;
  return true;
}

/** Whether two states of an element differ in nothing but their desktop and mobile parameter values. */
export function sameApartFromParams(before: Element, after: Element): boolean {
  if (before === after) return true;
  if (!sameApartFrom(before, after, ['params', 'mobile'])) return false;
  const was = before.mobile;
  const now = after.mobile;
  if (was === now) return true;
  return was !== undefined && now !== undefined && sameApartFrom(was, now, ['params']);
}

/** Whether `after` is `before` with only the parameter values of element `id` changed. */
export function paramsOnlyChange(before: ElementTree, after: ElementTree, id: ElementId): boolean {
  if (before === after) return true;
  if (!sameApartFrom(before, after, ['elements'])) return false;
  let only = true;
  before.elements.diff(after.elements, (key, was, now) => {
    if (!only) return;
    only = key === id && was !== undefined && now !== undefined && sameApartFromParams(was, now);
  });
  return only;
}
