// A page's version history driven against the project store and the host: it reads the page's list when the
// page is shown (thinning it by the retention curve on the way), takes an automatic version every tenth
// change, saves named versions, previews, restores, renames and deletes. A store of the project store's shape
// (its state holds the data and the actions): the interface's hook subscribes to it, and tests drive it
// directly with the bridge faked. Its types and sentences are in historyTypes.ts, the run state its actions
// share in historyContext.ts, and its reading and writing actions in historyReads.ts and historyWrites.ts.
//
// Contract:
// - Records are kept per page: each page has its own list, watermark (the change count already snapshotted)
//   and the identities (hash, createdAt) removed during the run, which a late read never brings back.
// - A read that lands after the page changed again is dropped; records written while it was in flight are
//   kept. The record added for a write carries exactly the createdAt that was sent.
// - A restore that stops leaves the history as it was: the checks that can stop it run before its record is
//   written and again before the page is loaded, and a record written for a restore that then stops is taken
//   back. A restore whose record could not be taken back leaves that record (and says so nowhere else).
// - Nothing here throws at the caller mid-edit: failures become the sentence in `message`; `remove`,
//   `rename` and `preview` pass their refusals to the caller, which shows them in the list.

import { createStore } from 'zustand/vanilla';

import { makeHistoryContext } from './historyContext';
import { historyReads } from './historyReads';
import type {
  HistoryStoreAccess,
  HistoryWriteGate,
  VersionHistory,
  VersionHistoryOptions,
  VersionHistoryState,
} from './historyTypes';
import { historyWrites } from './historyWrites';

export * from './historyTypes';

const ALWAYS_OPEN: HistoryWriteGate = { mayPersist: () => true, state: () => 'open' };

/** "session-" and the time in base 36: one per run, taken when the shell mounts. */
export function newestSessionId(now: number = Date.now()): string {
  return `session-${now.toString(36)}`;
}

export function createVersionHistory(access: HistoryStoreAccess, gate: HistoryWriteGate = ALWAYS_OPEN): VersionHistory {
  // The store is made once every action exists (its state holds them); nothing publishes before that.
  const ctx = makeHistoryContext(
    access,
    gate,
    () => store.getState(),
    (changes) => store.setState(changes),
  );
  const reads = historyReads(ctx);
  const store = createStore<VersionHistoryState>()(() => ({
    pageId: 'home',
    versions: [],
    status: 'loading',
    message: null,
    busy: false,
    lastSave: ctx.lastSave,
    draftName: '',
    ...historyWrites(ctx, reads.preview),
    preview: reads.preview,
    setDraftName: (name) => ctx.publish({ draftName: name }),
  }));

  return Object.assign(store, {
    setOptions(next: VersionHistoryOptions) {
      const previous = ctx.run.options;
      ctx.run.options = next;
      const pageChanged =
        previous === null ||
        previous.projectId !== next.projectId ||
        ctx.pageOf(previous) !== ctx.pageOf(next) ||
        ctx.enabledOf(previous) !== ctx.enabledOf(next);
      if (pageChanged) {
        ctx.publish({ pageId: ctx.pageOf(next), versions: ctx.listOf(ctx.pageOf(next)) });
        void reads.read();
      }
      if (
        previous === null ||
        pageChanged ||
        previous.changeCount !== next.changeCount ||
        previous.sessionId !== next.sessionId
      )
        void reads.cadence();
    },
  });
}
