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
  fail(): void;
  mayPersist(): boolean;
}

export function createPersistenceGate(): PersistenceGate {
  let state: PersistenceGateState = 'held-awaiting-load';
  return {
    state: () => state,
    open: () => {
      if (state === 'held-awaiting-load') state = 'open';
    },
    fail: () => {
      if (state === 'held-awaiting-load') state = 'held-load-failed';
    },
    mayPersist: () => state === 'open',
  };
}

/** The one gate of this run of the interface. */
export const persistenceGate: PersistenceGate = createPersistenceGate();

export function openGate(): void {
  persistenceGate.open();
}

export function failLoad(): void {
  persistenceGate.fail();
}

export function mayPersist(): boolean {
  return persistenceGate.mayPersist();
}
