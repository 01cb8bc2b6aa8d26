// The compiled active page as the editor shows it: recompiled only when one of its inputs changes.

import { useEffect, useMemo, useRef, useState } from 'react';

import { compilePreviewPage, type CompiledPage } from '../../compiler/previewPipeline';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { SiteAssetsOption } from '../../compiler/types';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { ElementTree, Site } from '../../ir/types';
import { pageAssetKeyAfter, resolvePageSiteAssets, sameSiteAssets, type KeyedPage } from '../../siteAssets/pageSiteAssets';
import { viewportWidthPxFor } from '../../viewports/viewports';

export { PAGE_TITLE, assembledScript, type CompiledPage } from '../../compiler/previewPipeline';

/** The width of the viewport being edited, read outside a component. */
export function compiledViewportWidthPx(): number {
  const state = projectStore.getState();
  return viewportWidthPxFor(state.editedViewportId, state.viewportSizes);
}

const NO_ASSETS: SiteAssetsOption = {};

/**
 * The fonts, icons, sprite and project files the page names, resolved once per change of what it names. Until
 * an answer arrives the previous one stands; an answer equal to the one held keeps the held object, so the
 * page is not compiled again for it.
 */
export function usePageSiteAssets(tree: ElementTree, site: Site, snippets: SnippetRegistry): SiteAssetsOption {
  const keyed = useRef<KeyedPage | null>(null);
  const key = useMemo(() => {
    const context = { site, registry: snippets };
    const next = pageAssetKeyAfter(keyed.current, tree, context);
    keyed.current = { tree, context, key: next };
    return next;
  }, [tree, site, snippets]);
  const [assets, setAssets] = useState<SiteAssetsOption>(NO_ASSETS);
  const latest = useRef({ tree, site, snippets });
  latest.current = { tree, site, snippets };
  useEffect(() => {
    let alive = true;
    const { tree: now, site: nowSite, snippets: registry } = latest.current;
    resolvePageSiteAssets(now, 'preview', { site: nowSite, registry }).then(
      (answer) => {
        if (alive) setAssets((held) => (sameSiteAssets(held, answer) ? held : answer));
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [key]);
  return assets;
}

export function useCompiledPage(): CompiledPage {
  const tree = useProjectStore((s) => s.tree);
  const site = useProjectStore((s) => s.site);
  const snippets = useProjectStore((s) => s.snippets);
  const activePageId = useProjectStore((s) => s.activePageId);
  const widthPx = useProjectStore((s) => viewportWidthPxFor(s.editedViewportId, s.viewportSizes));
  const siteAssets = usePageSiteAssets(tree, site, snippets);
  return useMemo(
    () => compilePreviewPage({ tree, site, snippets, activePageId, widthPx, siteAssets, now: () => performance.now() }),
    [tree, site, snippets, activePageId, widthPx, siteAssets],
  );
}
