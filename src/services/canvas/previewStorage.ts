// The editor's record of the previews' local storage: every new preview document is seeded with it, and the
// registered frames' storage reports keep it.

import { PREVIEW_STORAGE_QUOTA_BYTES, storageEntryBytes } from './agentGuard';
import { channelObject } from './bridgeMessages';
import { listenToPreviewFrames } from './previewFrames';

const previewStorage = new Map<string, string>();
/** What the map holds against the quota; no write takes it past, so no document is seeded with more. */
let previewStorageBytes = 0;

export function previewStorageSnapshot(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of previewStorage) out[key] = value;
  return out;
}

/**
 * The record's changes, newest last, each with the window of the frame that made it (null for any other hand,
 * and for a write the record refused, which the writing frame's own copy may hold): a frame whose document was
 * seeded at some generation holds what a new document would be seeded with while every change since is its own.
 */
let storageGeneration = 0;
const storageChanges: { generation: number; source: unknown }[] = [];
const STORAGE_CHANGES_KEPT = 256;

function noteStorageChange(source: unknown): void {
  storageGeneration += 1;
  storageChanges.push({ generation: storageGeneration, source });
  if (storageChanges.length > STORAGE_CHANGES_KEPT)
    storageChanges.splice(0, storageChanges.length - STORAGE_CHANGES_KEPT);
}

/** The generation of the storage record: what a document seeded now is seeded with. */
export function previewStorageGeneration(): number {
  return storageGeneration;
}

/** Whether the record changed since `generation` by any hand but the frame window `own`. */
export function previewStorageChangedSince(generation: number, own: unknown): boolean {
  if (generation === storageGeneration) return false;
  const oldest = storageChanges[0];
  if (oldest === undefined || oldest.generation > generation + 1) return true;
  return storageChanges.some(
    (change) => change.generation > generation && (change.source === null || change.source !== own),
  );
}

/** Applies a storage report from the frame window `source`; answers whether it was one and was applied. */
export function applyPreviewStorageMessage(raw: unknown, source: unknown = null): boolean {
  const m = channelObject(raw);
  if (m === null || m.kind !== 'storage') return false;
  if (m.op === 'clear') {
    if (previewStorage.size > 0) noteStorageChange(source);
    previewStorage.clear();
    previewStorageBytes = 0;
    return true;
  }
  if (typeof m.key !== 'string') return false;
  const old = previewStorage.get(m.key);
  const oldBytes = old === undefined ? 0 : storageEntryBytes(m.key, old);
  if (m.op === 'remove') {
    if (old !== undefined) noteStorageChange(source);
    previewStorage.delete(m.key);
    previewStorageBytes -= oldBytes;
    return true;
  }
  if (m.op === 'set' && typeof m.value === 'string') {
    const next = previewStorageBytes - oldBytes + storageEntryBytes(m.key, m.value);
    if (next > PREVIEW_STORAGE_QUOTA_BYTES) {
      noteStorageChange(null);
      return false;
    }
    if (old !== m.value) noteStorageChange(source);
    previewStorage.set(m.key, m.value);
    previewStorageBytes = next;
    return true;
  }
  return false;
}

/** One listener for the whole run: storage reports on the channels of the canvas's preview frames. */
export function installPreviewStorageHost(): () => void {
  return listenToPreviewFrames((data, source) => {
    const m = channelObject(data);
    if (m === null || m.kind !== 'storage') return;
    applyPreviewStorageMessage(m, source);
  });
}

/** Empties the storage record. */
export function clearPreviewStorage(): void {
  if (previewStorage.size > 0) noteStorageChange(null);
  previewStorage.clear();
  previewStorageBytes = 0;
}
