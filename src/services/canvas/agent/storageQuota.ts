// The preview's storage limits, shared by the guard in the frame and the editor that keeps the storage's copy.

/** The most a preview's storage holds, in bytes of UTF-16 text (keys and values), as a browser's local storage. */
export const PREVIEW_STORAGE_QUOTA_BYTES = 5 * 1024 * 1024;

/** Bytes a key and its value take against the quota. */
export function storageEntryBytes(key: string, value: string): number {
  return (key.length + value.length) * 2;
}
