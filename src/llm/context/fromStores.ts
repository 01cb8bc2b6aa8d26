// The live project as context assembly reads it: the active page compiled at the width being edited, its
// manifest, the site's delivery facts, and the page's scaling plan. The delivery facts are planned by the
// same function the export and the deploy use, so the model is told about the files that will really be
// written; that planner belongs to the interface, which registers it here at start-up.

import { buildManifest, emptyManifest, type DependencyManifest } from '../../compiler/dependencyManifest';
import { compile } from '../../compiler/compile';
import { navPagesOf } from '../../compiler/previewPipeline';
import type { ProjectStoreState } from '../../store/types';
import { projectStore } from '../../store/projectStore';
import { viewportWidthPxFor } from '../../viewports/viewports';
import { declinedDeliveryChanges } from '../review/proposals';
import { assembleContext, COMPILE_DEGRADATION_SENTENCE, defaultDeps } from './assemble';
import type { ContextDelivery, ContextDeps, ContextProject, ContextQuery, ContextSlice } from './types';

export type StoreView = Pick<
  ProjectStoreState,
  'site' | 'pages' | 'tree' | 'activePageId' | 'snippets' | 'selection' | 'editedViewportId' | 'viewportSizes'
>;

/** The site's generated files and handover steps, as the export would plan them. */
export type DeliveryPlanner = (state: StoreView) => Pick<ContextDelivery, 'files' | 'steps'>;

const text = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);

// Until the interface registers the export's planner, the report names the site's own facts and no files.
let planner: DeliveryPlanner = () => ({ files: [], steps: [] });

export function registerDeliveryPlanner(plan: DeliveryPlanner): void {
  planner = plan;
}

export function deliveryFrom(state: StoreView): ContextDelivery {
  const facts = state.site.delivery ?? {};
  const planned = planner(state);
  return {
    siteName: state.site.name,
    publicAddress: text(facts.publicAddress),
    hostFolder: text(facts.hostFolder),
    files: planned.files,
    steps: planned.steps,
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
    const result = compilePage(tree, {
      snippets,
      viewportWidthPx: widthPx,
      pages: navPagesOf(site),
      currentPageId: state.activePageId,
      theme: { tokens: site.tokens },
    });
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

export function assembleContextFromStores(
  query: ContextQuery,
  budget: number,
  deps: ContextDeps = defaultDeps,
): Promise<ContextSlice[]> {
  return assembleContext(query, contextProjectFromStores(), { maxTokens: budget }, deps);
}
