// The one accessor of the web view's local storage. Every settings module that keeps a value there asks
// here and does without its setting for the run when the answer is null.

/** The window's local storage, or null when there is no window or it offers none (or forbids access). */
export function openStorage(): Storage | null {
  if (typeof window === 'undefined') return null;
  try {
    // Reading the property itself can throw where storage is blocked.
    const storage = window.localStorage;
    return storage === undefined || storage === null ? null : storage;
  } catch {
    return null;
  }
}
