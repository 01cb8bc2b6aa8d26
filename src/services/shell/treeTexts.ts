// The saved text of each page's tree where the window already holds it: the text the page was loaded from, the
// text its last save wrote, or the text an export made of it. Making a large tree's text again costs the window
// tens of milliseconds and a burst of garbage whose collection holds its frames; the export hands the plan
// workers the known text instead. One text per page, answered only for the very tree it was remembered with:
// an edit makes a new tree, and the page's next remembered text replaces the old one.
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
