// The records of context assembly: what one chat question is shown, slice by slice, with where each part
// came from and whether it made it into the budget.

import type { DependencyManifest } from '../../compiler/dependencyManifest';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { LibraryFilters, LibraryHit } from '../../ipc/types';
import type { ElementTree, ScalingPlan, SiteFileKind } from '../../ir/types';
import type { DeclinedDeliveryChange } from '../review/proposals';

export type ContextSliceKind =
  'selection' | 'manifest' | 'delivery' | 'page-html' | 'page-css' | 'page-js' | 'snippet' | 'degradation';

export type ContextProvenance =
  | { source: 'element'; elementId: string }
  | { source: 'manifest' }
  | { source: 'delivery' }
  | { source: 'page'; section: 'html' | 'css' | 'js' }
  | { source: 'snippet'; snippetId: string }
  | { source: 'degradation' };

export type ContextSource = ContextProvenance['source'];

export interface ContextSlice {
  id: string;
  kind: ContextSliceKind;
  title: string;
  content: string;
  tokens: number;
  included: boolean;
  truncated: boolean;
  provenance: ContextProvenance;
  exclusionReason?: 'budget';
}

export interface ContextQuery {
  text: string;
  intent: string;
  selection?: readonly string[];
  filters?: LibraryFilters;
}

export interface ContextBudget {
  maxTokens: number;
}

export interface ContextDeps {
  retrieve: (query: string, filters: LibraryFilters | undefined, limit: number) => Promise<LibraryHit[]>;
  embeddings?: { embed: (texts: string[]) => Promise<number[][]> };
}

export interface ContextSiteFile {
  kind: SiteFileKind;
  fileName: string;
  reason: string;
  removable: boolean;
  state: 'written' | 'turned-off' | 'not-applicable' | 'not-written';
  detail?: string;
}

export interface ContextHandoverStep {
  label: string;
  detail: string;
  done: boolean;
  ticked: boolean;
}

export interface ContextDelivery {
  siteName: string;
  publicAddress: string | null;
  hostFolder: string | null;
  files: ContextSiteFile[];
  steps: ContextHandoverStep[];
  declined: DeclinedDeliveryChange[];
}

export interface ContextProject {
  tree: ElementTree;
  selection: readonly string[];
  compiled: { html: string; css: string; js: string };
  manifest: DependencyManifest;
  snippets: SnippetRegistry;
  delivery: ContextDelivery;
  scalingPlan?: ScalingPlan | null;
}
