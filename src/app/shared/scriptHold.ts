// The user's script held back from the preview frames. The host starts the interface with "script=held" in
// its address after it had to stop a page that no longer answered (a script that never ends shares the
// editor's web process and freezes it): the frames then show the page without the script until the user
// changes it, so the editor stays usable and the script can be mended.

import { useSyncExternalStore } from 'react';

import type { Site } from '../../ir/types';

export const SCRIPT_HELD_PARAM = 'script';
export const SCRIPT_HELD_VALUE = 'held';

export const SCRIPT_HELD_SENTENCE =
  'Your script is not running: the page stopped responding while it ran, so the editor was started again without it. Change the script below to run it again.';

function heldAtStart(): boolean {
  try {
    return new URLSearchParams(globalThis.location?.search ?? '').get(SCRIPT_HELD_PARAM) === SCRIPT_HELD_VALUE;
  } catch {
    return false;
  }
}

let held = heldAtStart();
const listeners = new Set<() => void>();

function emit(): void {
  for (const listener of listeners) listener();
}

export function isScriptHeld(): boolean {
  return held;
}

export function holdScript(): void {
  if (held) return;
  held = true;
  emit();
}

/** A changed script runs again. */
export function releaseScriptHold(): void {
  if (!held) return;
  held = false;
  emit();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useScriptHeld(): boolean {
  return useSyncExternalStore(subscribe, isScriptHeld, isScriptHeld);
}

const withoutScript = new WeakMap<Site, Site>();

/** The site as the preview frames compile it: without its script while the script is held. */
export function siteForPreview(site: Site, scriptHeld: boolean): Site {
  if (!scriptHeld || site.script === undefined || site.script === '') return site;
  let bare = withoutScript.get(site);
  if (bare === undefined) {
    bare = { ...site, script: '' };
    withoutScript.set(site, bare);
  }
  return bare;
}
