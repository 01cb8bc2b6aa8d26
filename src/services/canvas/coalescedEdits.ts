// Edits that may reach the preview with the window's next frame: the presses of a held key that come faster than
// the window paints are compiled and sent once, as the newest tree (see compiledPage.ts), each still its own edit
// and undo step.

let coalesced = false;

/** Makes `edit`, which reaches the preview with the window's next frame when an earlier edit was sent since the
 * last frame began. */
export function editCoalesced<T>(edit: () => T): T {
  coalesced = true;
  try {
    return edit();
  } finally {
    coalesced = false;
  }
}

/** Whether the edit being made is one `editCoalesced` makes. */
export function isCoalescedEdit(): boolean {
  return coalesced;
}
