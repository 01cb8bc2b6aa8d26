// "Save version" from the File menu and Ctrl+S. The version history registers its own save here while the
// shell holds it; until something is registered the menu item is disabled and the keystroke is left alone.

import { useSyncExternalStore } from 'react';
import { flushPendingSave } from '../../services/shell/autosave';

export type SaveVersion = () => unknown;

let saver: SaveVersion | null = null;
const listeners = new Set<() => void>();

function announce(): void {
  for (const listener of [...listeners]) listener();
}

/** Registers the version history's save; answers the function that withdraws it. */
export function registerSaveVersion(save: SaveVersion): () => void {
  saver = save;
  announce();
  return () => {
    if (saver === save) {
      saver = null;
      announce();
    }
  };
}

export interface SaveVersionDeps {
  flush: () => Promise<unknown>;
}

/** Saves a version and flushes the autosave; false (nothing done) while no save is registered. */
export function activateSaveVersion(deps: SaveVersionDeps = { flush: () => flushPendingSave() }): boolean {
  if (saver === null) return false;
  saver();
  void deps.flush().catch(() => {});
  return true;
}

export function useSaveVersionAvailable(): boolean {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => saver !== null,
  );
}
