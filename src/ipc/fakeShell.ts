// A stand-in for the host's bridge, for tests only: the real bridge exists
// only inside the desktop window. It records every command, facility call
// and subscription, answers from handlers the test sets, and delivers events.

import { SHELL_GLOBAL, type ShellBridge } from './bridge';

export type FakeAnswer = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  readonly bridge: ShellBridge;
  readonly invocations: { name: string; args: Record<string, unknown> }[];
  readonly facilityCalls: { op: string; args: Record<string, unknown> }[];
  /** Answers the command (or facility op) with the handler's result; a thrown value becomes the rejection. */
  answer(name: string, handler: FakeAnswer): void;
  /** Rejects the command (or facility op) with the host's text. */
  refuse(name: string, text: string): void;
  /** Delivers an event to every current listener of that name. */
  emit(name: string, payload: unknown): void;
  listenerCount(name: string): number;
  uninstall(): void;
}

export function installFakeShell(): FakeShell {
  const answers = new Map<string, FakeAnswer>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const invocations: FakeShell['invocations'] = [];
  const facilityCalls: FakeShell['facilityCalls'] = [];

  const respond = async (name: string, args: Record<string, unknown>): Promise<unknown> => {
    const handler = answers.get(name);
    return handler === undefined ? null : handler(args);
  };

  const bridge: ShellBridge = Object.freeze({
    invoke(name: string, args: object): Promise<unknown> {
      const record = args as Record<string, unknown>;
      invocations.push({ name, args: record });
      return respond(name, record);
    },
    facility(op: string, args: object): Promise<unknown> {
      const record = args as Record<string, unknown>;
      facilityCalls.push({ op, args: record });
      return respond(op, record);
    },
    listen(name: string, handler: (payload: unknown) => void): () => void {
      let set = listeners.get(name);
      if (set === undefined) listeners.set(name, (set = new Set()));
      const own = (payload: unknown) => handler(payload);
      set.add(own);
      return () => {
        set.delete(own);
      };
    },
  });

  window[SHELL_GLOBAL] = bridge;

  return {
    bridge,
    invocations,
    facilityCalls,
    answer(name, handler) {
      answers.set(name, handler);
    },
    refuse(name, text) {
      answers.set(name, () => {
        throw text;
      });
    },
    emit(name, payload) {
      for (const handler of [...(listeners.get(name) ?? [])]) handler(payload);
    },
    listenerCount(name) {
      return listeners.get(name)?.size ?? 0;
    },
    uninstall() {
      delete window[SHELL_GLOBAL];
    },
  };
}
