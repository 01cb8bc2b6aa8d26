// Opening the project at start: the site record and every page's tree into the project store, then the
// snippet records the pages place. Every problem becomes one sentence of the report; only a site record
// that cannot be read makes the load fail. A page that cannot be read loads as an invented tree that
// autosave never writes over its file until the user edits it.

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { hasApplicationShell } from '../../ipc/backend';
import { loadSnippet } from '../../ipc/libraryCommands';
import { failureText } from '../../ipc/errors';
import { setOwn } from '../../ir/own';
import { migrateTreeIds } from '../../ir/migrate';
import { readTree, treeHoldsRecord } from '../../ir/treeDoor';
import type { ElementTree, Site } from '../../ir/types';
import { walkTree } from '../../ir/walk';
import { forgetTreeTexts, rememberTreeText } from './treeTexts';
import { projectStore, SITE_PROJECT_NAME, type ProjectStore } from '../../store/projectStore';
import { DIRECT_SITE_READS, readSiteRecord, type SiteReads } from './siteReads';
import { storedRecordProblems, type FileNameRepair } from '../siteRecordRepair';
import type { SnippetMap } from '../../store/types';

export { readSiteRecord, SITE_PROJECT_NAME };

export interface LoadReport {
  /** True when a site record was read and the store now holds it. */
  loaded: boolean;
  /** One sentence per record or page that could not be read as it stands. */
  issues: string[];
  /** File names of the stored record that the host would refuse, each with the rename that mends it. */
  repairs?: FileNameRepair[];
}

export interface LoadOptions {
  store?: ProjectStore;
  /** The time sent with `ensure_site`; the system clock by default. */
  now?: () => Date;
  /** Where the site record and the pages are read from; the host's commands by default. */
  reads?: SiteReads;
}

/** What the report says of a page whose element ids were renamed as it loaded. */
export function migrationNotice(pageId: string): string {
  return `The page ${pageId} held element ids of an older or unknown form, so they were renamed as it loaded; the file as it was is kept beside it in the project's pages folder as ${pageId}.json.before-migration.`;
}

/** What the report says of a page the site lists whose file is not in the pages folder. */
export function missingPageFile(page: { id: unknown; name?: unknown }): string {
  const name = typeof page.name === 'string' ? page.name : String(page.id);
  return `The page “${name}” has no file in the project's pages folder (${String(page.id)}.json), so it opened empty. If it held elements, restore them from its version history (File > Version history…); the next change to the page saves it again.`;
}

/** The snippet ids the trees place, each once, in page order and document order. */
export function placedSnippetIds(trees: readonly ElementTree[]): string[] {
  const ids: string[] = [];
  for (const tree of trees) {
    for (const element of walkTree(tree)) {
      if (element.type === 'snippet' && typeof element.snippetId === 'string' && !ids.includes(element.snippetId)) {
        ids.push(element.snippetId);
      }
    }
  }
  return ids;
}

async function readProject(
  projectId: string,
  store: ProjectStore,
  now: () => Date,
  reads: SiteReads,
): Promise<LoadReport> {
  let answer;
  try {
    answer = await reads.ensureSite(projectId, SITE_PROJECT_NAME, now().toISOString());
  } catch (error) {
    return { loaded: false, issues: [`The site record could not be read: ${failureText(error)}`] };
  }
  // No shell, or a project with neither a site record nor a legacy tree: the store keeps its site.
  if (answer === null || answer.siteJson === null) return { loaded: false, issues: [] };

  let site: Site;
  try {
    site = readSiteRecord(answer.siteJson);
  } catch (error) {
    return { loaded: false, issues: [`The site record could not be read: ${failureText(error)}`] };
  }

  // A record the host would refuse loads all the same; every later save of it would fail, so say so now.
  const stored = storedRecordProblems(JSON.parse(answer.siteJson), site);
  const issues: string[] = [...stored.issues];
  const trees: Record<string, ElementTree> = {};
  forgetTreeTexts();
  const kept: ElementTree[] = [];
  for (const page of site.pages) {
    const id = String((page as { id?: unknown })?.id);
    let text: string | null;
    const fromLegacy = id === site.homePageId && typeof answer.homePageTreeJson === 'string';
    if (fromLegacy) {
      // A legacy project just moved into the site layout carries its one tree here.
      text = answer.homePageTreeJson;
    } else {
      try {
        text = await reads.loadPage(projectId, id);
      } catch (error) {
        issues.push(`The page ${id} could not be read: ${failureText(error)}`);
        continue;
      }
    }
    // The record names the page, so its file was written once: a page without one opens empty, and says so.
    if (text === null) {
      issues.push(missingPageFile(page));
      continue;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (error) {
      issues.push(`The page ${id} holds a tree that is not valid JSON: ${failureText(error)}`);
      continue;
    }
    const read = readTree(parsed);
    if (read.tree === null) {
      issues.push(`The page ${id} holds a tree that cannot be loaded: ${read.refused}`);
      continue;
    }
    const tree = read.tree;
    setOwn(trees, id, tree);
    if (treeHoldsRecord(tree, parsed)) rememberTreeText(id, tree, text);
    kept.push(tree);
    // The next save replaces the page's file with the renamed tree; the host kept the file as it was
    // when it served it (a legacy project keeps its original "page.json" instead).
    if (migrateTreeIds(parsed) !== parsed && !fromLegacy) issues.push(migrationNotice(id));
  }

  // The compiler's registry is memory of the run only: placed snippets render again only once their
  // records are registered anew. They are read before the pages are shown and land with them as one change:
  // the canvas would otherwise compile and post the page once per record.
  const snippets: SnippetMap = {};
  for (const snippetId of placedSnippetIds(kept)) {
    const record = await loadSnippet(snippetId);
    if (record === null) {
      issues.push(`The snippet ${snippetId} is placed on a page but could not be read from the library.`);
    } else {
      // The client has checked the record's shape; the library keeps it whole as registered.
      setOwn(snippets, record.id, record as unknown as SnippetV2);
    }
  }
  store.getState().loadSite(site, trees, snippets);
  return stored.repairs.length > 0 ? { loaded: true, issues, repairs: stored.repairs } : { loaded: true, issues };
}

/**
 * Opens the project. With the application shell the store's load gate is up for the whole load, so
 * placements made meanwhile land on the loaded tree instead of the boot default.
 */
export async function loadProjectSite(projectId: string, options: LoadOptions = {}): Promise<LoadReport> {
  const store = options.store ?? projectStore;
  const now = options.now ?? (() => new Date());
  const gated = hasApplicationShell();
  if (gated) store.getState().beginLoadGate();
  try {
    return await readProject(projectId, store, now, options.reads ?? DIRECT_SITE_READS);
  } finally {
    if (gated) store.getState().endLoadGate();
  }
}
