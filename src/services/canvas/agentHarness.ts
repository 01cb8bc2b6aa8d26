// The preview guard and agent started in the test's own document: in a top document the parent is the window
// itself, so what they post to the editor is caught on the window's postMessage, and on the port the guard
// hands over in its first message.

import { AGENT_SOURCE } from './agentSource';
import { GUARD_SOURCE } from './agentGuard';
import { PORT_HAND_OVER } from './previewFrames';
import { TestMessageChannel, type TestPort } from './portTestSupport';

export interface AgentHarness<T> {
  /** What the guard and the agent have posted to the window and on the guard's channel, parsed, oldest first. */
  sent: T[];
  /** What came on the guard's channel alone. */
  onChannel: T[];
  /** The editor's end of the guard's channel, or null when none was handed over. */
  port: TestPort | null;
  /** Posts a request to the guard over its channel. */
  request(text: string): void;
  /** Takes off every listener the guard and the agent added to the window and the document, as document.open() does. */
  eraseListeners(): void;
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
export function withGuard(
  run: () => void,
  seed: Record<string, string> = {},
): (() => void) & { eraseListeners: () => void } {
  // As in a sandboxed frame, whose opaque origin has no storage of its own.
  Object.defineProperty(window, 'localStorage', {
    configurable: true,
    get() {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    },
  });
  // The test environment's ports carry nothing: the guard takes a channel that delivers at once.
  const channel = Object.getOwnPropertyDescriptor(globalThis, 'MessageChannel');
  Object.defineProperty(globalThis, 'MessageChannel', {
    configurable: true,
    writable: true,
    value: TestMessageChannel,
  });
  let removeListeners: () => void;
  try {
    removeListeners = noteListeners(() => {
      new Function('seed', `${GUARD_SOURCE}(seed);`)(seed);
      run();
    });
  } finally {
    if (channel) Object.defineProperty(globalThis, 'MessageChannel', channel);
  }
  const undo = () => {
    removeListeners();
    delete (window as { __mxAgentLink?: unknown }).__mxAgentLink;
    delete (window as { localStorage?: unknown }).localStorage;
  };
  // As document.open() does to the document and its window: every listener the guard and the agent added goes.
  return Object.assign(undo, { eraseListeners: removeListeners });
}

// The editor's JSON, which lives in another realm than the page's: a page in the test can replace the global.
const editorParse = JSON.parse;

/**
 * A postMessage for the test's window that catches what the guard and the agent post to the editor: the guard's
 * hand-over takes its port, whose messages are caught too. Everything caught goes into `sent`, parsed.
 */
export function editorWindowPost<T>(sent: T[]): {
  postMessage: typeof window.postMessage;
  onChannel: T[];
  readonly port: TestPort | null;
} {
  const onChannel: T[] = [];
  let port: TestPort | null = null;
  const postMessage = ((message: string, _target?: string, transfer?: unknown[]) => {
    if (message === PORT_HAND_OVER && port === null && transfer?.length === 1) {
      port = transfer[0] as TestPort;
      port.onmessage = (event: MessageEvent) => {
        const parsed = editorParse(event.data as string) as T;
        onChannel.push(parsed);
        sent.push(parsed);
      };
      return;
    }
    sent.push(editorParse(message) as T);
  }) as typeof window.postMessage;
  return {
    postMessage,
    onChannel,
    get port() {
      return port;
    },
  };
}

export function startAgent<T>(
  head: string,
  body: string,
  options: { seed?: Record<string, string>; page?: () => void } = {},
): AgentHarness<T> {
  const sent: T[] = [];
  const editor = editorWindowPost<T>(sent);
  const post = window.postMessage;
  document.head.innerHTML = head;
  document.body.innerHTML = body;
  window.postMessage = editor.postMessage;
  const undo = withGuard(() => {
    options.page?.();
    new Function(AGENT_SOURCE)();
  }, options.seed);
  return {
    sent,
    onChannel: editor.onChannel,
    get port() {
      return editor.port;
    },
    request(text: string) {
      editor.port?.postMessage(text);
    },
    eraseListeners: () => undo.eraseListeners(),
    stop() {
      undo();
      window.postMessage = post;
      document.head.innerHTML = '';
      document.body.innerHTML = '';
    },
  };
}
