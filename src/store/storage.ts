// The one accessor of the web view's local storage. Settings modules call it on every read and write and do
// without their setting for the run when it answers null.

/** The page's local storage, or null when there is no window or the window has no usable storage. */
export function openStorage(): Storage | null {
  try {
    if (typeof window === 'undefined') return null;
    // Reading the property itself throws where the origin's storage is blocked.
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}
