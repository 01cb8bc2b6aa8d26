// The preview frames the editor listens to, and each one's channel to the guard in its document.
//
// The guard runs first in every preview document and hands the editor a message port in the document's first
// message, before any of the page's own scripts has run; it keeps the other end in its closure. Reports that
// change the editor count only when they arrive on that port, and the editor's requests go only through it:
// nothing the editor sends carries a secret a page could collect, and a page that calls document.open() (which
// erases every listener of the document and its window) never erases the port's.
//
// Each document the editor loads gets a new frame element, so a new window: a frame's window takes the first
// hand-over it sends and no other. A second hand-over from the same window comes from a document the editor did
// not load (the page navigated or reloaded its own frame): that document is new and untrusted, so its port is
// refused, the earlier port is dropped with the document it belonged to, and the frame's owner is told.

import { PORT_HAND_OVER } from './agent/link';

export { PORT_HAND_OVER };

/** The part of a message port the editor uses. */
export interface FramePort {
  postMessage(message: string): void;
  onmessage: ((event: MessageEvent) => void) | null;
  close(): void;
}

/** A preview frame the editor listens to. */
export interface PreviewFrameHandle {
  /** Whether the message came from this frame's window. */
  owns(source: MessageEventSource | null): boolean;
  /** Whether the frame's window has handed over the channel of the document the editor loaded. */
  readonly connected: boolean;
  /** Posts a request to the frame's guard over its channel; kept (a few) until the channel is handed over. */
  post(text: string): void;
  unregister(): void;
}

export interface PreviewFrameOptions {
  /** A report that arrived on the frame's channel. */
  onReport(data: unknown): void;
  /** The frame's window now holds a document the editor did not load. */
  onForeign?(): void;
  /** Whether the frame's storage writes and handed-on keys count for the whole editor (the canvas's frames). */
  shared?: boolean;
}

interface Bound {
  window: Window;
  /** Null once the window showed a document the editor did not load. */
  port: FramePort | null;
}

interface Entry {
  window: () => Window | null;
  options: PreviewFrameOptions;
  bound: Bound | null;
  waiting: { window: Window; texts: string[] } | null;
}

/** Requests kept for a frame whose channel has not arrived yet; the newest are the ones dropped past this. */
const WAITING_LIMIT = 64;

const frames = new Set<Entry>();
const sharedListeners = new Set<(data: unknown, source: Window) => void>();
let installed: { target: Window; remove: () => void } | null = null;

function closePort(port: unknown): void {
  try {
    (port as FramePort).close();
  } catch {
    // not a port
  }
}

function onWindowMessage(event: MessageEvent): void {
  if (event.data !== PORT_HAND_OVER) return;
  const port = (event.ports?.[0] ?? null) as FramePort | null;
  const source = event.source as Window | null;
  const entry = source === null ? undefined : [...frames].find((each) => each.window() === source);
  if (entry === undefined || source === null || port === null) {
    if (port !== null) closePort(port);
    return;
  }
  if (entry.bound !== null && entry.bound.window === source) {
    // A document the editor did not load: its port is refused, and the earlier one belongs to a document the
    // window no longer shows.
    closePort(port);
    if (entry.bound.port !== null) {
      entry.bound.port.onmessage = null;
      closePort(entry.bound.port);
      entry.bound.port = null;
      entry.options.onForeign?.();
    }
    return;
  }
  if (entry.bound?.port) {
    entry.bound.port.onmessage = null;
    closePort(entry.bound.port);
  }
  entry.bound = { window: source, port };
  port.onmessage = (message: MessageEvent) => {
    // Only while the frame shows the window this port came from: a replaced frame's document counts no more.
    if (entry.bound?.port !== port || entry.window() !== source) return;
    if (entry.options.shared === true) for (const listener of sharedListeners) listener(message.data, source);
    entry.options.onReport(message.data);
  };
  const waiting = entry.waiting;
  entry.waiting = null;
  if (waiting !== null && waiting.window === source) for (const text of waiting.texts) port.postMessage(text);
}

function install(target: Window): void {
  if (installed !== null) return;
  target.addEventListener('message', onWindowMessage);
  installed = { target, remove: () => target.removeEventListener('message', onWindowMessage) };
}

export function registerPreviewFrame(
  window: () => Window | null,
  options: PreviewFrameOptions,
  target: Window = globalThis.window,
): PreviewFrameHandle {
  const entry: Entry = { window, options, bound: null, waiting: null };
  frames.add(entry);
  install(target);
  const portNow = (): FramePort | null => {
    const win = entry.window();
    return win !== null && entry.bound !== null && entry.bound.window === win ? entry.bound.port : null;
  };
  return {
    owns: (source) => source !== null && entry.window() === source,
    get connected() {
      return portNow() !== null;
    },
    post: (text) => {
      const win = entry.window();
      if (win === null) return;
      if (entry.bound !== null && entry.bound.window === win) {
        // A foreign document's window gets nothing.
        entry.bound.port?.postMessage(text);
        return;
      }
      if (entry.waiting === null || entry.waiting.window !== win) entry.waiting = { window: win, texts: [] };
      if (entry.waiting.texts.length < WAITING_LIMIT) entry.waiting.texts.push(text);
    },
    unregister: () => {
      if (entry.bound?.port) {
        entry.bound.port.onmessage = null;
        closePort(entry.bound.port);
      }
      entry.bound = null;
      entry.waiting = null;
      frames.delete(entry);
      if (frames.size === 0 && installed !== null) {
        installed.remove();
        installed = null;
      }
    },
  };
}

/**
 * Hears every report on the channel of a frame whose reports count for the whole editor (storage writes, keys),
 * with the window it came from; answers how to stop.
 */
export function listenToPreviewFrames(listener: (data: unknown, source: Window) => void): () => void {
  sharedListeners.add(listener);
  return () => sharedListeners.delete(listener);
}
