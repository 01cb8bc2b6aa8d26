// The open site's site-wide files for the export panel and the delivery section. Reading every tree for them
// takes most of a second on a large site, so the panel never reads them itself: the site's gate plans the site
// off the window's thread and hands over the trees' reading it gathered from, and the files are gathered from
// that reading again, at once, as the delivery settings change. The delivery section, the export report and the
// README describe the same set.
import { useMemo, useSyncExternalStore } from 'react';
import type { ElementTree, Site } from '../../ir/types';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { useProjectStore } from '../../store/projectStore';
import { gatherSiteFiles, storeTrees, type SiteFiles, type SiteTreeReading } from '../../services/export/siteFileSet';

export {
  gatherSiteFiles,
  navPayloadFilesAcrossTrees,
  siteExtraFiles,
  storeTrees,
  type GatherInput,
  type SiteFiles,
} from '../../services/export/siteFileSet';

/** The store values a reading of the trees is a function of: the trees, the records, and what of the site
 * record says which trees are read and how (the pages, the home page, the database, the tokens). */
export interface ReadingSource {
  pages: Record<string, ElementTree>;
  tree: ElementTree;
  activePageId: string;
  snippets: SnippetRegistry;
  site: Pick<Site, 'pages' | 'homePageId' | 'backend' | 'tokens' | 'themes'>;
}

const SITE_FIELDS = ['pages', 'homePageId', 'backend', 'tokens', 'themes'] as const;

function sameSource(a: ReadingSource, b: ReadingSource): boolean {
  return (
    a.pages === b.pages &&
    a.tree === b.tree &&
    a.activePageId === b.activePageId &&
    a.snippets === b.snippets &&
    SITE_FIELDS.every((field) => Object.is(a.site[field], b.site[field]))
  );
}

export interface HeldReading {
  reading: SiteTreeReading;
  from: ReadingSource;
}

// The last reading handed over, kept between panels: a panel reopened on an unchanged site has it at once.
let held: HeldReading | null = null;
const listeners = new Set<() => void>();

/** Hands over a reading made from `from`; the one made from the newest store values wins. */
export function offerReading(next: HeldReading): void {
  held = next;
  for (const listener of listeners) listener();
}

/** Forgets the held reading (tests). */
export function forgetReading(): void {
  held = null;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** The held reading when it was made from the store's values now, else null (a newer one is being made). */
export function useSiteReading(): SiteTreeReading | null {
  const pages = useProjectStore((s) => s.pages);
  const tree = useProjectStore((s) => s.tree);
  const activePageId = useProjectStore((s) => s.activePageId);
  const snippets = useProjectStore((s) => s.snippets);
  const site = useProjectStore((s) => s.site);
  useSyncExternalStore(subscribe, () => held);
  return heldReadingFor({ pages, tree, activePageId, snippets, site });
}

/** The site files of the store now, gathered from the held reading; null while the trees are being read. */
export function useSiteFiles(): SiteFiles | null {
  const reading = useSiteReading();
  const site = useProjectStore((s) => s.site);
  const pages = useProjectStore((s) => s.pages);
  const tree = useProjectStore((s) => s.tree);
  const activePageId = useProjectStore((s) => s.activePageId);
  const snippets = useProjectStore((s) => s.snippets);
  return useMemo(
    () =>
      reading === null
        ? null
        : gatherSiteFiles({ site, trees: storeTrees({ pages, tree, activePageId }), snippets }, reading),
    [reading, site, pages, tree, activePageId, snippets],
  );
}

/** The held reading when it was made from these store values, else null. */
export function heldReadingFor(state: ReadingSource): SiteTreeReading | null {
  return held !== null && sameSource(held.from, state) ? held.reading : null;
}
