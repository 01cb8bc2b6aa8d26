// Events pushed by the host: the pieces of a streamed model call, the
// progress of a deploy run and of a brand import, and the window's close
// request. A job's events are named by its topic followed by an id the
// interface chose, so subscribe before starting the job or early events are
// lost. Without the shell every subscription is a harmless no-op.

import { shellBridge } from './bridge';
import { destroyWindow } from './shell';

export type Unsubscribe = () => void;

export const EVENT_TOPICS = {
  llmChunk: 'llm-chunk-',
  llmDone: 'llm-done-',
  llmError: 'llm-error-',
  deployProgress: 'deploy-progress-',
  importProgress: 'import-progress-',
} as const;

export type EventTopic = (typeof EVENT_TOPICS)[keyof typeof EVENT_TOPICS];

export const WINDOW_CLOSE_REQUESTED = 'window-close-requested';

export type EventHandler = (payload: unknown) => void;

/** The full name of a job's event: the topic followed by the id. */
export function eventName(topic: EventTopic, id: string): string {
  return topic + id;
}

function reportHandlerFailure(error: unknown): void {
  // A failing handler must not break the host's delivery to the others.
  if (typeof globalThis.reportError === 'function') globalThis.reportError(error);
  else console.error(error);
}

/**
 * Subscribes to a host event by its full name. The handler is never called
 * after the unsubscribe function has run; calling that function again does
 * nothing. A failure of the shell to subscribe is thrown to the caller.
 */
export function listen(name: string, handler: EventHandler): Unsubscribe {
  const bridge = shellBridge();
  if (bridge === null || typeof bridge.listen !== 'function') return () => {};
  let active = true;
  const release = bridge.listen(name, (payload) => {
    if (!active) return;
    try {
      handler(payload);
    } catch (error) {
      reportHandlerFailure(error);
    }
  });
  return () => {
    if (!active) return;
    active = false;
    if (typeof release === 'function') release();
  };
}

/** Subscribes to one job's events, such as `subscribe('deploy-progress-', jobId, ...)`. */
export function subscribe(topic: EventTopic, id: string, handler: EventHandler): Unsubscribe {
  return listen(eventName(topic, id), handler);
}

// ---- Window close ---------------------------------------------------------

export type CloseRequestHandler = () => void | Promise<void>;

const closeHandlers = new Set<CloseRequestHandler>();
let releaseCloseListener: Unsubscribe | null = null;
let closing = false;

async function closeWindow(): Promise<void> {
  if (closing) return;
  closing = true;
  try {
    // Every handler finishes (or fails) before the window goes; a destroyed
    // window gets no unload event, so this is the last chance to save.
    await Promise.allSettled([...closeHandlers].map(async (handler) => handler()));
    await destroyWindow();
  } catch (error) {
    reportHandlerFailure(error);
  } finally {
    closing = false;
  }
}

/**
 * Runs the handler when the user asks to close the window. Once every
 * registered handler has finished, the window is destroyed. Answers the
 * function that removes the handler.
 */
export function onWindowCloseRequested(handler: CloseRequestHandler): Unsubscribe {
  closeHandlers.add(handler);
  if (releaseCloseListener === null) {
    releaseCloseListener = listen(WINDOW_CLOSE_REQUESTED, () => void closeWindow());
  }
  return () => {
    if (!closeHandlers.delete(handler)) return;
    if (closeHandlers.size === 0 && releaseCloseListener !== null) {
      releaseCloseListener();
      releaseCloseListener = null;
    }
  };
}
