// The compiled active page as the editor shows it: recompiled only when one of its inputs changes.

import { useMemo } from 'react';

import { compilePreviewPage, type CompiledPage } from '../../compiler/previewPipeline';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { viewportWidthPxFor } from '../../viewports/viewports';

export { PAGE_TITLE, assembledScript, type CompiledPage } from '../../compiler/previewPipeline';

/** The width of the viewport being edited, read outside a component. */
export function compiledViewportWidthPx(): number {
  const state = projectStore.getState();
  return viewportWidthPxFor(state.editedViewportId, state.viewportSizes);
}

export function useCompiledPage(): CompiledPage {
  const tree = useProjectStore((s) => s.tree);
  const site = useProjectStore((s) => s.site);
  const snippets = useProjectStore((s) => s.snippets);
  const activePageId = useProjectStore((s) => s.activePageId);
  const widthPx = useProjectStore((s) => viewportWidthPxFor(s.editedViewportId, s.viewportSizes));
  return useMemo(
    () => compilePreviewPage({ tree, site, snippets, activePageId, widthPx, now: () => performance.now() }),
    [tree, site, snippets, activePageId, widthPx],
  );
}
