// A page's version history driven against the project store and the host: it reads the page's list when the
// page is shown (thinning it by the retention curve on the way), takes an automatic version every tenth
// change, saves named versions, previews, restores, renames and deletes. A store of the project store's shape
// (its state holds the data and the actions): the interface's hook subscribes to it, and tests drive it
// directly with the bridge faked.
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

import { createStore, type StoreApi } from 'zustand/vanilla';

import * as client from '../ipc/client';
import type { VersionKind, VersionRecord } from '../ipc/types';
import { readTree } from '../ir/treeDoor';
import type { ElementTree } from '../ir/types';
import { canonicalTreeJson } from './canonical';
import { newestFirst, purgeExpired } from './retention';
import {
  appendVersion,
  autosaveDue,
  deleteVersion,
  isFirstOfSession,
  recordSnapshot,
  renameVersion,
  restoreVersion,
} from './store';

export const READ_FAILED = 'The version history could not be read.';
export const AUTO_FAILED = 'A version could not be saved automatically. It will be tried again on the next change.';
export const DID_NOT_GROW = 'The newest version already holds exactly these bytes, so the list did not grow.';
export const SAVE_OFFLINE = 'Saving a version needs the desktop application. Open the app, not a browser tab.';
export const SAVE_FAILED = 'That version could not be saved.';
export const RESTORE_NOT_A_PAGE = 'That version is not a readable page, so nothing was restored.';
export const RESTORE_UNREADABLE = 'That version could not be read, so nothing was restored.';
export const RESTORE_WRITE_FAILED = 'That version was read, but it could not be written back, so nothing was restored.';
export const RESTORE_OFFLINE = 'Restoring a version needs the desktop application. Open the app, not a browser tab.';
export const RESTORE_PAGE_GONE = 'That page is no longer in this project, so nothing was restored.';
export const RESTORE_PAGE_CHANGED =
  'The page changed while the restore was being prepared, so it was stopped to keep your edit. Run the restore again if you still want this version.';

export const HELD_AWAITING_LOAD =
  'The project is still opening, so no version was saved. Save the version again once the page has opened.';
export const HELD_LOAD_FAILED =
  'The project on disk could not be opened, so no version is written into it. Repair or rename the project site.json file, then restart the application.';

/** The sentence a write of the history is refused with while the project's write gate holds. */
export function heldSentence(gate: HistoryWriteGate): string {
  return gate.state() === 'held-awaiting-load' ? HELD_AWAITING_LOAD : HELD_LOAD_FAILED;
}

/** Named when the newest version already holds the page, instead of a copy of it. */
export function namedNewest(name: string): string {
  return `The newest version already held exactly these bytes, so it was named “${name}” instead of saving a copy.`;
}

/** The newest version holds the page under a name of its own: the typed one is not put over it. */
export function newestAlreadyNamed(name: string): string {
  return `The newest version, “${name}”, already holds exactly these bytes, so no copy was saved. Rename it in the list, or change the page and save again.`;
}

/** The longest name a version takes: a label for a row, not a note. */
export const VERSION_NAME_MAX = 200;

/** Why a (trimmed) version name is refused, or null. */
export function versionNameIssue(name: string): string | null {
  if (/[\r\n\u2028\u2029]/.test(name))
    return 'A version name must fit on one line. Remove the line breaks and try again.';
  const length = [...name].length;
  if (length > VERSION_NAME_MAX) {
    return `A version name can be at most ${VERSION_NAME_MAX} characters long, and this one has ${length}. Shorten it and try again.`;
  }
  return null;
}

/** The failure `preview` raises when a stored snapshot is not a page; the message is the shape check's. */
export class NotAPageError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'NotAPageError';
  }
}

/** A name the history refuses before anything is sent. */
export class VersionNameError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'VersionNameError';
  }
}

export type VersionHistoryStatus = 'loading' | 'ready' | 'failed' | 'offline';

