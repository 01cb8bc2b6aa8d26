// The open site's site-wide files for the export panel and the delivery section: the hook recomputes them when
// the site, a tree or the snippets change, so the delivery section, the export report and the README describe
// the same set.
import { useMemo } from 'react';
import { useProjectStore } from '../../store/projectStore';
import { gatherSiteFiles, storeTrees, type SiteFiles } from '../../services/export/siteFileSet';

export {
  gatherSiteFiles,
  navPayloadFilesAcrossTrees,
  siteExtraFiles,
  storeTrees,
  type GatherInput,
  type SiteFiles,
} from '../../services/export/siteFileSet';

export function useSiteFiles(): SiteFiles {
  const site = useProjectStore((s) => s.site);
  const pages = useProjectStore((s) => s.pages);
  const tree = useProjectStore((s) => s.tree);
  const activePageId = useProjectStore((s) => s.activePageId);
  const snippets = useProjectStore((s) => s.snippets);
  return useMemo(() => {
    const key = [site, pages, tree, activePageId, snippets] as const;
    if (lastGathered !== null && key.every((value, i) => Object.is(value, lastGathered!.key[i])))
      return lastGathered.files;
    const files = gatherSiteFiles({ site, trees: storeTrees({ pages, tree, activePageId }), snippets });
    lastGathered = { key, files };
    return files;
  }, [site, pages, tree, activePageId, snippets]);
}

/** The last gathered files by the store values they were gathered from: reopening a panel on an unchanged site
 * reads every tree again for nothing. */
let lastGathered: { key: readonly unknown[]; files: SiteFiles } | null = null;
