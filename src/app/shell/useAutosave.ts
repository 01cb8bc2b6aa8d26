import { useEffect, useState, useSyncExternalStore } from 'react';
import { createAutosave, type AutosaveState } from '../../services/shell/autosave';

/** The shell's hook: schedules writes for the application's store and answers the state to show. */
export function useAutosave(): AutosaveState {
  const [autosave] = useState(() => createAutosave());
  useEffect(() => autosave.start(), [autosave]);
  return useSyncExternalStore(autosave.subscribe, autosave.getState);
}
