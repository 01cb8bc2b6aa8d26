// The record-list operations of a page's version history and the automatic cadence. Pure: time comes in as
// milliseconds since 1970, every function answers a new list (or the very list it was given when nothing
// changes) and never changes its arguments.

import type { VersionKind, VersionRecord } from '../ipc/types';
import type { ElementTree } from '../ir/types';

export type { VersionKind, VersionRecord } from '../ipc/types';
export { canonicalTreeJson } from './canonical';

/** An automatic version is taken every this many committed changes. */
export const AUTOSAVE_EVERY_N_CHANGES = 10;

export interface SnapshotOptions {
  now: number;
  sessionId: string;
  /** The address the host answered. */
  hash: string;
  kind?: VersionKind;
  description?: string | null;
}

export interface RestoreOutcome {
  tree: ElementTree;
  record: VersionRecord;
  versions: VersionRecord[];
}

export function createVersion(options: SnapshotOptions): VersionRecord {
  return {
    hash: options.hash,
    createdAt: options.now,
    kind: options.kind ?? 'auto',
    description: options.description ?? null,
    sessionId: options.sessionId,
    isSessionFirst: false,
  };
}

export function isFirstOfSession(list: readonly VersionRecord[], sessionId: string): boolean {
  return !list.some((record) => record.sessionId === sessionId);
}

export function appendVersion(list: readonly VersionRecord[], record: VersionRecord): VersionRecord[] {
  return [record, ...list];
}

/** Adds the snapshot's record as the newest; an unchanged tree (the newest has this hash) adds nothing. */
export function recordSnapshot(list: readonly VersionRecord[], options: SnapshotOptions): readonly VersionRecord[] {
  if (list.length > 0 && list[0].hash === options.hash) return list;
  const record = { ...createVersion(options), isSessionFirst: isFirstOfSession(list, options.sessionId) };
  return appendVersion(list, record);
}

/** The restore's own record, added as the newest; nothing is removed, so restoring forward undoes a restore. */
export function restoreVersion(
  list: readonly VersionRecord[],
  restored: { tree: ElementTree; hash: string; kind: VersionKind },
  options: { now: number; sessionId: string },
): RestoreOutcome {
  const record: VersionRecord = {
    hash: restored.hash,
    createdAt: options.now,
    kind: 'manual',
    description: `Restored ${restored.kind} version`,
    sessionId: options.sessionId,
    isSessionFirst: isFirstOfSession(list, options.sessionId),
  };
  return { tree: restored.tree, record, versions: appendVersion(list, record) };
}

const sameIdentity = (record: VersionRecord, hash: string, createdAt: number) =>
  record.hash === hash && record.createdAt === createdAt;

/** Every record matching both the hash and the moment goes; a record is identified by the pair. */
export function deleteVersion(
  list: readonly VersionRecord[],
  hash: string,
  createdAt: number,
): readonly VersionRecord[] {
  const kept = list.filter((record) => !sameIdentity(record, hash, createdAt));
  return kept.length === list.length ? list : kept;
}

export function renameVersion(
  list: readonly VersionRecord[],
  hash: string,
  createdAt: number,
  description: string | null,
): readonly VersionRecord[] {
  const index = list.findIndex((record) => sameIdentity(record, hash, createdAt));
  if (index < 0) return list;
  const next = list.slice();
  next[index] = { ...list[index], description };
  return next;
}

export function clearVersions(): VersionRecord[] {
  return [];
}

/** Counts start at 1 for the first change; 0 never triggers. */
export function autosaveDue(changeCount: number): boolean {
  return changeCount > 0 && changeCount % AUTOSAVE_EVERY_N_CHANGES === 0;
}
