// The live project as context assembly reads it: the active page compiled at the width being edited, its
// manifest, the site's delivery facts (planned by the same function the export and the deploy use, so the
// model is told about the files that will really be written), and the page's scaling plan.

import { buildManifest, emptyManifest, type DependencyManifest } from '../../compiler/dependencyManifest';
import { compile } from '../../compiler/compile';
import { navPagesOf } from '../../compiler/previewPipeline';
import { gatherSiteFiles, storeTrees } from '../../app/export/useSiteFiles';
import type { ProjectStoreState } from '../../store/types';
import { projectStore } from '../../store/projectStore';
import { viewportWidthPxFor } from '../../viewports/viewports';
import { declinedDeliveryChanges } from '../review/proposals';
import { assembleContext, COMPILE_DEGRADATION_SENTENCE, defaultDeps } from './assemble';
import type { ContextDelivery, ContextDeps, ContextProject, ContextQuery, ContextSlice } from './types';

type StoreView = Pick<
  ProjectStoreState,
  'site' | 'pages' | 'tree' | 'activePageId' | 'snippets' | 'selection' | 'editedViewportId' | 'viewportSizes'
>;

export function deliveryFrom(state: StoreView): ContextDelivery {
  const planned = gatherSiteFiles({ site: state.site, trees: storeTrees(state), snippets: state.snippets });
  return {
    siteName: planned.facts.siteName,
    publicAddress: planned.facts.publicAddress,
    hostFolder: planned.facts.hostFolder,
    files: planned.files.map(({ kind, fileName, reason, removable, state: fileState, detail }) => ({
      kind,
      fileName,
      reason,
      removable,
      state: fileState,
      ...(detail !== undefined ? { detail } : {}),
    })),
    steps: planned.steps.map(({ label, detail, done, ticked }) => ({ label, detail, done, ticked })),
    declined: declinedDeliveryChanges(),
  };
}

export function deliveryFromStores(): ContextDelivery {
  return deliveryFrom(projectStore.getState());
}

export function contextProjectFrom(state: StoreView, compilePage: typeof compile = compile): ContextProject {
  const { site, tree, snippets } = state;
  const widthPx = viewportWidthPxFor(state.editedViewportId, state.viewportSizes);
  let compiled: ContextProject['compiled'];
  let manifest: DependencyManifest;
  try {
    const result = compilePage(tree, { snippets, viewportWidthPx: widthPx, pages: navPagesOf(site), currentPageId: state.activePageId, theme: { tokens: site.tokens } });
    compiled = { html: result.html, css: result.css, js: result.js };
    manifest = buildManifest(tree, snippets, site.tokens);
  } catch {
    // An unreadable page becomes one sentence in the context; the question is still answered.
    compiled = { html: COMPILE_DEGRADATION_SENTENCE, css: '', js: '' };
    manifest = emptyManifest();
  }
  return {
    tree,
    selection: state.selection,
    compiled,
    manifest,
    snippets,
    delivery: deliveryFrom(state),
    scalingPlan: site.scalingPlans?.[state.activePageId] ?? null,
  };
}

export function contextProjectFromStores(): ContextProject {
  return contextProjectFrom(projectStore.getState());
}

export function assembleContextFromStores(query: ContextQuery, budget: number, deps: ContextDeps = defaultDeps): Promise<ContextSlice[]> {
  return assembleContext(query, contextProjectFromStores(), { maxTokens: budget }, deps);
}
