// The canvas's style edits, told to the device views in the turn the canvas sends them. A view showing the page
// as the canvas showed it before the edit takes the edited elements' new rules in that same turn, so the one
// paint of the window that brings the edit to the canvas brings it to the views too; the views' own width
// compiles follow after that paint and only confirm what they show.
//
// An element's own rules read nothing of the width: only blocks after them do (anchored elements' narrow-viewport
// blocks, snippet sheets), and those a view takes from its own sheet.

import type { ElementTree } from '../../ir/types';
import { changedStretch, stretchOverride, type SheetOverride } from './sheetOverride';

export interface CanvasRestyle {
  /** The canvas's sheet before and after the edit. */
  before: string;
  after: string;
  /** The trees the two sheets were compiled from. */
  fromTree: ElementTree;
  toTree: ElementTree;
}

/** The tree of the canvas's newest compile. */
let canvasTree: ElementTree | null = null;

export function noteCanvasCompiled(tree: ElementTree | null): void {
  canvasTree = tree;
}

/** Whether the canvas's newest compile is of `tree` (the compile waits while input keeps coming). */
export function canvasCompiled(tree: ElementTree): boolean {
  return canvasTree === tree;
}

type Listener = (restyle: CanvasRestyle) => void;
const listeners = new Set<Listener>();

/** Calls `listener` with each style edit the canvas sends as appended rules; the returned function stops that. */
export function onCanvasRestyle(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function announceCanvasRestyle(restyle: CanvasRestyle): void {
  for (const listener of [...listeners]) listener(restyle);
}

/** The blocks the canvas's edit replaced, and what it replaced them with, worked out once per edit. */
const stretches = new WeakMap<CanvasRestyle, { old: string; next: string } | null>();

function stretchOf(restyle: CanvasRestyle): { old: string; next: string } | null {
  if (stretches.has(restyle)) return stretches.get(restyle) ?? null;
  const stretch = changedStretch(restyle.before, restyle.after);
  const found =
    stretch === null || stretch.end - stretch.shift <= stretch.start
      ? null
      : {
          old: restyle.before.slice(stretch.start, stretch.end - stretch.shift),
          next: restyle.after.slice(stretch.start, stretch.end),
        };
  stretches.set(restyle, found);
  return found;
}

/** What a view holding a sheet takes of the canvas's edit: the sheet it then shows, and the rules to append. */
export interface CarriedEdit {
  sheet: string;
  override: SheetOverride;
}

/**
 * The canvas's edit for a view whose sheet is `held` (another width's compile of the page the canvas showed
 * before the edit): the blocks the canvas replaced, found in `held` as whole blocks just as the canvas had
 * them, replaced the same way. Null when `held` does not carry them so, or when the change cannot be appended.
 * The new sheet is put together, never scanned: it is read only if the view's compile must be compared with it.
 */
export function carriedEdit(restyle: CanvasRestyle, held: string): CarriedEdit | null {
  const stretch = stretchOf(restyle);
  if (stretch === null) return null;
  const { old, next } = stretch;
  for (let at = held.indexOf(old); at >= 0; at = held.indexOf(old, at + 1)) {
    const end = at + old.length;
    const whole =
      (at === 0 || held.startsWith('\n\n', at - 2)) && (end === held.length || held.startsWith('\n\n', end));
    if (!whole) continue;
    const override = stretchOverride(old, next, end === held.length ? '' : held.slice(end + 2));
    return override === null ? null : { sheet: held.slice(0, at) + next + held.slice(end), override };
  }
  return null;
}
