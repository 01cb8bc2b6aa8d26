// The saved text of each page's tree where the window already holds it: the text the page was loaded from, the
// text its last save wrote, or the text an export made of it. Making a large tree's text again costs the window
// tens of milliseconds and a burst of garbage whose collection holds its frames; the export hands the plan
// workers the known text instead. One text per page, answered only for the very tree it was remembered with:
// an edit makes a new tree, and the page's next remembered text replaces the old one.
import { treeRecordTextParts } from '../../ir/treeDoor';
import type { ElementTree } from '../../ir/types';

const texts = new Map<string, { tree: ElementTree; text: string }>();

/** Remembers `text`, which parses to the record `writeTree(tree)` answers, as the text of the page's tree. */
export function rememberTreeText(pageId: string, tree: ElementTree, text: string): void {
  texts.set(pageId, { tree, text });
}

/** The remembered text of the page's tree, or null when the page's remembered text is of another tree. */
export function knownTreeText(pageId: string, tree: ElementTree): string | null {
  const known = texts.get(pageId);
  return known !== undefined && known.tree === tree ? known.text : null;
}

/** Drops every remembered text (a site loaded in place of another). */
export function forgetTreeTexts(): void {
  texts.clear();
}

/** The elements of a tree's text made between two looks at the clock: well under a millisecond's work. */
const ELEMENTS_PER_PART = 100;

/** How long the making of a tree's text may hold one of the window's turns. */
export const TEXT_TURN_MS = 8;

export function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** A pause taken only once the window's turn has run longer than `TEXT_TURN_MS`: at the first look too, unless
 * `pauseFirst` is false (the turn then starts at the first look). */
export function turnsOf(pause: () => Promise<void>, pauseFirst = true): () => Promise<void> {
  let turn: number | null = pauseFirst ? Number.NEGATIVE_INFINITY : null;
  return async () => {
    const now = performance.now();
    if (turn === null) turn = now;
    if (now - turn <= TEXT_TURN_MS) return;
    await pause();
    turn = performance.now();
  };
}

/** The text of a page's tree record: the one the window holds where the tree was loaded or saved, else made a
 * part at a time (a large tree's text takes tens of milliseconds on a busy machine); null once `stopped`. */
export async function treeTextInTurns(
  pageId: string,
  tree: ElementTree,
  yieldWhenDue: () => Promise<void>,
  stopped: () => boolean,
): Promise<string | null> {
  const known = knownTreeText(pageId, tree);
  if (known !== null) return known;
  const parts: string[] = [];
  for (const part of treeRecordTextParts(tree, ELEMENTS_PER_PART)) {
    parts.push(part);
    await yieldWhenDue();
    if (stopped()) return null;
  }
  const text = parts.join('');
  rememberTreeText(pageId, tree, text);
  return text;
}
