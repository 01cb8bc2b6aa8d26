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

/**
 * The canvas's edit of elements (a text, an attribute, elements put in, moved or removed), told to the device views
 * in the turn the canvas sends it. A width document differs from the canvas's only where the width is read (the
 * sheet's narrow-viewport blocks, a snippet's values at mobile widths, the page's script): the elements' new markup
 * is the same in each, so a view showing the page as the canvas showed it before takes the same list then.
 */
export interface CanvasPatch {
  replaced: { id: string; html: string; keep?: string[]; moved?: string[] }[];
  /** Whether the edit changed rules too: a view's sheet then waits for its own compile. */
  rulesChanged: boolean;
  /** Whether the canvas's compile was the mobile compile. */
  mobile: boolean;
  fromTree: ElementTree;
  toTree: ElementTree;
}

type PatchListener = (patch: CanvasPatch) => void;
const patchListeners = new Set<PatchListener>();

/** Calls `listener` with each change list the canvas takes in place; the returned function stops that. */
export function onCanvasPatch(listener: PatchListener): () => void {
  patchListeners.add(listener);
  return () => {
    patchListeners.delete(listener);
  };
}

export function announceCanvasPatch(patch: CanvasPatch): void {
  for (const listener of [...patchListeners]) listener(patch);
}

/**
 * Why a view compiled as the mobile page or not (`mobile`) cannot take the canvas's change list as it stands, or
 * null when it can: rules changed too (each width writes its own narrow-viewport blocks), or the new markup holds a
 * snippet and the view's compile is not the canvas's (a snippet's values can differ at mobile widths).
 */
export function patchRefusal(patch: CanvasPatch, mobile: boolean): string | null {
  if (patch.rulesChanged) return 'the edit changed rules too, and each width compiles its own sheet';
  if (mobile === patch.mobile) return null;
  for (const { id, keep } of patch.replaced) {
    const kept = new Set(keep ?? []);
    const open = [id];
    for (let at = open.pop(); at !== undefined; at = open.pop()) {
      const element = patch.toTree.elements.get(at);
      if (element === undefined) return `element ${at} is not on the edited page`;
      if (element.type === 'snippet')
        return `element ${at} is a snippet, whose markup can differ between the mobile and the desktop compile`;
      for (const child of element.children) if (!kept.has(child)) open.push(child);
    }
  }
  return null;
}
