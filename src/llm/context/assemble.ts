// Context assembly: what a model is shown for one chat question, packed to a token budget. The mandatory
// slices (the selection, the manifest, the delivery report, the compiled page) are always present, cut when
// the budget is short; library slices are added in ranked order while they fit, and the ones that did not are
// still answered, marked "budget", so the chat can show what was left out. Pure apart from the injected
// retriever: no clock, no randomness.

import type { LibraryHit } from '../../ipc/types';
import { searchLibrary } from '../../ipc/libraryCommands';
import type { ElementTree } from '../../ir/types';
import { walkTree } from '../../ir/walk';
import {
  charsPerTokenFor,
  contextMessageTokens,
  cutUntrusted,
  estimateTokens,
  framingTokens,
  isUntrusted,
  labelTokens,
  prefixOf,
  sealSlice,
  sliceTextKind,
} from './sealing';
import { deliveryReport, elementSummary, librarySliceContent, manifestSummary } from './summaries';
import type { ContextBudget, ContextDeps, ContextProject, ContextQuery, ContextSlice } from './types';

export const LIBRARY_RETRIEVAL_LIMIT = 8;
export const RRF_K = 60;
export const DEGRADATION_SENTENCE =
  'Embedding-based ranking did not run, so the library results keep their text-search order.';
export const RETRIEVAL_DEGRADATION_SENTENCE =
  'Library retrieval failed, so the answer continues without library results.';
export const COMPILE_DEGRADATION_SENTENCE =
  'The open page could not be read in full, so the answer continues without its compiled artefacts and dependency manifest.';

export const defaultDeps: ContextDeps = {
  retrieve: (query, filters, limit) => searchLibrary(query, filters ?? {}, limit),
};

type Draft = Omit<ContextSlice, 'tokens' | 'included' | 'truncated'>;

function slice(draft: Draft): ContextSlice {
  return sealSlice({ ...draft, tokens: 0, included: true, truncated: false });
}

function placedSnippets(tree: ElementTree): Set<string> {
  const placed = new Set<string>();
  for (const element of walkTree(tree)) if (typeof element.snippetId === 'string') placed.add(element.snippetId);
  return placed;
}

function mandatorySlices(query: ContextQuery, project: ContextProject): ContextSlice[] {
  const out: ContextSlice[] = [];
  const seen = new Set<string>();
  for (const id of query.selection ?? project.selection) {
    if (seen.has(id)) continue;
    const element = project.tree.elements.get(id);
    if (element === undefined) continue;
    seen.add(id);
    out.push(
      slice({
        id: `selection-${id}`,
        kind: 'selection',
        title: `Selected: ${element.name} (${id})`,
        content: elementSummary(element, project.snippets, project.scalingPlan),
        provenance: { source: 'element', elementId: id },
      }),
    );
  }
  out.push(
    slice({
      id: 'manifest',
      kind: 'manifest',
      title: 'Dependency manifest',
      content: manifestSummary(project.manifest),
      provenance: { source: 'manifest' },
    }),
  );
  out.push(
    slice({
      id: 'delivery',
      kind: 'delivery',
      title: 'Delivery report — what the application attached to the site',
      content: deliveryReport(project.delivery),
      provenance: { source: 'delivery' },
    }),
  );
  const sections = [
    ['html', 'HTML'],
    ['css', 'CSS'],
    ['js', 'JavaScript'],
  ] as const;
  for (const [section, name] of sections) {
    out.push(
      slice({
        id: `page-${section}`,
        kind: `page-${section}`,
        title: `Compiled page — ${name}`,
        content: project.compiled[section],
        provenance: { source: 'page', section },
      }),
    );
  }
  return out;
}

// ---- Retrieval -------------------------------------------------------------------------------------------

function hitText(hit: LibraryHit): string {
  const list = (value: unknown) => (Array.isArray(value) ? value.join(' ') : '');
  return [
    hit.name,
    hit.category,
    hit.subcategory,
    hit.description,
    list(hit.tags),
    list(hit.hooks),
    list(hit.dependencies),
  ].join(' ');
}

export function cosine(a: readonly number[], b: readonly number[]): number {
  if (a.length === 0 || b.length === 0 || a.length !== b.length) return Number.NaN;
  let dot = 0;
  let na = 0;
  let nb = 0;
  for (let i = 0; i < a.length; i += 1) {
    dot += a[i]! * b[i]!;
    na += a[i]! * a[i]!;
    nb += b[i]! * b[i]!;
  }
  if (na === 0 || nb === 0) return Number.NaN;
  return dot / Math.sqrt(na * nb);
}

