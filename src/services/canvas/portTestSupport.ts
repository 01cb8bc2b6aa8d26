// Message ports for tests: the test environment's MessagePort carries nothing, so two linked ports that deliver
// at once stand in for a channel, queueing as a real port does until its receiver listens. Not part of the
// application.

import { PORT_HAND_OVER, type FramePort } from './previewFrames';

export interface TestPort extends FramePort {
  readonly closed: boolean;
  start(): void;
}

export function linkedPorts(): [TestPort, TestPort] {
  const make = () => {
    let listener: ((event: MessageEvent) => void) | null = null;
    const queued: string[] = [];
    const port = {
      other: null as (TestPort & { deliver(text: string): void }) | null,
      closed: false,
      get onmessage() {
        return listener;
      },
      set onmessage(fn: ((event: MessageEvent) => void) | null) {
        listener = fn;
        while (listener !== null && queued.length > 0) listener({ data: queued.shift() } as MessageEvent);
      },
      deliver(text: string) {
        if (port.closed) return;
        if (listener === null) queued.push(text);
        else listener({ data: text } as MessageEvent);
      },
      postMessage(text: string) {
        if (!port.closed) port.other?.deliver(text);
      },
      close() {
        port.closed = true;
      },
      start() {},
    };
    return port;
  };
  const a = make();
  const b = make();
  a.other = b;
  b.other = a;
  return [a, b];
}

/** A channel as `new MessageChannel()` gives one. */
export class TestMessageChannel {
  readonly port1: TestPort;
  readonly port2: TestPort;
  constructor() {
    [this.port1, this.port2] = linkedPorts();
  }
}

/** A guard's hand-over of `port` from the frame window `source`, as the editor's window hears it. */
export function handOver(source: unknown, port: TestPort, target: Window = window): void {
  target.dispatchEvent(
    new MessageEvent('message', {
      data: PORT_HAND_OVER,
      source: source as MessageEventSource,
      ports: [port as unknown as MessagePort],
    }),
  );
}

/**
 * The guards of frame windows: each window hands over a channel of its own the first time it is asked for, and
 * what the editor posts on it goes to `heard` with the window.
 */
export function frameGuards<W>(heard: (win: W, text: string) => void): (win: W) => TestPort {
  const ends = new Map<W, TestPort>();
  return (win) => {
    let end = ends.get(win);
    if (end === undefined) {
      const [guardEnd, editorEnd] = linkedPorts();
      guardEnd.onmessage = (e) => heard(win, e.data as string);
      handOver(win, editorEnd);
      ends.set(win, guardEnd);
      end = guardEnd;
    }
    return end;
  };
}
