// Whether the first-run welcome was dismissed: {"version": 1, "dismissed": true} under "quindel.welcome".

import { openStorage } from '../../store/storage';

export const WELCOME_STORAGE_KEY = 'quindel.welcome';

export function readWelcomeDismissed(): boolean {
  const storage = openStorage();
  if (!storage) return false;
  try {
    const text = storage.getItem(WELCOME_STORAGE_KEY);
    if (text === null) return false;
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return false;
    const record = parsed as Record<string, unknown>;
    if (Object.prototype.hasOwnProperty.call(record, 'version') && record.version !== 1) return false;
    return record.dismissed === true;
  } catch {
    return false;
  }
}

/** A missing or failing storage is ignored: the greeting returns next run. */
export function writeWelcomeDismissed(): void {
  const storage = openStorage();
  if (!storage) return;
  try {
    storage.setItem(WELCOME_STORAGE_KEY, JSON.stringify({ version: 1, dismissed: true }));
  } catch {
    // Dropped on purpose.
  }
}
