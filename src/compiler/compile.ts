// The compiler's one entry: a page's element tree and the site facts it is given become the artefacts of
// one page. Pure and deterministic: the same tree and options give the same bytes, no clock reaches the
// output, and every order is document order or code-point order. Nothing in a tree or a record stops a
// compile; each defect is a warning and the page is still emitted. The last few compiles are kept so the next
// one re-emits only what an edit changed (recompile.ts), and its answer is the answer of a compile from scratch.

import { deadLinkWarnings } from './deadLinks';
import { vendoredAssetsFor } from '../corpus/vendored';
import { isValidElementId, type ElementId } from '../ir/ids';
import { isPlainRecord } from '../ir/own';
import { PersistentMap } from '../ir/elementMap';
import { isElementTree } from '../ir/treeDoor';
import type { Element, ElementTree, ElementTreeRecord } from '../ir/types';
import { compareCodePoints } from '../ir/walk';
import { createEmitContext } from './context';
import { emitCssParts, sheetOf } from './css';
import { emitHtml, markupRecord } from './html';
import { emitJs } from './js';
import { collectNavigation, navCanBind, navPayloadFiles } from './navigation';
import { referencedSpritePlans, spriteBlockMarkup, usedFontFamilies, usedIconNames } from './pageAssets';
import { collectDataFiles, collectHeadLinks } from './pageData';
import { pageElements, rememberWalk } from './pageWalk';
import { structuralChanges } from './structuralChanges';
import {
  earlierCompile,
  keptCompile,
  keptCompiles,
  recompile,
  rememberCompile,
  takeRecompileChanges,
  type CompileChanges,
  type KeptCompile,
} from './recompile';

export type { CompileChanges } from './recompile';

const changesOfResults = new WeakMap<CompileResult, CompileChanges>();

/**
 * What changed since the earlier answer a result was compiled from (recompiled, or compiled from scratch with
 * elements put in, moved or removed), or null when that cannot be told (a token, another page, a change inside a
 * placed record).
 */
export function compileChanges(result: CompileResult): CompileChanges | null {
  return changesOfResults.get(result) ?? null;
}

/**
 * The latest change lists that wrote elements anew, by the markup before and after: a compile answered from a
 * compile another surface made of the same tree (one width, two frames) finds the list that surface's compile
 * was given.
 */
const recentElementChanges: { from: string; to: string; replaced: CompileChanges['replaced'] }[] = [];
const RECENT_ELEMENT_CHANGES = 8;

function noteChanges(answer: CompileResult, changes: CompileChanges): void {
  changesOfResults.set(answer, changes);
  if (changes.replaced.length === 0) return;
  recentElementChanges.unshift({ from: changes.from.html, to: answer.html, replaced: changes.replaced });
  recentElementChanges.length = Math.min(recentElementChanges.length, RECENT_ELEMENT_CHANGES);
}

/** The elements written anew from the page's markup `from` to `to`, when a recent compile told it. */
export function elementChangesBetween(from: string, to: string): CompileChanges['replaced'] | null {
  for (const each of recentElementChanges) if (each.to === to && each.from === from) return each.replaced;
  return null;
}
import { findSnippet } from './snippets';
import { planSnippetCss } from './snippetCss';
import { collectHandlers, phpRuntimeFiles } from './php';
import type { CompileOptions, CompileResult, CompilerWarning, DataFile } from './types';

function clock(options: CompileOptions): () => number {
  if (typeof options.now === 'function') return options.now;
  return typeof performance !== 'undefined' ? () => performance.now() : () => Date.now();
}

function dependencyNames(tree: ElementTree, context: ReturnType<typeof createEmitContext>): Set<string> {
  const names = new Set<string>();
  for (const element of pageElements(tree)) {
    if (element.type !== 'snippet') continue;
    const record = findSnippet(context, element);
    const dependencies: unknown = record?.dependencies;
    if (!Array.isArray(dependencies)) continue;
    for (const name of dependencies) if (typeof name === 'string') names.add(name);
  }
  return names;
}

/**
 * The tree as the passes read it. An in-memory tree came through the model's door, so every element is
 * stored under a well-formed id that it carries, with its props a record. A saved record handed in
 * directly keeps only such elements: an id becomes a class name and a selector, so a hand-edited file
 * cannot put markup or braces into either; a child naming a dropped element is warned about like any
 * missing child; props that are not a record are read as none, as the door reads them.
 */
function compilableTree(tree: ElementTree | ElementTreeRecord): ElementTree {
  if (isElementTree(tree)) return tree;
  const source: unknown = isPlainRecord(tree) ? tree.elements : null;
  let elements = PersistentMap.empty<Element>();
  if (isPlainRecord(source)) {
    for (const key of Object.keys(source)) {
      const element = source[key];
      if (!isValidElementId(key) || !isPlainRecord(element)) continue;
      const sound = element.id === key && isPlainRecord(element.props);
      elements = elements.set(
        key,
        (sound
          ? element
          : { ...element, id: key, props: isPlainRecord(element.props) ? element.props : {} }) as unknown as Element,
      );
    }
  }
  const root = isPlainRecord(tree) ? String(tree.root) : '';
  return { ...(isPlainRecord(tree) ? tree : {}), root: root as ElementId, elements, version: 1 };
}

