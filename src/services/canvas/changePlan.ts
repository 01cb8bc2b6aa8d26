// How a shown preview follows a new compile: the compiler's change list says what changed since the document the
// frame shows, and a change the frame can take in place (a sheet, or elements replaced by their new markup) is
// sent to it; anything a new document could tell apart from the shown one after such a change is loaded whole,
// with the reason logged (see previewFallbacks.ts).
//
// In place only where nothing tied to a new document would differ: the change list follows the very document
// the frame shows; the head and the page's script are unchanged; the preview's storage holds what a new
// document would be seeded with; and no replaced element is one the page's scripts could have read as the page
// loaded (the frame checks that against the live page, from the selectors the scripts look elements up by).

import { indentBlock } from '../../compiler/document';
import { recentPreviewPage, sameDocument, type CompiledPage, type PageChanges } from '../../compiler/previewPipeline';
import { restyledSheets } from './documentSplice';
import { sheetOverride, type SheetOverride } from './sheetOverride';
import { scriptReach } from './scriptReach';

export type FramePlan =
  | { kind: 'restyle'; before: string; css: string; append: SheetOverride | null }
  | {
      kind: 'patch';
      replaced: { id: string; html: string; keep?: string[]; moved?: string[] }[];
      readers: string[];
      touched: string[];
      sheet: { before: string; css: string; append: SheetOverride | null } | null;
    }
  | { kind: 'whole'; reason: string };

/** Markup the page would load or run when parsed into it: such an element is never put in in place. */
const LOADS_OR_RUNS =
  /<(?:script|style|link|meta|base|title|iframe|frame|frameset|object|embed|video|audio|template|noscript)\b/i;

const STAND_IN = /<([A-Za-z][A-Za-z0-9-]*) data-el-id="([^"]*)"><\/\1>/g;

/**
 * The markup without the empty elements that stand for kept ones (a kept video is already on the page). One
 * pass over the markup: a search per kept id read a section of thousands of children thousands of times.
 */
function withoutStandIns(html: string, keep: readonly string[]): string {
  if (keep.length === 0) return html;
  const kept = new Set(keep);
  return html.replace(STAND_IN, (whole: string, _tag: string, id: string) => (kept.has(id) ? '' : whole));
}

/** The text of the head's first plain sheet. */
export function headSheet(documentText: string): string | null {
  const open = '<style>';
  const start = documentText.indexOf(open);
  const head = documentText.indexOf('</head>');
  if (start < 0 || head < 0 || start > head) return null;
  const end = documentText.indexOf('</style>', start);
  return end < 0 ? null : documentText.slice(start + open.length, end);
}

const INDENT = '  ';

/**
 * What to append to the sheet the frame shows for it to show `next`'s, worked out on the two compiles' own
 * sheets (a restyle reads no document), written as the document lays its sheet out.
 */
function appendedRules(shown: CompiledPage, next: CompiledPage): SheetOverride | null {
  const override = sheetOverride(shown.result.css, next.result.css);
  if (override === null) return null;
  return { own: indentBlock(override.own, INDENT), ids: override.ids, later: indentBlock(override.later, INDENT) };
}

/**
 * The sheet the frame shows and the one it is to show, and what to append instead where that will do. The two
 * sheets are made only when read: a restyle the frame takes as appended rules sends neither (the frame asks for
 * the new one only when it folds the rules in, once the editing pauses).
 */
function sheetChange(
  shown: CompiledPage,
  next: CompiledPage,
): { before: string; css: string; append: SheetOverride | null } {
  return {
    get before() {
      return shown.sheetText;
    },
    get css() {
      return next.sheetText;
    },
    append: appendedRules(shown, next),
  };
}

export interface FrameState {
  /** The compile the frame shows. */
  shown: CompiledPage;
  /** Whether the preview's storage changed since the shown document was seeded, other than by its own writes. */
  storageChanged: boolean;
}

/** How many compiles the frame never showed a change list is followed back through. */
const MOST_SKIPPED = 6;

/**
 * The change list from the document the frame shows to `next`: its own, or, when compiles the frame never took
 * came in between (a render given up for newer input still compiled), theirs and its joined in order. Undefined
 * when the lists do not lead back to the shown document.
 */
