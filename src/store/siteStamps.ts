// Every committed edit stamps its page's `updatedAt` in the site record, so the record is a new object on each
// keystroke. A reader that never shows the stamps (a compile, say) keeps the record it had across them.

import type { PageMeta, Site } from '../ir/types';

type Fields = Record<string, unknown>;

function sameFieldsApart(before: Fields, after: Fields, ignored: string): boolean {
  const keys = Object.keys(before);
  if (keys.length !== Object.keys(after).length) return false;
  for (const key of keys) {
    if (key === ignored) continue;
    if (!Object.hasOwn(after, key) || before[key] !== after[key]) return false;
  }
  return true;
}

/** Whether two site records differ at most in their pages' `updatedAt` stamps (every other value the very same). */
export function sameSiteApartFromStamps(before: Site, after: Site): boolean {
  if (before === after) return true;
  if (!sameFieldsApart(before as unknown as Fields, after as unknown as Fields, 'pages')) return false;
  return samePagesApartFromStamps(before.pages, after.pages);
}

/** Whether two lists of pages differ at most in their `updatedAt` stamps. */
export function samePagesApartFromStamps(before: readonly PageMeta[], after: readonly PageMeta[]): boolean {
  if (before === after) return true;
  if (!Array.isArray(before) || !Array.isArray(after) || before.length !== after.length) return false;
  return before.every((page: PageMeta, index) => {
    const other = after[index];
    return (
      page === other ||
      (typeof page === 'object' &&
        page !== null &&
        typeof other === 'object' &&
        other !== null &&
        sameFieldsApart(page as unknown as Fields, other as unknown as Fields, 'updatedAt'))
    );
  });
}