/**
 * The artefacts of one page. An in-memory tree compiled with the options of a recent compile of the same page
 * is compiled again from what changed since (see recompile.ts); the bytes are those of a compile from scratch.
 */
export function compile(input: ElementTree | ElementTreeRecord, options: CompileOptions = {}): CompileResult {
  const now = clock(options);
  const started = now();
  if (isElementTree(input)) {
    const ahead = keptCompiles();
    const again = recompile(input, options);
    let changes = takeRecompileChanges();
    if (again !== null) {
      // Answered from an older kept compile (an undo back past elements put in or removed, whose compile did not
      // answer): the change list is told from the latest compile of the page, which is what the page shows. Only
      // the answering compile changed in the recompile, so the ones ahead of it still hold their answers.
      const answering = keptCompiles()[0];
      const at = ahead.indexOf(answering);
      const latest = at > 0 ? earlierCompile(input, options, ahead.slice(0, at)) : null;
      if (changes !== null && latest !== null && !sameText(changes.from, latest.result))
        changes = structuralChangesSince(latest, answering);
      const answer = { ...withDeadLinks(again, options), durationMs: now() - started };
      if (changes !== null) noteChanges(answer, changes);
      return answer;
    }
  }
  const { result, kept } = compileFromScratch(compilableTree(input), options);
  let changes: CompileChanges | null = null;
  // A saved record becomes a new map on every compile: nothing later could be compared with it.
  if (kept !== null && isElementTree(input)) {
    changes = structuralChangesSince(earlierCompile(input, options), kept);
    rememberCompile(kept);
  }
  const answer = { ...withDeadLinks(result, options), durationMs: now() - started };
  if (changes !== null) noteChanges(answer, changes);
  return answer;
}

/** What a compile from scratch changed since the kept compile of the same page it follows, when it can tell. */
function structuralChangesSince(earlier: KeptCompile | null, now: KeptCompile): CompileChanges | null {
  if (earlier === null) return null;
  const found = structuralChanges(earlier, now);
  if (found === null) return null;
  const { html, css, js } = earlier.result;
  return { from: { html, css, js }, replaced: found.rewritten, rules: found.rules };
}

function sameText(left: { html: string; css: string; js: string }, right: { html: string; css: string; js: string }) {
  return left.html === right.html && left.css === right.css && left.js === right.js;
}

/** The page's links checked on the finished markup, after any reuse, so a kept compile never holds them. */
function withDeadLinks<T extends { html: string; warnings: CompilerWarning[] }>(result: T, options: CompileOptions): T {
  const dead = deadLinkWarnings(result.html, options);
  return dead.length === 0 ? result : { ...result, warnings: [...result.warnings, ...dead] };
}

function compileFromScratch(
  tree: ElementTree,
  options: CompileOptions,
): { result: Omit<CompileResult, 'durationMs'>; kept: KeptCompile | null } {
  rememberWalk(tree);
  const context = createEmitContext(tree, options);

  // The plan comes first: the markup stamps the instance classes the scoped blocks are prefixed with.
  context.snippetCss = planSnippetCss(tree, context);

  const sprite = spriteBlockMarkup(referencedSpritePlans(tree, options.siteAssets?.spriteSymbols));
  const record = markupRecord();
  const markup = emitHtml(tree, context, record);
  const html = sprite === '' ? markup : `${sprite}\n${markup}`;
  const cssParts = emitCssParts(tree, context);
  const css = sheetOf(cssParts);
  const js = emitJs(tree, context);

  const records = collectDataFiles(tree, options.snippets);
  const payloads: DataFile[] = navCanBind(options.pages)
    ? navPayloadFiles(collectNavigation(tree, options.snippets), options.pages)
    : [];
  const dataFiles = [...records, ...payloads].sort((left, right) => compareCodePoints(left.fileName, right.fileName));
  const headLinks = collectHeadLinks(tree, options.snippets, context.rootPrefix);
  const vendorAssets = vendoredAssetsFor(dependencyNames(tree, context));
  const usedAssets = {
    fonts: usedFontFamilies(tree, Array.isArray(options.theme?.tokens) ? options.theme.tokens : []),
    icons: usedIconNames(tree),
  };
  // The runtime ships with the page that places a handler: its form posts there and asks it for a stamp.
  const handlers = collectHandlers(tree, options.snippets ?? {});
  const phpFiles = phpRuntimeFiles(
    { backend: { driver: options.backendDriver === 'mysql' ? 'mysql' : 'sqlite' } },
    handlers,
  );
  const result = {
    html,
    css,
    js,
    dataFiles,
    headLinks,
    vendorAssets,
    usedAssets,
    phpFiles,
    warnings: context.warnings,
  };
  return {
    result,
    kept: keptCompile(tree, options, context, { sprite, record, css: cssParts, walk: pageElements(tree) }, result),
  };
}
