// The documents of the frames that show the page at other widths than the edited one (the device views, the
// responsive view): the page compiled honestly for each width, the mobile page at a mobile width, with the
// bridge agent spliced in so the frame can be asked how it overflows. Also the two hooks those surfaces
// share: the tree as it stood once edits paused, and a measured box.

import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

import { compile, compileChanges, elementChangesBetween } from '../../compiler/compile';
import { buildDocumentHtml, indentBlock } from '../../compiler/document';
import { designWidthFor, scaleFactor } from '../../compiler/layout';
import { assembledScript, navPagesOf } from '../../compiler/previewPipeline';
import type { SiteAssetsOption } from '../../compiler/types';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { isMobileWidth } from '../../ir/mobile';
import type { ElementTree, Site } from '../../ir/types';
import { previewStorageSnapshot } from '../../services/canvas/previewStorage';
import { withAgent } from '../../services/canvas/documentSplice';
import { movedEnough, STRIP_COMPILE_DELAY_MS } from '../../services/canvas/deviceStripModel';

export interface WidthCompileInput {
  tree: ElementTree;
  site: Site;
  snippets: SnippetRegistry;
  activePageId: string;
  widthPx: number;
  title: string;
  siteAssets?: SiteAssetsOption;
}

let compiles = 0;

/** How many width documents this run has compiled (read by the benchmark through the performance marks too). */
export function widthCompileCount(): number {
  return compiles;
}

/** A width document as last built, and the parts it was built from. */
interface BuiltDocument {
  text: string;
  html: string;
  js: string;
  heads: string;
  seed: string;
  /**
   * The text in three: up to just after the head's `<style>`, the sheet, and from its `</style>` on. A new
   * sheet goes between the two others as they are, without cutting them again out of a text that was itself
   * put together (which would copy the whole of it on every edit).
   */
  head: string;
  sheet: string;
  tail: string;
}

/** The documents built last, by width key and title (the strip's views and the responsive view). */
const built = new Map<string, BuiltDocument>();
const BUILT_KEPT = 6;

/** The latest documents that differ from the one before them only in the head's sheet, with both sheets. */
const sheetChanges: Array<{ from: string; to: string; before: string; after: string }> = [];
const SHEET_CHANGES_KEPT = 6;

/**
 * What turns a width document into the next when the compile knew which elements it wrote anew (a text, an
 * attribute, an element put in, moved or removed): those elements' new markup, the page's script (unchanged
 * between the two) and both sheets when rules changed too.
 */
export interface WidthPatch {
  replaced: { id: string; html: string; keep?: string[]; moved?: string[] }[];
  pageScript: string;
  sheets: { before: string; after: string } | null;
}

/** The latest documents built from the one before them with a change list, with it. */
const patchChanges: Array<{ from: string; to: string; patch: WidthPatch }> = [];

/** The change list that turns the width document `from` into `to`, when the compile told it. */
export function knownPatch(from: string, to: string): WidthPatch | null {
  for (const each of patchChanges) if (each.to === to && each.from === from) return each.patch;
  return null;
}

const STYLE_OPEN = '<style>';
const STYLE_CLOSE = '</style>';

/** The text of the head's sheet as the document builder writes it between `<style>` and `</style>`. */
function builtSheetText(css: string): string {
  const alone = buildDocumentHtml({ html: '', css, js: '', headLinks: [], vendorAssets: [] });
  const from = alone.indexOf(STYLE_OPEN) + STYLE_OPEN.length;
  return alone.slice(from, alone.indexOf(STYLE_CLOSE, from));
}

/** How the builder frames the sheet: each line indented, between a line break and the indented closing tag. */
const SHEET_INDENT = '  ';
const framedSheet = (css: string) => `\n${indentBlock(css, SHEET_INDENT)}\n${SHEET_INDENT}`;
/** Whether the builder still frames a sheet that way (checked once on sheets of each shape). */
let framingHolds: boolean | null = null;

/**
 * The sheet's text as the builder writes it, without building a document around it: that copied the whole
 * sheet once more on every style edit.
 */
function sheetText(css: string): string {
  framingHolds ??= ['a{}', '.a {\n  b: c;\n}\n\n@media (x) {\n  .d { e: f; }\n}\n', '\n\nx'].every(
    (probe) => framedSheet(probe) === builtSheetText(probe),
  );
  return framingHolds ? framedSheet(css) : builtSheetText(css);
}

/**
 * The two sheets when `to` was built from `from` by replacing the head's sheet alone (what `restyledSheets`
 * would find in them, without reading either document), or null when that is not known.
 */
export function knownSheetChange(from: string, to: string): { before: string; after: string } | null {
  for (const { from: was, to: is, before, after } of sheetChanges)
    if (is === to && was === from) return { before, after };
  return null;
}