/** Reciprocal-rank fusion of the text order with the similarity order. */
export function fuseByRank<T>(hits: readonly T[], similarities: readonly number[]): T[] {
  const byText = hits.map((hit, index) => ({ hit, index, sim: similarities[index] ?? Number.NaN }));
  const bySimilarity = [...byText].sort((x, y) => {
    const fx = Number.isFinite(x.sim);
    const fy = Number.isFinite(y.sim);
    if (fx && fy && x.sim !== y.sim) return y.sim - x.sim;
    if (fx !== fy) return fx ? -1 : 1;
    return x.index - y.index;
  });
  const simRank = new Map(bySimilarity.map((entry, rank) => [entry.index, rank + 1]));
  const scored = byText.map((entry) => ({
    ...entry,
    score: 1 / (RRF_K + entry.index + 1) + 1 / (RRF_K + simRank.get(entry.index)!),
  }));
  scored.sort((x, y) => y.score - x.score || x.index - y.index);
  return scored.map((entry) => entry.hit);
}

export async function retrieve(
  query: ContextQuery,
  deps: ContextDeps,
): Promise<{ hits: LibraryHit[]; reason: string | null }> {
  let hits: LibraryHit[];
  try {
    const answered = await deps.retrieve(query.text, query.filters, LIBRARY_RETRIEVAL_LIMIT);
    hits = Array.isArray(answered) ? answered : [];
  } catch {
    return { hits: [], reason: RETRIEVAL_DEGRADATION_SENTENCE };
  }
  if (deps.embeddings === undefined || hits.length === 0) return { hits, reason: null };
  const texts = [query.text, ...hits.map(hitText)];
  let vectors: number[][];
  try {
    vectors = await deps.embeddings.embed(texts);
  } catch {
    return { hits, reason: DEGRADATION_SENTENCE };
  }
  if (!Array.isArray(vectors) || vectors.length < texts.length) return { hits, reason: DEGRADATION_SENTENCE };
  const [queryVector, ...hitVectors] = vectors;
  return {
    hits: fuseByRank(
      hits,
      hitVectors.map((vector) => cosine(queryVector ?? [], vector ?? [])),
    ),
    reason: null,
  };
}

// ---- Packing ---------------------------------------------------------------------------------------------

function fitted(slice: ContextSlice, room: number): ContextSlice {
  if (slice.tokens <= room) return slice;
  const kind = sliceTextKind(slice.kind);
  const allowed = Math.max(0, room) * charsPerTokenFor(kind);
  const content = isUntrusted(slice.provenance.source)
    ? cutUntrusted(slice.id, slice.content, allowed)
    : prefixOf(slice.content, allowed);
  return { ...slice, content, tokens: estimateTokens(content, kind), truncated: true };
}

export async function assembleContext(
  query: ContextQuery,
  project: ContextProject,
  budget: ContextBudget,
  deps: ContextDeps = defaultDeps,
): Promise<ContextSlice[]> {
  const mandatory = mandatorySlices(query, project);
  const { hits, reason } = await retrieve(query, deps);
  const placed = hits.length > 0 ? placedSnippets(project.tree) : new Set<string>();
  const library: ContextSlice[] = [];
  const seen = new Set<string>();
  for (const hit of hits) {
    if (seen.has(hit.id)) continue;
    seen.add(hit.id);
    library.push(
      slice({
        id: `library-${hit.id}`,
        kind: 'snippet',
        title: hit.name,
        content: librarySliceContent(hit, project.snippets, placed),
        provenance: { source: 'snippet', snippetId: hit.id },
      }),
    );
  }
  const degradation =
    reason === null
      ? []
      : [
          slice({
            id: 'degradation-library-ranking',
            kind: 'degradation',
            title: 'Library ranking degraded',
            content: reason,
            provenance: { source: 'degradation' },
          }),
        ];

  const max = budget.maxTokens;
  let spent = framingTokens([...mandatory, ...degradation]);
  const kept: ContextSlice[] = [];
  for (const s of [...mandatory, ...degradation]) {
    const fit = fitted(s, max - spent);
    spent += fit.tokens;
    kept.push(fit);
  }
  for (const s of library) {
    const cost = labelTokens(s) + s.tokens;
    if (spent + cost <= max) {
      spent += cost;
      kept.push(s);
    } else {
      kept.push({ ...s, included: false, exclusionReason: 'budget' });
    }
  }
  return kept;
}

export interface BudgetUse {
  used: number;
  included: number;
  excluded: number;
}

export function budgetOf(slices: readonly ContextSlice[]): BudgetUse {
  const included = slices.filter((s) => s.included).length;
  return { used: contextMessageTokens(slices), included, excluded: slices.length - included };
}

export function budgetLineText(slices: readonly ContextSlice[], maxTokens: number): string {
  const use = budgetOf(slices);
  return `${use.used} of ${maxTokens} tokens · ${use.included} included · ${use.excluded} left out`;
}
