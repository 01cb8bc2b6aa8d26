// The review context of the page the user has open: the active page compiled with the snippets, the site's
// pages and tokens, its manifest, and an overflow probe that measures nothing (the reviews run on the
// interface thread and never lay a page out).

import { compile } from '../../compiler/compile';
import { navPagesOf, previewTheme } from '../../compiler/previewPipeline';
import type { ProjectStore } from '../../store/createProjectStore';
import { projectStore } from '../../store/projectStore';
import { tier1ContextFor } from './ladder';
import { silentOverflowProbe, type Tier1Context } from './tier1Rules';

export function reviewContextOf(store: ProjectStore = projectStore): Tier1Context {
  const state = store.getState();
  const registry = state.snippets;
  const tokens = state.site.tokens;
  const compiled = compile(state.tree, {
    snippets: registry,
    theme: previewTheme(state.site),
    pages: navPagesOf(state.site),
    currentPageId: state.activePageId,
  });
  return tier1ContextFor({ tree: state.tree, compiled, registry, tokens, overflow: silentOverflowProbe });
}
