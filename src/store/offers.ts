// The menus, the toolbar and the keys reach the store's actions through their rows in the table: an item shows
// what its row offers on the project as it stands, a key is the row's shortcut, and choosing either runs the
// action of the row's name.

import { useShallow } from 'zustand/react/shallow';

import { offered, type ActionRecord, type Offered } from './actions/record';
import { ACTIONS, type ActionName, type TableActions } from './actions/table';
import { projectStore, useProjectStore } from './projectStore';
import type { ProjectStoreState } from './types';

export type { Offered } from './actions/record';

type ArgsOf<K extends ActionName> = Parameters<TableActions[K]>;

function recordOf(name: ActionName): ActionRecord<unknown[], unknown> {
  return ACTIONS[name] as unknown as ActionRecord<unknown[], unknown>;
}

/** What the row of `name` offers on `view` for `args`; a row that offers nothing is a fault of its caller. */
export function offerOf<K extends ActionName>(view: ProjectStoreState, name: K, ...args: ArgsOf<K>): Offered {
  const answer = offered(recordOf(name), view, ...args);
  if (answer === null) throw new Error(`The action "${name}" is offered by no menu, button or key.`);
  return answer;
}

/** The offer, followed as the project changes. */
export function useOffer<K extends ActionName>(name: K, ...args: ArgsOf<K>): Offered {
  return useProjectStore(useShallow((state) => offerOf(state, name, ...args)));
}

/** Runs the action of the row's name on the application's store. */
export function runAction<K extends ActionName>(name: K, ...args: ArgsOf<K>): ReturnType<TableActions[K]> {
  const action = projectStore.getState()[name] as (...given: unknown[]) => unknown;
  return action(...args) as ReturnType<TableActions[K]>;
}

/** One key combination as "aria-keyshortcuts" writes it ("Control+Shift+Z"). */
export interface Chord {
  control: boolean;
  alt: boolean;
  shift: boolean;
  /** The key, lower case. */
  key: string;
}

export function parseChord(text: string): Chord {
  const parts = text.split('+');
  const key = (parts.pop() ?? '').toLowerCase();
  return { control: parts.includes('Control'), alt: parts.includes('Alt'), shift: parts.includes('Shift'), key };
}

export interface ShortcutRow {
  chord: Chord;
  name: ActionName;
}

/** Every key combination a row names, with the row. */
export function shortcutMap(): ShortcutRow[] {
  const rows: ShortcutRow[] = [];
  for (const name of Object.keys(ACTIONS) as ActionName[]) {
    const shortcut = recordOf(name).offer?.shortcut;
    if (shortcut === undefined) continue;
    for (const chord of shortcut.split(' ').filter((each) => each !== ''))
      rows.push({ chord: parseChord(chord), name });
  }
  return rows;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * The action a key press runs: Control is Ctrl or Meta, Alt must match, and Shift picks the combination that
 * names it; a shifted key no combination names with Shift runs the plain one (Ctrl+Shift+Y is Ctrl+Y).
 */
export function shortcutAction(press: KeyPress, rows: readonly ShortcutRow[] = shortcutMap()): ActionName | null {
  const key = press.key.toLowerCase();
  const control = press.ctrlKey || press.metaKey;
  const near = rows.filter(
    (row) => row.chord.key === key && row.chord.control === control && row.chord.alt === press.altKey,
  );
  return (near.find((row) => row.chord.shift === press.shiftKey) ?? near.find((row) => !row.chord.shift))?.name ?? null;
}
