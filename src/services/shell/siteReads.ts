// The project's reads sent ahead of the code that loads them into the store: the entry starts them while the
// shell's modules are still arriving, and the load takes their answers as if it had asked itself.

import { ensureSite, loadPage } from '../../ipc/siteCommands';
import { isPlainRecord } from '../../ir/own';
import { asText } from '../../ir/treeShape';
import type { Site } from '../../ir/types';

/** The commands the project load reads through. */
export interface SiteReads {
  ensureSite: typeof ensureSite;
  loadPage: typeof loadPage;
}

export const DIRECT_SITE_READS: SiteReads = { ensureSite, loadPage };

/** The site record as far as loading needs it checked; raises the reason it cannot be loaded. */
export function readSiteRecord(text: string): Site {
  const parsed: unknown = JSON.parse(text);
  if (!isPlainRecord(parsed)) throw new Error('the site record is not an object');
  if (parsed.schemaVersion !== 2) {
    throw new Error(
      `the site record declares schema version ${asText(parsed.schemaVersion)}, and only version 2 can be loaded`,
    );
  }
  if (!Array.isArray(parsed.pages) || typeof parsed.homePageId !== 'string') {
    throw new Error('the site record names no page list or home page');
  }
  return parsed as unknown as Site;
}

/** The page ids a loadable site record lists, but for the home page a legacy project carries in the answer. */
function listedPages(siteJson: string, legacyHome: string | null): string[] {
  const site = readSiteRecord(siteJson);
  const ids = site.pages.map((page) => String((page as { id?: unknown } | null)?.id));
  return legacyHome === null ? ids : ids.filter((id) => id !== site.homePageId);
}

/**
 * Sends `ensure_site` now and, once it answers, `load_page` for every page its record lists, all at once. The
 * answer serves the same reads again: each early answer once, to the load that asks with the same arguments;
 * anything else goes to the host.
 */
export function readSiteAhead(projectId: string, projectName: string, nowIso: string): SiteReads {
  const site = ensureSite(projectId, projectName, nowIso);
  const pages = new Map<string, Promise<string | null>>();
  const listed = site.then(
    (answer) => {
      if (answer === null || answer.siteJson === null) return;
      const legacy = typeof answer.homePageTreeJson === 'string' ? answer.homePageTreeJson : null;
      for (const id of listedPages(answer.siteJson, legacy)) {
        if (pages.has(id)) continue;
        const page = loadPage(projectId, id);
        // A page the load never asks for (its record was refused) must not report an unhandled failure.
        page.catch(() => undefined);
        pages.set(id, page);
      }
    },
    // The load reads the same failure from the site's own answer, and a record that does not parse stops it.
    () => undefined,
  );
  // Read below with the failure handled there.
  listed.catch(() => undefined);
  let siteTaken = false;
  return {
    ensureSite(id, name, now) {
      if (siteTaken || id !== projectId || name !== projectName) return ensureSite(id, name, now);
      siteTaken = true;
      return site;
    },
    async loadPage(id, pageId) {
      await listed.catch(() => undefined);
      const early = id === projectId ? pages.get(pageId) : undefined;
      if (early === undefined) return loadPage(id, pageId);
      pages.delete(pageId);
      return early;
    },
  };
}

let ahead: SiteReads | null = null;

/** Starts the reads of the project the shell opens; a second call keeps the first reads. */
export function startSiteReads(projectId: string, projectName: string, nowIso: string): void {
  ahead ??= readSiteAhead(projectId, projectName, nowIso);
}

/** The reads started ahead, handed out once; the direct commands when none were started. */
export function takeSiteReads(): SiteReads {
  const reads = ahead ?? DIRECT_SITE_READS;
  ahead = null;
  return reads;
}
