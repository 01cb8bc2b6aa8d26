// The sections' code loads apart from the panel's: the panel with nothing selected, as every start shows it,
// needs none of it. The shell preloads it once the first frame is painted; a selection made before that waits
// for it here.

import { useEffect, useReducer, useState } from 'react';
import type { SectionEntry } from './sections';

let loaded: readonly SectionEntry[] | null = null;
let loading: Promise<void> | null = null;

/** Starts loading the sections (later calls share the load); a failed load is tried again by the next call. */
export function preloadPropertySections(): Promise<void> {
  loading ??= import('./sections').then(
    (m) => {
      loaded = m.PROPERTY_SECTIONS;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The sections once their code is in, else null; asks for it while `needed`. A failed load is thrown at render. */
export function usePropertySections(needed: boolean): readonly SectionEntry[] | null {
  const [, arrived] = useReducer((n: number) => n + 1, 0);
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  useEffect(() => {
    if (!needed || loaded !== null) return undefined;
    let live = true;
    void preloadPropertySections().then(
      () => live && arrived(),
      (error: unknown) => live && setFailure({ error }),
    );
    return () => {
      live = false;
    };
  }, [needed]);
  if (failure !== null) throw failure.error;
  return loaded;
}
