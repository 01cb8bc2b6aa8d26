// The sections' code loads apart from the panel's: the panel with nothing selected, as every start shows it,
// needs none of it. The shell preloads it once the first frame is painted; a selection made before that waits
// for it here.

import { useEffect, useState, useSyncExternalStore } from 'react';
import type { SectionEntry } from './sections';

let loaded: readonly SectionEntry[] | null = null;
let loading: Promise<void> | null = null;
const listeners = new Set<() => void>();

/** Starts loading the sections (later calls share the load); a failed load is tried again by the next call. */
export function preloadPropertySections(): Promise<void> {
  loading ??= import('./sections').then(
    (m) => {
      loaded = m.PROPERTY_SECTIONS;
      for (const listener of [...listeners]) listener();
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const snapshot = () => loaded;

/** The sections once their code is in, else null; asks for it while `needed`. A failed load is thrown at render. */
export function usePropertySections(needed: boolean): readonly SectionEntry[] | null {
  // Read as an outside store, not by a check in an effect: a deferred render can be committed and its effects
  // run a task later, and code that arrived in between left the panel without its sections until some other
  // change rendered it again.
  const sections = useSyncExternalStore(subscribe, snapshot, snapshot);
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  useEffect(() => {
    if (!needed || loaded !== null) return undefined;
    let live = true;
    preloadPropertySections().catch((error: unknown) => {
      if (live) setFailure({ error });
    });
    return () => {
      live = false;
    };
  }, [needed]);
  if (failure !== null) throw failure.error;
  return sections;
}
