// Facilities of the application shell beyond commands: the native open
// dialog and destroying the window. Without the shell a dialog answers null,
// as if cancelled, and there is no window to destroy.

import { shellBridge, type ShellBridge } from './bridge';
import { asError } from './errors';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  /** Choose folders instead of files. */
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

async function runFacility(bridge: ShellBridge, op: string, args: object): Promise<unknown> {
  if (typeof bridge.facility !== 'function') {
    throw new Error(`The application shell cannot carry out "${op}" because it offers no facilities.`);
  }
  try {
    return await bridge.facility(op, args);
  } catch (reason) {
    throw asError(reason);
  }
}

function chosenPaths(answer: unknown): string[] {
  if (typeof answer === 'string') return answer === '' ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((path): path is string => typeof path === 'string' && path !== '');
  return [];
}

/**
 * Shows the native open dialog. Answers the chosen path (a list of paths
 * when `multiple` is set), or null when the user cancelled.
 */
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export function openDialog(options?: OpenDialogOptions): Promise<string | string[] | null>;
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const bridge = shellBridge();
  if (bridge === null) return null;
  const multiple = options.multiple === true;
  const args: Record<string, unknown> = { directory: options.directory === true, multiple };
  if (options.title !== undefined) args.title = options.title;
  if (options.filters !== undefined) args.filters = options.filters;
  const paths = chosenPaths(await runFacility(bridge, 'dialog.open', args));
  if (paths.length === 0) return null;
  return multiple ? paths : paths[0];
}

/** Destroys the window at once, without another close request. */
export async function destroyWindow(): Promise<void> {
  const bridge = shellBridge();
  if (bridge === null) return;
  await runFacility(bridge, 'window.destroy', {});
}
