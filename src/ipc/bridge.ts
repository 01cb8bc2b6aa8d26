// The one place that reads the host's bridge object. The host injects it into
// the top frame before any page script runs; a plain browser tab (and every
// sandboxed preview frame) has none. Read on every call, never cached, so a
// test can install and remove a fake shell between cases.

/** The bridge the host injects as `window.__MARLIX_SHELL__`. */
export interface ShellBridge {
  /** Resolves with the command's parsed JSON answer; rejects with the host's text. */
  invoke(name: string, args: object): Promise<unknown>;
  /** Shell facilities such as "window.destroy" and "dialog.open". */
  facility(op: string, args: object): Promise<unknown>;
  /** Subscribes to a host event by its full name; answers the unsubscribe function. */
  listen(name: string, handler: (payload: unknown) => void): () => void;
}

export const SHELL_GLOBAL = '__MARLIX_SHELL__';

declare global {
  interface Window {
    __MARLIX_SHELL__?: unknown;
  }
}

/** The installed bridge, or null when the page runs without the application shell. */
export function shellBridge(): ShellBridge | null {
  if (typeof window === 'undefined') return null;
  const candidate = (window as Window)[SHELL_GLOBAL];
  if (typeof candidate !== 'object' || candidate === null) return null;
  if (typeof (candidate as { invoke?: unknown }).invoke !== 'function') return null;
  return candidate as ShellBridge;
}
