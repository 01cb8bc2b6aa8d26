// The version history's types, the sentences it says and the name rule: what its callers and its action groups
// share.

import type { StoreApi } from 'zustand/vanilla';

import type { VersionRecord } from '../ipc/types';
import type { ElementTree } from '../ir/types';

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
