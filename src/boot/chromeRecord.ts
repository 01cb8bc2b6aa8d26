// Reading the stored chrome record before the application exists. This code is compiled into the
// boot page's inline scripts, so it must stay self-contained: no imports of values, no framework.

export const CHROME_STORAGE_KEY = 'quindel.chrome';

export type ReducedMotionChoice = 'system' | 'reduced' | 'full';

/** The part of the window the boot scripts read; the real window satisfies it. */
export interface BootWindow {
  readonly localStorage?: Pick<Storage, 'getItem'> | null;
  readonly matchMedia?: ((query: string) => { readonly matches: boolean }) | null;
}

/**
 * The stored record when it is readable: JSON text of a plain object whose `version` is absent
 * or 1. Anything else, including a storage that throws, answers null. Stored text is never trusted.
 */
export function readChromeRecord(win: BootWindow): Record<string, unknown> | null {
  try {
    const storage = win.localStorage;
    if (!storage) return null;
    const text = storage.getItem(CHROME_STORAGE_KEY);
    if (typeof text !== 'string') return null;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
    const record = parsed as Record<string, unknown>;
    if (Object.prototype.hasOwnProperty.call(record, 'version') && record.version !== 1) return null;
    return record;
  } catch {
    return null;
  }
}

/** Whether a media query matches; a missing or failing query facility answers false. */
export function mediaMatches(win: BootWindow, query: string): boolean {
  try {
    return typeof win.matchMedia === 'function' && win.matchMedia(query).matches === true;
  } catch {
    return false;
  }
}

/** The stored motion choice; an unreadable record or an unknown value reads as "system". */
export function readReducedMotion(record: Record<string, unknown> | null): ReducedMotionChoice {
  const value = record ? record.reducedMotion : undefined;
  return value === 'reduced' || value === 'full' ? value : 'system';
}