/** Whether the most recent manual save reached the host; written in place before `saveManual` settles. */
export interface LastSave {
  ok: boolean;
  /** The save was refused because the newest version already holds these bytes: the page is kept all the same. */
  held: boolean;
}

/**
 * The project's write gate: nothing is written into the project's folder (no automatic version, no manual one,
 * no restore, rename or removal, no pruning) while it holds, before the load and after a failed one.
 */
export interface HistoryWriteGate {
  mayPersist(): boolean;
  state(): 'held-awaiting-load' | 'open' | 'held-load-failed';
}

const ALWAYS_OPEN: HistoryWriteGate = { mayPersist: () => true, state: () => 'open' };

export interface VersionHistoryOptions {
  projectId: string;
  /** Absent means "home". */
  pageId?: string;
  sessionId: string;
  /** The committed-change count of the page, which the caller owns. */
  changeCount: number;
  /** Milliseconds since 1970. */
  now: () => number;
  /** False loads and writes nothing. */
  enabled?: boolean;
}

export interface VersionHistoryState {
  pageId: string;
  versions: readonly VersionRecord[];
  status: VersionHistoryStatus;
  message: string | null;
  busy: boolean;
  lastSave: LastSave;
  /** The name typed for the next manual save, kept while the panel is closed. */
  draftName: string;
  saveManual(description: string): Promise<void>;
  /**
   * Saves the page before a change replaces it (a chat repair, an adoption): a newest version that already
   * holds these bytes is that version, and is left as it is. Answers null when the page is held by a version,
   * else the sentence why not.
   */
  saveSafety(label: string): Promise<string | null>;
  restore(record: VersionRecord): Promise<ElementTree | null>;
  remove(hash: string, createdAt: number): Promise<void>;
  rename(hash: string, createdAt: number, description: string | null): Promise<void>;
  preview(hash: string): Promise<ElementTree>;
  setDraftName(name: string): void;
}

/** What the history reads of and does to the project store. */
export interface HistoryStoreAccess {
  activePageId(): string;
  /** The active page's tree, read directly (never from the last render). */
  tree(): ElementTree;
  hasPage(pageId: string): boolean;
  switchPage(pageId: string): void;
  /** The store's restore: one undo step on the active page; refused when the page is no longer `base`. */
  restoreTree(tree: ElementTree, base: ElementTree): { ok: boolean; refused: string };
}

/** The history's store, of the project store's shape, and the door its options come in by. */
export interface VersionHistory extends StoreApi<VersionHistoryState> {
  setOptions(options: VersionHistoryOptions): void;
}

/** "session-" and the time in base 36: one per run, taken when the shell mounts. */
export function newestSessionId(now: number = Date.now()): string {
  return `session-${now.toString(36)}`;
}

const identity = (hash: string, createdAt: number) => `${hash}\u0000${createdAt}`;

/**
 * Settles after the window's second paint from now: the edit that made an automatic version due is shown before
 * the version's text is written, which on a large page takes longer than the edit itself. The canvas's page
 * takes an edit across a message round trip, so it is painted a frame after the window's next paint.
 */
function afterEditPainted(): Promise<void> {
  return new Promise((resolve) => {
    const later = () => setTimeout(resolve, 0);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(later));
    else later();
  });
}

