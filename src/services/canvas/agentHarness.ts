// The preview guard and agent started in the test's own document: in a top document the parent is the window
// itself, so what they post to the editor is caught on the window's postMessage.

import { AGENT_SOURCE } from './agentSource';
import { GUARD_SOURCE } from './agentGuard';

export interface AgentHarness<T> {
  /** What the agent has posted, parsed, oldest first. */
  sent: T[];
  /** Puts the window's postMessage back, takes the guard's listeners off and empties the document. */
  stop(): void;
}

/** Runs `run` while noting every listener added to the window, and answers how to remove them. */
function noteListeners(run: () => void): () => void {
  const added: [string, EventListenerOrEventListenerObject, boolean | AddEventListenerOptions][] = [];
  const noted: [EventTarget, string, EventListenerOrEventListenerObject, boolean | AddEventListenerOptions][] = [];
  const nodeListen = EventTarget.prototype.addEventListener;
  EventTarget.prototype.addEventListener = function (this: EventTarget, type, listener, options) {
    if (listener !== null && this !== window) noted.push([this, type, listener, options ?? false]);
    if (listener !== null) nodeListen.call(this, type, listener, options);
  };
  const original = window.addEventListener;
  window.addEventListener = function (
    type: string,
    listener: EventListenerOrEventListenerObject | null,
    options?: boolean | AddEventListenerOptions,
  ) {
    if (listener !== null) added.push([type, listener, options ?? false]);
    if (listener !== null) original.call(window, type, listener, options);
  } as typeof window.addEventListener;
  try {
    run();
  } finally {
    window.addEventListener = original;
    EventTarget.prototype.addEventListener = nodeListen;
  }
  return () => {
    added.forEach(([type, listener, options]) => window.removeEventListener(type, listener, options));
    noted.forEach(([target, type, listener, options]) => target.removeEventListener(type, listener, options));
  };
}

/** Runs the guard with the seed, then `run` (the agent, or the page and the agent); answers how to undo it. */
export function withGuard(run: () => void, seed: Record<string, string> = {}): () => void {
  // As in a sandboxed frame, whose opaque origin has no storage of its own.
  Object.defineProperty(window, 'localStorage', {
    configurable: true,
    get() {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    },
  });
  const removeListeners = noteListeners(() => {
    new Function('seed', `${GUARD_SOURCE}(seed);`)(seed);
    run();
  });
  return () => {
    removeListeners();
    delete (window as { __mxAgentLink?: unknown }).__mxAgentLink;
    delete (window as { localStorage?: unknown }).localStorage;
  };
}

// The editor's JSON, which lives in another realm than the page's: a page in the test can replace the global.
const editorParse = JSON.parse;

export function startAgent<T>(
  head: string,
  body: string,
  options: { seed?: Record<string, string>; page?: () => void } = {},
): AgentHarness<T> {
  const sent: T[] = [];
  const post = window.postMessage;
  document.head.innerHTML = head;
  document.body.innerHTML = body;
  window.postMessage = ((message: string) => sent.push(editorParse(message) as T)) as typeof window.postMessage;
  const undo = withGuard(() => {
    options.page?.();
    new Function(AGENT_SOURCE)();
  }, options.seed);
  return {
    sent,
    stop() {
      undo();
      window.postMessage = post;
      document.head.innerHTML = '';
      document.body.innerHTML = '';
    },
  };
}