/**
 * The page at the width as the frame shows it. The site's tokens without its named themes; the site's own
 * script runs after the compiled one, as on the canvas, so a script that lays the page out is seen here too.
 * A compile that changed only the stylesheet since the last document of this width and title (a style edit)
 * takes that document with the new sheet spliced in: the same text, without building and scanning it again.
 */
export function compileWidthDocument(input: WidthCompileInput): string {
  compiles += 1;
  globalThis.performance?.mark?.('marlix:width-compile');
  const { tree, site, snippets, widthPx } = input;
  const result = compile(tree, {
    snippets,
    theme: { tokens: site.tokens },
    viewportWidthPx: widthPx,
    pages: navPagesOf(site),
    currentPageId: input.activePageId,
    mobileCompile: isMobileWidth(widthPx),
    siteAssets: input.siteAssets ?? {},
  });
  const js = assembledScript(result.js, site.script);
  const heads = JSON.stringify([result.headLinks, result.vendorAssets, input.title]);
  const seed = JSON.stringify(previewStorageSnapshot());
  const key = `${widthCompileKey(widthPx)}\n${input.title}`;
  const was = built.get(key);
  built.delete(key);
  let next: BuiltDocument;
  // A "<" in the sheet could end the style element or open a tag the media rewrite reads: built whole then.
  if (
    was !== undefined &&
    was.html === result.html &&
    was.js === js &&
    was.heads === heads &&
    was.seed === seed &&
    !result.css.includes('<')
  ) {
    const sheet = sheetText(result.css);
    if (sheet === was.sheet) {
      next = was;
    } else {
      const text = was.head + sheet + was.tail;
      next = { ...was, text, sheet };
      sheetChanges.unshift({ from: was.text, to: text, before: was.sheet, after: sheet });
      sheetChanges.length = Math.min(sheetChanges.length, SHEET_CHANGES_KEPT);
    }
  } else {
    const text = withAgent(buildDocumentHtml({ ...result, js }, { title: input.title }));
    const open = text.indexOf(STYLE_OPEN);
    const sheetFrom = open < 0 ? -1 : open + STYLE_OPEN.length;
    const sheetTo = open < 0 ? -1 : text.indexOf(STYLE_CLOSE, sheetFrom);
    // Only a document whose head's sheet was found can take a new one.
    if (sheetFrom < 0 || sheetTo < 0) return text;
    const [head, sheet, tail] = [text.slice(0, sheetFrom), text.slice(sheetFrom, sheetTo), text.slice(sheetTo)];
    next = { text, html: result.html, js, heads, seed, head, sheet, tail };
    const patch = was === undefined ? null : widthPatch(was, next, result, site.script);
    if (was !== undefined && patch !== null) {
      patchChanges.unshift({ from: was.text, to: text, patch });
      patchChanges.length = Math.min(patchChanges.length, SHEET_CHANGES_KEPT);
    }
  }
  built.set(key, next);
  while (built.size > BUILT_KEPT) built.delete(built.keys().next().value as string);
  return next.text;
}

/**
 * The change list from the document `was` to `next`, when the compile's list follows the very compile `was` was
 * built from and nothing else of the document changed (the head, the script, the storage it is seeded with).
 */
function widthPatch(
  was: BuiltDocument,
  next: BuiltDocument,
  result: ReturnType<typeof compile>,
  siteScript: string | undefined,
): WidthPatch | null {
  if (was.js !== next.js || was.heads !== next.heads || was.seed !== next.seed) return null;
  const changes = compileChanges(result);
  let replaced: WidthPatch['replaced'] | null = null;
  if (changes !== null && changes.replaced.length > 0 && was.html === changes.from.html) {
    if (assembledScript(changes.from.js, siteScript) !== was.js || changes.from.css.includes('<')) return null;
    if (sheetText(changes.from.css) !== was.sheet) return null;
    replaced = changes.replaced;
  } else {
    // Answered from the compile another surface made of this tree (the canvas, at the same width): the list that
    // compile was given, where it follows this document's markup. The sheets are this document's own.
    replaced = elementChangesBetween(was.html, result.html);
  }
  if (replaced === null) return null;
  if (
    next.head !== was.head ||
    next.tail.slice(0, next.tail.indexOf('<body')) !== was.tail.slice(0, was.tail.indexOf('<body'))
  )
    return null;
  return {
    replaced,
    pageScript: next.js,
    sheets: next.sheet === was.sheet ? null : { before: was.sheet, after: next.sheet },
  };
}

/**
 * The page's script of the width document `text` as last built, for a view to take the canvas's change list with:
 * null when the document is no longer held, or the preview's storage moved since it was seeded (a new document
 * would be seeded otherwise).
 */
