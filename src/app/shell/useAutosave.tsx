import { useEffect, useState, useSyncExternalStore } from 'react';
import { createAutosave, type Autosave } from '../../services/shell/autosave';
import { autosaveSentence } from '../../services/shell/projectBoot';

/** The shell's hook: schedules writes for the application's store while the frame is mounted. */
export function useAutosave(): Autosave {
  const [autosave] = useState(() => createAutosave());
  useEffect(() => autosave.start(), [autosave]);
  return autosave;
}

/**
 * The footer reads the autosave's state itself: each change of it (the first comes as the autosave starts, before
 * the first frame is painted, then one per save) renders this line alone, not the whole frame.
 */
export function AutosaveFooter({ autosave }: { autosave: Pick<Autosave, 'subscribe' | 'getState'> }) {
  const state = useSyncExternalStore(autosave.subscribe, autosave.getState);
  return (
    <footer className="app-footer" role="status">
      {autosaveSentence(state)}
    </footer>
  );
}
