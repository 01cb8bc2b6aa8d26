// Which automatic versions may be thrown away: every unprotected version younger than two days stays, every
// second one up to a week, every eighth one up to thirty days, and none older. Manual versions, the first
// version of each session and every version sharing a hash with one of the newest fifteen are kept forever.
// The order is fixed by code points, never by locale, so every machine keeps the same versions.

import type { VersionRecord } from '../ipc/types';
import { compareCodePoints } from '../ir/walk';

export const DAY_MS = 86_400_000;
export const RETENTION_FULL_RESOLUTION_DAYS = 2;
export const RETENTION_HALF_RESOLUTION_DAYS = 7;
export const RETENTION_EIGHTH_RESOLUTION_DAYS = 30;
export const RETENTION_RECENT_KEEP_COUNT = 15;

export type RetentionBand = 'full' | 'half' | 'eighth' | 'expired';

const STRIDE: Record<Exclude<RetentionBand, 'expired'>, number> = { full: 1, half: 2, eighth: 8 };

/** A boundary belongs to the younger band; a record from the future is "full". */
export function retentionBand(ageMs: number): RetentionBand {
  if (ageMs <= RETENTION_FULL_RESOLUTION_DAYS * DAY_MS) return 'full';
  if (ageMs <= RETENTION_HALF_RESOLUTION_DAYS * DAY_MS) return 'half';
  if (ageMs <= RETENTION_EIGHTH_RESOLUTION_DAYS * DAY_MS) return 'eighth';
  return 'expired';
}

/** Newest first: createdAt descending, ties by hash in code-point order. */
export function newestFirst(a: VersionRecord, b: VersionRecord): number {
  if (a.createdAt !== b.createdAt) return b.createdAt - a.createdAt;
  return compareCodePoints(a.hash, b.hash);
}

/** The records the curve lets go, newest first. */
export function selectPurgeable(list: readonly VersionRecord[], now: number): VersionRecord[] {
  const ordered = list.slice().sort(newestFirst);
  const recent = new Set(ordered.slice(0, RETENTION_RECENT_KEEP_COUNT).map((record) => record.hash));
  const positions = { full: 0, half: 0, eighth: 0 };
  const purgeable: VersionRecord[] = [];
  for (const record of ordered) {
    if (record.kind === 'manual' || record.isSessionFirst || recent.has(record.hash)) continue;
    const band = retentionBand(now - record.createdAt);
    if (band === 'expired') {
      purgeable.push(record);
      continue;
    }
    const position = positions[band]++;
    if (position % STRIDE[band] !== 0) purgeable.push(record);
  }
  return purgeable;
}

/** What stays (in the list's own order) and what the curve lets go, matched by hash, moment and session. */
export function purgeExpired(
  list: readonly VersionRecord[],
  now: number,
): { versions: readonly VersionRecord[]; removed: VersionRecord[] } {
  const removed = selectPurgeable(list, now);
  if (removed.length === 0) return { versions: list, removed };
  const key = (record: VersionRecord) => `${record.hash}\u0000${record.createdAt}\u0000${record.sessionId}`;
  const gone = new Set(removed.map(key));
  return { versions: list.filter((record) => !gone.has(key(record))), removed };
}