export function createVersionHistory(access: HistoryStoreAccess, gate: HistoryWriteGate = ALWAYS_OPEN): VersionHistory {
  let options: VersionHistoryOptions | null = null;
  const lists = new Map<string, readonly VersionRecord[]>();
  const watermarks = new Map<string, number>();
  const removed = new Map<string, Set<string>>();
  /** Records written for a page while a read of it is in flight, by page. */
  const inFlight = new Map<string, VersionRecord[]>();
  let owed: { count: number } | null = null;
  let readSerial = 0;
  const lastSave: LastSave = { ok: false, held: false };

  const pageOf = (o: VersionHistoryOptions | null) => o?.pageId ?? 'home';
  const enabledOf = (o: VersionHistoryOptions | null) => o !== null && o.enabled !== false;
  const now = () => (options === null ? Date.now() : options.now());
  const projectId = () => options?.projectId ?? client.DEFAULT_PROJECT_ID;

  // Made once every action below exists (the state holds them); nothing publishes before that.
  // eslint-disable-next-line prefer-const -- assigned below, after the actions it holds
  let store: StoreApi<VersionHistoryState>;
  const publish = (changes: Partial<VersionHistoryState>) => store.setState(changes);
  const listOf = (page: string) => lists.get(page) ?? [];
  const setList = (page: string, list: readonly VersionRecord[]) => {
    lists.set(page, list);
    if (page === pageOf(options)) publish({ versions: list });
  };
  /** Adds a written record to its page's list (and to the join of a read in flight). */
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

  /** Writes the tree's snapshot; answers the host's address, or null without the shell. */
  const writeSnapshot = async (
    page: string,
    tree: ElementTree,
    kind: VersionKind,
    description: string | null,
    isSessionFirst: boolean,
    createdAt: number,
  ): Promise<string | null> => {
    const canonicalJson = canonicalTreeJson(tree);
    const answer = await client.saveVersion({
      id: projectId(),
      pageId: page,
      canonicalJson,
      kind,
      description,
      sessionId: options?.sessionId ?? '',
      isSessionFirst,
      createdAt,
    });
    return answer === null ? null : answer.hash;
  };

  const read = async () => {
    const serial = ++readSerial;
    const page = pageOf(options);
    if (!enabledOf(options)) {
      publish({ status: 'ready' });
      return;
    }
    const project = projectId();
    inFlight.set(page, []);
    publish({ status: 'loading' });
    try {
      const answer = await client.listVersions(project, page);
      // Pruning deletes from the project's folder: never while the gate holds (the records then stay listed).
      const { versions: kept, removed: purged } = gate.mayPersist()
        ? purgeExpired(answer, now())
        : { versions: answer, removed: [] };
      for (const record of purged) {
        try {
          await client.removeVersion(project, page, record.hash, record.createdAt);
        } catch {
          // A later read retries it.
        }
      }
      if (serial !== readSerial || page !== pageOf(options)) return;
      const gone = removed.get(page) ?? new Set<string>();
      const joined = kept.filter((record) => !gone.has(identity(record.hash, record.createdAt)));
      const seen = new Set(joined.map((record) => identity(record.hash, record.createdAt)));
      for (const record of inFlight.get(page) ?? []) {
        if (!seen.has(identity(record.hash, record.createdAt)) && !gone.has(identity(record.hash, record.createdAt)))
          joined.push(record);
      }
      joined.sort(newestFirst);
      inFlight.delete(page);
      lists.set(page, joined);
      publish({ versions: joined, status: 'ready' });
    } catch {
      if (serial !== readSerial || page !== pageOf(options)) return;
      inFlight.delete(page);
      lists.set(page, []);
      publish({ versions: [], status: 'failed', message: READ_FAILED });
    }
  };

  const cadence = async () => {
    if (!enabledOf(options) || options === null) return;
    // The page in the store may be the blank start-up page of a project that could not be opened.
    if (!gate.mayPersist()) return;
    const page = pageOf(options);
    const count = options.changeCount;
    let mark = watermarks.get(page) ?? 0;
    // A count below the watermark has started again (a restore or a reload).
    if (count < mark) {
      mark = 0;
      watermarks.set(page, 0);
    }
    const due = autosaveDue(count) && count > mark;
    const retry = owed !== null && count > owed.count;
    if (!due && !retry) return;
    const previous = mark;
    watermarks.set(page, count);
    const createdAt = now();
    const sessionId = options.sessionId;
    const tree = access.tree();
    try {
      await afterEditPainted();
      const hash = await writeSnapshot(page, tree, 'auto', null, isFirstOfSession(listOf(page), sessionId), createdAt);
      if (hash === null) return;
      owed = null;
      addRecord(page, { hash, createdAt, kind: 'auto', description: null, sessionId, isSessionFirst: false });
    } catch {
      if (watermarks.get(page) === count) watermarks.set(page, previous);
      owed = { count };
      publish({ message: AUTO_FAILED });
    }
  };

  const preview = async (hash: string): Promise<ElementTree> => {
    const text = await client.loadVersion(projectId(), pageOf(options), hash);
    const parsed: unknown = JSON.parse(text);
    // The door renames ids of the older scheme before it checks the shape, so old snapshots still open.
    const read = readTree(parsed);
    if (read.tree === null) throw new NotAPageError(read.refused);
    return read.tree;
  };

  const saveManual = (description: string) => save(description, 'manual');

  const saveSafety = async (label: string): Promise<string | null> => {
    // A label made from a model's reasoning may run over lines and past the length a name takes.
    const flat = [...label.replace(/\s+/g, ' ').trim()];
    const name = flat.length > VERSION_NAME_MAX ? `${flat.slice(0, VERSION_NAME_MAX - 1).join('')}…` : flat.join('');
    await save(name, 'safety');
    if (lastSave.ok || lastSave.held) return null;
    return store.getState().message ?? SAVE_FAILED;
  };

  const save = async (description: string, mode: 'manual' | 'safety') => {
    publish({ busy: true });
    const page = pageOf(options);
    const sessionId = options?.sessionId ?? '';
    lastSave.held = false;
    const refuse = (status: VersionHistoryStatus, message: string) => {
      lastSave.ok = false;
      publish({ status, message });
    };
    try {
      const trimmed = description.trim();
      const issue = versionNameIssue(trimmed);
      if (issue !== null) return refuse('ready', issue);
      if (!gate.mayPersist()) return refuse('ready', heldSentence(gate));
      const tree = access.tree();
      const list = listOf(page);
      let canonical: string;
      try {
        canonical = canonicalTreeJson(tree);
      } catch {
        return refuse('failed', SAVE_FAILED);
      }
      if (list.length > 0) {
        let newest: string | null = null;
        try {
          newest = await client.loadVersion(projectId(), page, list[0].hash);
        } catch {
          newest = null;
        }
        if (newest === canonical) {
          lastSave.held = true;
          const record = list[0];
          if (mode === 'safety') {
            lastSave.ok = false;
            return;
          }
          if (trimmed === '') return refuse('ready', DID_NOT_GROW);
          if (record.description !== null && record.description !== '') {
            return refuse('ready', newestAlreadyNamed(record.description));
          }
          // A name typed right after an automatic version or a save of the same page names that record.
          try {
            await client.renameVersion(projectId(), page, record.hash, record.createdAt, trimmed);
          } catch {
            return refuse('failed', SAVE_FAILED);
          }
          setList(page, renameVersion(listOf(page), record.hash, record.createdAt, trimmed));
          lastSave.ok = true;
          publish({ status: 'ready', message: namedNewest(trimmed) });
          return;
        }
      }
      const createdAt = now();
      const name = trimmed === '' ? null : trimmed;
      let hash: string | null;
      try {
        hash = await writeSnapshot(page, tree, 'manual', name, isFirstOfSession(list, sessionId), createdAt);
      } catch {
        return refuse('failed', SAVE_FAILED);
      }
      if (hash === null) return refuse('offline', SAVE_OFFLINE);
      addRecord(page, { hash, createdAt, kind: 'manual', description: name, sessionId, isSessionFirst: false });
      lastSave.ok = true;
      // A sentence about an earlier save that did not land no longer holds.
      publish({ status: 'ready', message: null });
    } finally {
      publish({ busy: false });
    }
  };

  const restore = async (record: VersionRecord): Promise<ElementTree | null> => {
    publish({ busy: true });
    const page = pageOf(options);
    const project = projectId();
    const sessionId = options?.sessionId ?? '';
    const noted = access.tree();
    const stop = (message: string, status?: VersionHistoryStatus): null => {
      publish(status === undefined ? { message } : { message, status });
      return null;
    };
    /** The sentence that stops the restore as the store now stands, or null. */
    const stopper = (): string | null => {
      if (access.tree() !== noted) return RESTORE_PAGE_CHANGED;
      if (access.activePageId() !== page && !access.hasPage(page)) return RESTORE_PAGE_GONE;
      return null;
    };
    try {
      if (!gate.mayPersist()) return stop(heldSentence(gate));
      let tree: ElementTree;
      try {
        tree = await preview(record.hash);
      } catch (error) {
        return stop(error instanceof NotAPageError ? RESTORE_NOT_A_PAGE : RESTORE_UNREADABLE);
      }
      const early = stopper();
      if (early !== null) return stop(early);
      const list = listOf(page);
      const outcome = restoreVersion(list, { tree, hash: record.hash, kind: record.kind }, { now: now(), sessionId });
      let hash: string | null;
      try {
        hash = await writeSnapshot(
          page,
          tree,
          outcome.record.kind,
          outcome.record.description,
          outcome.record.isSessionFirst,
          outcome.record.createdAt,
        );
      } catch {
        return stop(RESTORE_WRITE_FAILED);
      }
      if (hash === null) return stop(RESTORE_OFFLINE, 'offline');
      // A migrated snapshot is written as the bytes it now has, under their own address.
      const written: VersionRecord = { ...outcome.record, hash };
      const takeBack = async (message: string) => {
        try {
          await client.removeVersion(project, page, written.hash, written.createdAt);
        } catch {
          // The record stays; the next read shows it.
        }
        return stop(message);
      };
      const late = stopper();
      if (late !== null) return await takeBack(late);
      if (access.activePageId() !== page) access.switchPage(page);
      const loaded = access.restoreTree(tree, access.tree());
      if (!loaded.ok) return await takeBack(loaded.refused);
      // A restore is always added, even over a newest record of the same bytes: it is a new moment.
      setList(page, appendVersion(listOf(page), written));
      inFlight.get(page)?.push(written);
      publish({ message: null });
      return tree;
    } finally {
      publish({ busy: false });
    }
  };

  const remove = async (hash: string, createdAt: number) => {
    if (!gate.mayPersist()) throw new Error(heldSentence(gate));
    const page = pageOf(options);
    await client.removeVersion(projectId(), page, hash, createdAt);
    let gone = removed.get(page);
    if (gone === undefined) removed.set(page, (gone = new Set()));
    gone.add(identity(hash, createdAt));
    setList(page, deleteVersion(listOf(page), hash, createdAt));
  };

  const rename = async (hash: string, createdAt: number, description: string | null) => {
    const page = pageOf(options);
    const trimmed = (description ?? '').trim();
    const issue = versionNameIssue(trimmed);
    if (issue !== null) throw new VersionNameError(issue);
    if (!gate.mayPersist()) throw new Error(heldSentence(gate));
    const name = trimmed === '' ? null : trimmed;
    await client.renameVersion(projectId(), page, hash, createdAt, name);
    setList(page, renameVersion(listOf(page), hash, createdAt, name));
  };

  store = createStore<VersionHistoryState>()(() => ({
    pageId: 'home',
    versions: [],
    status: 'loading',
    message: null,
    busy: false,
    lastSave,
    draftName: '',
    saveManual,
    saveSafety,
    restore,
    remove,
    rename,
    preview,
    setDraftName: (name) => publish({ draftName: name }),
  }));

  return Object.assign(store, {
    setOptions(next: VersionHistoryOptions) {
      const previous = options;
      options = next;
      const pageChanged =
        previous === null ||
        previous.projectId !== next.projectId ||
        pageOf(previous) !== pageOf(next) ||
        enabledOf(previous) !== enabledOf(next);
      if (pageChanged) {
        publish({ pageId: pageOf(next), versions: listOf(pageOf(next)) });
        void read();
      }
      if (
        previous === null ||
        pageChanged ||
        previous.changeCount !== next.changeCount ||
        previous.sessionId !== next.sessionId
      )
        void cadence();
    },
  });
}