export function heldWidthScript(text: string): string | null {
  for (const each of built.values())
    if (each.text === text) return each.seed === JSON.stringify(previewStorageSnapshot()) ? each.js : null;
  return null;
}

/**
 * What of the width a compile reads: whether it is the mobile compile, and the scale of anchored elements at
 * narrow viewports. Two widths with the same key compile to the same document.
 */
export function widthCompileKey(widthPx: number): string {
  return `${isMobileWidth(widthPx) ? 'mobile' : 'page'}:${scaleFactor(designWidthFor({ viewportWidthPx: widthPx }))}`;
}

const sharedDocuments = new WeakMap<object, { siteAssets: SiteAssetsOption | undefined; texts: Map<string, string> }>();

/**
 * The width document for frames fed the same settled inputs: compiled once per width key, so a tablet and a
 * phone view (both the mobile compile, neither scaled) share one compile instead of making two alike.
 */
export function sharedWidthDocument(inputs: object, input: WidthCompileInput): string {
  let held = sharedDocuments.get(inputs);
  if (held === undefined || held.siteAssets !== input.siteAssets) {
    held = { siteAssets: input.siteAssets, texts: new Map() };
    sharedDocuments.set(inputs, held);
  }
  const key = `${widthCompileKey(input.widthPx)}\n${input.title}`;
  let text = held.texts.get(key);
  if (text === undefined) {
    text = compileWidthDocument(input);
    held.texts.set(key, text);
  }
  return text;
}

/**
 * The value as it stood once no change came for the delay; each change restarts the wait. With `leading`, a
 * change after a quiet spell of at least the delay is taken at once instead, once the window has painted it
 * (a single edit reaches the frames without waiting; a burst is still taken once more when it ends), or once
 * it has painted `paintsFirst(value, painted)` times, asked again after each paint.
 */
export function useSettled<T>(
  value: T,
  delayMs: number = STRIP_COMPILE_DELAY_MS,
  leading = false,
  paintsFirst?: (value: T, painted: number) => number,
): T {
  const [settled, setSettled] = useState(value);
  const lastChange = useRef(Number.NEGATIVE_INFINITY);
  useEffect(() => {
    if (Object.is(value, settled)) return undefined;
    const now = performance.now();
    const quiet = now - lastChange.current >= delayMs;
    lastChange.current = now;
    if (leading && quiet) {
      let timer: ReturnType<typeof setTimeout> | undefined;
      let paints = 0;
      const needed = () => paintsFirst?.(value, paints) ?? 1;
      needed();
      // After the next paint, so the canvas shows the edit before the frames compile it; drawn in that very
      // task, since a render left to the scheduler can queue behind other work and one more paint.
      let frame = 0;
      const painted = () => {
        paints += 1;
        if (paints < needed()) {
          frame = requestAnimationFrame(painted);
          return;
        }
        timer = setTimeout(() => flushSync(() => setSettled(value)), 0);
      };
      frame = requestAnimationFrame(painted);
      return () => {
        cancelAnimationFrame(frame);
        if (timer !== undefined) clearTimeout(timer);
      };
    }
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
    // The count is read once per change, when the change is.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value, settled, delayMs, leading]);
  return settled;
}

function navKey(site: Site): string {
  return JSON.stringify(navPagesOf(site));
}

/**
 * The site record as the width compile reads it: the same object until a part the compile uses changes (the
 * tokens, the script, the page list's names and addresses, the fonts, assets and sprite), so a plan or a page
 * stamp alone compiles nothing again.
 */
export function useCompileSite(site: Site): Site {
  const held = useRef(site);
  const was = held.current;
  if (
    was !== site &&
    (was.tokens !== site.tokens ||
      was.script !== site.script ||
      was.fonts !== site.fonts ||
      was.assets !== site.assets ||
      was.sprite !== site.sprite ||
      navKey(was) !== navKey(site))
  ) {
    held.current = site;
  }
  return held.current;
}

/** The tree the width frames compile: the one that has stood still for the settle delay. */
export function useSettledTree(tree: ElementTree): ElementTree {
  return useSettled(tree);
}

export interface MeasuredBox {
  width: number;
  height: number;
}

/** The element's content box in whole pixels, or null before the first measurement; jitter under 2 px is ignored. */
export function useMeasuredBox(ref: RefObject<HTMLElement | null>): MeasuredBox | null {
  const [box, setBox] = useState<MeasuredBox | null>(null);
  const last = useRef<MeasuredBox | null>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return undefined;
    const measure = () => {
      const style = getComputedStyle(element);
      const padX = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
      const padY = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
      const next = { width: Math.round(element.clientWidth - padX), height: Math.round(element.clientHeight - padY) };
      if (next.width <= 0 && next.height <= 0) return;
      if (!movedEnough(last.current, next)) return;
      last.current = next;
      setBox(next);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return box;
}
