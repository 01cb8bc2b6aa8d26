// The preview compile of the edited page: the one place the canvas, the code pane and the export panel get
// their compiled page from, at the width of the viewport being edited. Pure: the component hook gathers the
// inputs from the project store.

import type { SnippetRegistry } from '../corpus/snippetRecord';
import { isMobileWidth } from '../ir/mobile';
import type { ElementTree, Site } from '../ir/types';
import { compile, compileChanges } from './compile';
import { buildDocumentHtml, indentBlock } from './document';
import type { CompileResult, NavPage, SiteAssetsOption, ThemeOption } from './types';

export const PAGE_TITLE = 'Untitled page';

export interface CompiledPage {
  result: CompileResult;
  /** This compile's own number: what a change list names the document it follows by. */
  readonly serial: number;
  /**
   * The complete preview document, built when first read: an edit the shown frame takes from the change list
   * never needs it, and on a large page it is a megabyte of text to build and read.
   */
  readonly documentHtml: string;
  /** The head's sheet as the document holds it (between its style tags), made when first read. */
  readonly sheetText: string;
  /** What turns an earlier preview document into this one, when the compile knew (see `PageChanges`). */
  changes?: PageChanges;
}

/**
 * The change list from an earlier preview document (`from`) to this one: the elements whose own markup was
 * written anew, with that markup; the elements whose rules were; and whether anything of the document besides
 * the sheet and the elements changed (the head: title, links, theme; the page's script). Where elements were
 * put in, moved or removed, each element made anew names the elements in it whose shown node stays (`keep`,
 * moved to their new place) and which of those changed place (`moved`); a removed element is one not kept.
 */
export interface PageChanges {
  /** The `serial` of the compile whose document this list follows. */
  from: number;
  replaced: { id: string; html: string; keep?: string[]; moved?: string[] }[];
  rules: string[];
  headChanged: boolean;
  scriptChanged: boolean;
  /** The page's script as the document runs it (the compiled script and the site's). */
  pageScript: string;
}

/**
 * The last few preview documents (the page, its mobile view, one more, and compiles a shown frame skipped when a
 * render was given up for newer input), so a recompile's answer can be told which document it follows, and a
 * frame can follow the lists back to the document it shows.
 */
const RECENT_PAGES = 8;
let recentPages: CompiledPage[] = [];

/** The recent preview compile numbered `serial`, if it is still kept. */
export function recentPreviewPage(serial: number): CompiledPage | undefined {
  return recentPages.find((each) => each.serial === serial);
}

const INDENT = '  ';

/** What a preview document is built from besides the compile's artefacts. */
interface DocumentFacts {
  title: string;
  themeId: string | undefined;
  pageScript: string;
}

/** Everything the document holds before its sheet, as one text: two documents with equal keys have equal heads. */
function headKeyOf(result: CompileResult, facts: DocumentFacts): string {
  return JSON.stringify([facts.title, facts.themeId ?? null, result.headLinks, result.vendorAssets]);
}

let serials = 0;

/** A compile's page, its document and sheet texts made only when read. */
class PreviewPage implements CompiledPage {
  readonly serial = (serials += 1);
  changes?: PageChanges;
  private text: string | null = null;
  private sheet: string | null = null;

  constructor(
    readonly result: CompileResult,
    readonly facts: DocumentFacts,
    readonly headKey: string,
  ) {}

  get documentHtml(): string {
    this.text ??= buildDocumentHtml(
      { ...this.result, js: this.facts.pageScript },
      { title: this.facts.title, ...(this.facts.themeId !== undefined ? { dataTheme: this.facts.themeId } : {}) },
    );
    return this.text;
  }

  get sheetText(): string {
    // As the document builder lays the sheet out: its own lines between the tag lines, each indented.
    this.sheet ??= `\n${indentBlock(this.result.css, INDENT)}\n${INDENT}`;
    return this.sheet;
  }
}

/**
 * Whether two compiles give the very same document, told from what it is built from without building it (the
 * texts are mostly the very same strings, compared by reference).
 */
export function sameDocument(left: CompiledPage, right: CompiledPage): boolean {
  if (left === right) return true;
  if (!(left instanceof PreviewPage) || !(right instanceof PreviewPage)) return false;
  return (
    left.headKey === right.headKey &&
    left.facts.pageScript === right.facts.pageScript &&
    left.result.html === right.result.html &&
    left.result.css === right.result.css
  );
}

function changesFrom(page: PreviewPage): PageChanges | undefined {
  const changes = compileChanges(page.result);
  if (changes === null) return undefined;
  const { from } = changes;
  // The artefacts the list follows are the very texts an earlier answer holds: compared by reference first.
  const earlier = recentPages.find(
    (each) => each.result.html === from.html && each.result.css === from.css && each.result.js === from.js,
  );
  if (!(earlier instanceof PreviewPage)) return undefined;
  return {
    from: earlier.serial,
    replaced: changes.replaced,
    rules: changes.rules,
    headChanged: earlier.headKey !== page.headKey,
    scriptChanged: earlier.facts.pageScript !== page.facts.pageScript,
    pageScript: page.facts.pageScript,
  };
}

export interface PreviewCompileInput {
  tree: ElementTree;
  site: Site;
  snippets: SnippetRegistry;
  activePageId: string;
  widthPx: number;
  siteAssets?: SiteAssetsOption;
  /** The clock the compile's duration is measured with. */
  now?: () => number;
}

/** The compiled script and the site script as one: either alone when the other is blank. */
export function assembledScript(compiledScript: string, siteScript: string | undefined): string {
  const site = siteScript ?? '';
  if (compiledScript.trim() === '') return site;
  if (site.trim() === '') return compiledScript;
  return `${compiledScript}\n${site}`;
}

function defaultThemeIdOf(site: Site): string | undefined {
  const themes = site.themes ?? [];
  if (themes.length === 0) return undefined;
  return site.defaultThemeId ?? themes[0].id;
}

export function previewTheme(site: Site): ThemeOption {
  const themes = site.themes ?? [];
  if (themes.length === 0) return { tokens: site.tokens };
  return { tokens: site.tokens, themes, defaultThemeId: defaultThemeIdOf(site) };
}

export function navPagesOf(site: Site): NavPage[] {
  return site.pages.map((page) => {
    const nav: NavPage = { id: page.id, fileName: page.fileName, name: page.name };
    if (page.route !== undefined) nav.route = page.route;
    return nav;
  });
}

export function compilePreviewPage(input: PreviewCompileInput): CompiledPage {
  const { tree, site, snippets, activePageId, widthPx } = input;
  const contactEmail = site.delivery?.contactEmail;
  const result = compile(tree, {
    snippets,
    theme: previewTheme(site),
    viewportWidthPx: widthPx,
    pages: navPagesOf(site),
    currentPageId: activePageId,
    mobileCompile: isMobileWidth(widthPx),
    siteAssets: input.siteAssets ?? {},
    ...(input.now !== undefined ? { now: input.now } : {}),
    ...(contactEmail !== undefined && contactEmail !== '' ? { contactEmail } : {}),
  });
  const page = site.pages.find((p) => p.id === activePageId);
  const facts: DocumentFacts = {
    title: page?.name ?? PAGE_TITLE,
    themeId: defaultThemeIdOf(site),
    pageScript: assembledScript(result.js, site.script),
  };
  const compiled = new PreviewPage(result, facts, headKeyOf(result, facts));
  const changes = changesFrom(compiled);
  if (changes !== undefined) compiled.changes = changes;
  recentPages = [compiled, ...recentPages].slice(0, RECENT_PAGES);
  return compiled;
}
