// The one road from the interface to a host command. Without the application
// shell every command answers its offline value, so the interface also runs in
// a plain browser tab; with it, the host's answer or refusal passes through.

import { shellBridge } from './bridge';
import { asError } from './errors';
import type { CommandArgs, CommandName } from './types';

/** The one project the interface works on; every project-scoped command carries it. */
export const DEFAULT_PROJECT_ID = 'default';

/** True exactly when the host's bridge is present to answer commands and deliver events. */
export function hasApplicationShell(): boolean {
  return shellBridge() !== null;
}

/**
 * Invokes a command through the shell, or answers `offline()` without one.
 * An offline function that throws rejects the promise with its error; a host
 * refusal rejects with an Error whose message is the host's text, unchanged.
 * The arguments are checked against the command's contract when the command
 * is inferred (a caller that names the answer's type checks them loosely).
 */
export async function callBackend<T, N extends CommandName = CommandName>(
  name: N,
  args: CommandArgs[N],
  offline: () => T | Promise<T>,
): Promise<T> {
  const bridge = shellBridge();
  if (bridge === null) return offline();
  return (await invokeCommand(name, args)) as T;
}

/**
 * Invokes a command and answers the host's raw answer; without the shell it
 * rejects at once. For callers that narrow the answer themselves.
 */
export async function invokeCommand<N extends CommandName>(name: N, args: CommandArgs[N]): Promise<unknown> {
  const bridge = shellBridge();
  if (bridge === null) {
    throw new Error(`The command ${name} needs the desktop application, which is not running here.`);
  }
  try {
    return await bridge.invoke(name, args);
  } catch (reason) {
    throw asError(reason);
  }
}
