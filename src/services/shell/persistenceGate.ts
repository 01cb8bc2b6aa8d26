// The write gate of persistence: nothing is written before the first load has reported, and a load that
// could not read the site record holds every write for the rest of the run, so the blank site the
// interface boots with never lands on a project that exists but cannot be read.
//
// States: "held-awaiting-load" (boot) moves to "open" or "held-load-failed" once; both are final for the
// run. A later failure cannot hold an open gate (the store no longer holds the boot default it protects),
// and a later success cannot open a failed one (only a restart does).

export type PersistenceGateState = 'held-awaiting-load' | 'open' | 'held-load-failed';

export interface PersistenceGate {
  state(): PersistenceGateState;
  open(): void;
  /** Holds the gate for the run; `why` is the load's own account of what could not be read. */
  fail(why?: string): void;
  /** Why a failed load failed, when it said; null otherwise. */
  failure(): string | null;
  mayPersist(): boolean;
  /** Calls the listener once the gate has moved; answers the function that unregisters it. */
  subscribe(listener: () => void): () => void;
}

export function createPersistenceGate(): PersistenceGate {
  let state: PersistenceGateState = 'held-awaiting-load';
  let why: string | null = null;
  const listeners = new Set<() => void>();
  const moved = () => {
    for (const listener of [...listeners]) listener();
  };
  return {
    state: () => state,
    open: () => {
      if (state !== 'held-awaiting-load') return;
      state = 'open';
      moved();
    },
    fail: (reason) => {
      if (state !== 'held-awaiting-load') return;
      state = 'held-load-failed';
      why = reason === undefined || reason.trim() === '' ? null : reason.trim();
      moved();
    },
    failure: () => why,
    mayPersist: () => state === 'open',
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** The one gate of this run of the interface. */
export const persistenceGate: PersistenceGate = createPersistenceGate();

export function openGate(): void {
  persistenceGate.open();
}

export function failLoad(why?: string): void {
  persistenceGate.fail(why);
}

export function mayPersist(): boolean {
  return persistenceGate.mayPersist();
}
