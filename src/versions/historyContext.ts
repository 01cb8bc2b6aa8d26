// The run state of one version history and the internal steps its action groups share: each page's list,
// watermark, removals and reads in flight, the writes of snapshots, and the doors to the store's state.

import * as client from '../ipc/client';
import type { VersionKind, VersionRecord } from '../ipc/types';
import type { ElementTree } from '../ir/types';
import { canonicalTreeJson } from './canonical';
import type {
  HistoryStoreAccess,
  HistoryWriteGate,
  LastSave,
  VersionHistoryOptions,
  VersionHistoryState,
} from './historyTypes';
import { recordSnapshot } from './store';

export const identity = (hash: string, createdAt: number) => `${hash}\u0000${createdAt}`;

/**
 * Settles after the window's second paint from now: the edit that made an automatic version due is shown before
 * the version's text is written, which on a large page takes longer than the edit itself. The canvas's page
 * takes an edit across a message round trip, so it is painted a frame after the window's next paint.
 */
export function afterEditPainted(): Promise<void> {
  return new Promise((resolve) => {
    const later = () => setTimeout(resolve, 0);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(later));
    else later();
  });
}

/** What changes as the history runs, apart from the lists. */
export interface HistoryRun {
  options: VersionHistoryOptions | null;
  /** An automatic version that did not land: the next change past this count tries it again. */
  owed: { count: number } | null;
  /** Counts the reads, so a read that another overtook drops its answer. */
  readSerial: number;
}

export interface HistoryContext {
  access: HistoryStoreAccess;
  gate: HistoryWriteGate;
  run: HistoryRun;
  lists: Map<string, readonly VersionRecord[]>;
  watermarks: Map<string, number>;
  removed: Map<string, Set<string>>;
  /** Records written for a page while a read of it is in flight, by page. */
  inFlight: Map<string, VersionRecord[]>;
  lastSave: LastSave;
  get: () => VersionHistoryState;
  publish: (changes: Partial<VersionHistoryState>) => void;
  pageOf: (o: VersionHistoryOptions | null) => string;
  enabledOf: (o: VersionHistoryOptions | null) => boolean;
  now: () => number;
  projectId: () => string;
  listOf: (page: string) => readonly VersionRecord[];
  setList: (page: string, list: readonly VersionRecord[]) => void;
  /** Adds a written record to its page's list (and to the join of a read in flight). */
  addRecord: (page: string, record: VersionRecord) => void;
  /** Writes the tree's snapshot; answers the host's address, or null without the shell. */
  writeSnapshot: (
    page: string,
    tree: ElementTree,
    kind: VersionKind,
    description: string | null,
    isSessionFirst: boolean,
    createdAt: number,
  ) => Promise<string | null>;
}

export function makeHistoryContext(
  access: HistoryStoreAccess,
  gate: HistoryWriteGate,
  get: () => VersionHistoryState,
  publish: (changes: Partial<VersionHistoryState>) => void,
): HistoryContext {
  const run: HistoryRun = { options: null, owed: null, readSerial: 0 };
  const lists = new Map<string, readonly VersionRecord[]>();
  const inFlight = new Map<string, VersionRecord[]>();

  const pageOf = (o: VersionHistoryOptions | null) => o?.pageId ?? 'home';
  const enabledOf = (o: VersionHistoryOptions | null) => o !== null && o.enabled !== false;
  const now = () => (run.options === null ? Date.now() : run.options.now());
  const projectId = () => run.options?.projectId ?? client.DEFAULT_PROJECT_ID;
  const listOf = (page: string) => lists.get(page) ?? [];
  const setList = (page: string, list: readonly VersionRecord[]) => {
    lists.set(page, list);
    if (page === pageOf(run.options)) publish({ versions: list });
  };
  const addRecord = (page: string, record: VersionRecord) => {
    const before = listOf(page);
    const after = recordSnapshot(before, {
      now: record.createdAt,
      sessionId: record.sessionId,
      hash: record.hash,
      kind: record.kind,
      description: record.description,
    });
    if (after !== before) setList(page, after);
    inFlight.get(page)?.push(after[0]);
  };

  const writeSnapshot: HistoryContext['writeSnapshot'] = async (
    page,
    tree,
    kind,
    description,
    isSessionFirst,
    createdAt,
  ) => {
    const canonicalJson = canonicalTreeJson(tree);
    const answer = await client.saveVersion({
      id: projectId(),
      pageId: page,
      canonicalJson,
      kind,
      description,
      sessionId: run.options?.sessionId ?? '',
      isSessionFirst,
      createdAt,
    });
    return answer === null ? null : answer.hash;
  };

  return {
    access,
    gate,
    run,
    lists,
    watermarks: new Map(),
    removed: new Map(),
    inFlight,
    lastSave: { ok: false, held: false },
    get,
    publish,
    pageOf,
    enabledOf,
    now,
    projectId,
    listOf,
    setList,
    addRecord,
    writeSnapshot,
  };
}