export function changesSinceShown(shown: CompiledPage, next: CompiledPage): PageChanges | undefined {
  const lists: PageChanges[] = [];
  let at: CompiledPage | undefined = next;
  while (at?.changes !== undefined && lists.length <= MOST_SKIPPED) {
    lists.unshift(at.changes);
    if (at.changes.from === shown.serial) return lists.length === 1 ? lists[0] : joined(lists);
    at = recentPreviewPage(at.changes.from);
    // A compile the frame never took that gave the very document it shows leads back to it as well.
    if (at !== undefined && sameDocument(at, shown)) return lists.length === 1 ? lists[0] : joined(lists);
  }
  return undefined;
}

/**
 * Lists that follow one another as one list from the first one's document. Elements put in, moved or removed are
 * followed one list at a time only (their kept nodes name the document before each). An element replaced again
 * later is replaced once, by its latest markup. The frame finds every element before it replaces any, and skips
 * one inside an element it replaced already: an element made anew later than one holding it cannot be joined.
 */
function joined(lists: readonly PageChanges[]): PageChanges | undefined {
  const all = lists.flatMap((each) => each.replaced);
  if (all.some((each) => each.keep !== undefined || each.moved !== undefined)) return undefined;
  const last = new Map(all.map((each, at) => [each.id, at]));
  const replaced = all.filter((each, at) => last.get(each.id) === at);
  for (let outer = 0; outer < replaced.length; outer += 1)
    for (let inner = outer + 1; inner < replaced.length; inner += 1)
      if (replaced[outer].html.includes(`data-el-id="${replaced[inner].id}"`)) return undefined;
  const rules = [...new Set(lists.flatMap((each) => each.rules))];
  const newest = lists[lists.length - 1];
  return {
    from: lists[0].from,
    replaced,
    rules,
    headChanged: lists.some((each) => each.headChanged),
    scriptChanged: lists.some((each) => each.scriptChanged),
    pageScript: newest.pageScript,
  };
}

/** What the shown frame does to follow `next`; `null` when it already shows it (or the very same document). */
export function framePlan(frame: FrameState, next: CompiledPage): FramePlan | null {
  if (sameDocument(frame.shown, next)) return null;
  const changes = changesSinceShown(frame.shown, next);
  if (changes === undefined) {
    // A compile from scratch, or one whose list follows another document (an undo back to an earlier compile),
    // may give the very document shown, or differ from it in its sheet alone (a font family, a token): found by
    // comparing the two documents, which are built for it.
    if (frame.shown.documentHtml === next.documentHtml) return null;
    const sheets = restyledSheets(frame.shown.documentHtml, next.documentHtml);
    if (sheets !== null)
      return {
        kind: 'restyle',
        before: sheets.before,
        css: sheets.after,
        append: sheetOverride(sheets.before, sheets.after),
      };
    return {
      kind: 'whole',
      reason:
        next.changes === undefined
          ? 'the compile could not tell what changed (a setting of the whole page, or an element in a placed record)'
          : 'the change list follows another document than the one shown',
    };
  }
  if (changes.headChanged) return { kind: 'whole', reason: "the page's head changed" };
  if (changes.scriptChanged) return { kind: 'whole', reason: "the page's script changed" };
  const sheet = changes.rules.length > 0 ? sheetChange(frame.shown, next) : null;
  if (changes.replaced.length === 0) {
    // Nothing written anew, with the same head and script: the very document shown.
    if (sheet === null) return null;
    // Not spread: that would read the sheets.
    return {
      kind: 'restyle',
      append: sheet.append,
      get before() {
        return sheet.before;
      },
      get css() {
        return sheet.css;
      },
    };
  }
  if (frame.storageChanged)
    return {
      kind: 'whole',
      reason: "the preview's storage changed since the page loaded, and a new document is seeded with it",
    };
  const readers = replacedReaders(changes.replaced, changes.pageScript);
  if ('reason' in readers) return { kind: 'whole', reason: readers.reason };
  return { kind: 'patch', replaced: changes.replaced, ...readers, sheet };
}

/**
 * What the frame checks elements made anew against (see `PatchRequest`), or why they cannot be made anew in the
 * shown page at all: a script that could read any element, or markup the page would load or run.
 */
export function replacedReaders(
  replaced: PageChanges['replaced'],
  pageScript: string,
): { readers: string[]; touched: string[] } | { reason: string } {
  const reach = scriptReach(pageScript);
  if (reach.all) return { reason: reach.reason };
  for (const { id, html, keep } of replaced)
    if (LOADS_OR_RUNS.test(withoutStandIns(html, keep ?? [])))
      return { reason: `element ${id} holds markup the page would load or run` };
  return { readers: reach.selectors, touched: reach.touched };
}
