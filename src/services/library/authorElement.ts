// The records the element authoring dialog edits, and the isolation render as the dialog reads it: the host's
// report turned into one outcome with the sentence the dialog shows. The render never rejects: a refused
// command is an outcome that did not render.

import type { GateResult } from '../../corpus/gate/validationGate';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import { duplicateParameterNames } from '../../corpus/recordState';
import { renderSnippet } from '../../ipc/client';
import { captureInputProblems, checkSavable } from '../capture/drafts';
import { userSnippetId } from '../capture/parameterise';
import type { SnippetRecord } from '../../ipc/snippetRecordGuard';
import type { RenderFinding, RenderSnippetReport } from '../../ipc/types';

/** Not a refusal: `reason` words every render, a clean one too, and the dialog shows it either way. */
export interface IsolationOutcome {
  rendered: boolean;
  findings: RenderFinding[];
  skipped: string[];
  viewports: string[];
  reason: string;
}

export const NO_BROWSER_REASON =
  'No browser could be launched here, so the element was not rendered and is not verified.';

function notRendered(reason: string): IsolationOutcome {
  return { rendered: false, findings: [], skipped: [], viewports: [], reason };
}

function failedReason(detail: string): string {
  return `The isolation render could not run: ${detail}`;
}

/** The outcome of one report, as the dialog words it. */
export function isolationOutcome(report: RenderSnippetReport): IsolationOutcome {
  if (report.status === 'no_browser') return notRendered(NO_BROWSER_REASON);
  if (report.status !== 'rendered') return notRendered(failedReason(report.detail));
  const viewports = [...report.viewports];
  const n = viewports.length;
  let reason: string;
  if (report.skipped.length > 0) {
    reason = `The element rendered at ${n} viewport(s), but the render could not exercise it completely, so it is not verified.`;
  } else if (report.passedAllViewports) {
    reason = `The element rendered at ${n} viewport(s) without an error.`;
  } else {
    reason = 'The element did not render cleanly at every viewport.';
  }
  return { rendered: true, findings: [...report.findings], skipped: [...report.skipped], viewports, reason };
}

export async function runIsolationRender(record: SnippetRecord | SnippetV2): Promise<IsolationOutcome> {
  try {
    return isolationOutcome(await renderSnippet(record as SnippetRecord));
  } catch (error) {
    return notRendered(failedReason(error instanceof Error ? error.message : String(error)));
  }
}

// ---- Seeds, identifiers and what blocks a save ---------------------------------------------------------

export type AuthorMode = 'new' | 'copy' | 'edit';

export interface AuthorSeed {
  snippet: SnippetV2;
  mode: AuthorMode;
  /** The id of the record a copy was made from; null otherwise. */
  copiedFrom: string | null;
}

export const AUTHOR_SOURCE_FILE = 'user-authored';
export const AUTHOR_CATEGORY = 'user-authored';
export const AUTHOR_ARCHETYPES: SnippetV2['archetypes'] = [
  'small-business-landing',
  'portfolio',
  'personal-site',
  'blog',
];
export const AUTHOR_ASSUMED_REASON =
  'The element has not been rendered at any viewport yet, so its behaviour on a phone is assumed.';
export const AUTHOR_REVIEW_REASON = 'Authored by the user; not yet reviewed.';
export const AUTHOR_PROVENANCE_NOTES = 'Written by the user in the app.';
export const NOT_CHECKED_YET = 'The element has not been checked yet, so it cannot be saved.';

/** Roles an element can provide or require; the gate accepts each of them in both lists. */
export const LINKAGE_ROLES = ['linked.trigger', 'linked.target', 'linked.endpoint', 'handler'] as const;

const freshMobile = (): SnippetV2['mobile'] => ({ state: 'assumed', reason: AUTHOR_ASSUMED_REASON, fallback: null });
const freshReview = (): SnippetV2['review'] => ({ verdict: 'pass', reason: AUTHOR_REVIEW_REASON, clean_room: false });

function withoutValidation(record: SnippetV2): SnippetV2 {
  const { validation: _validation, ...rest } = record;
  return structuredClone(rest) as SnippetV2;
}

export function newAuthorSeed(): AuthorSeed {
  const snippet: SnippetV2 = {
    id: '' as SnippetV2['id'],
    name: '',
    category: AUTHOR_CATEGORY,
    subcategory: '',
    description: '',
    tags: [],
    code_blocks: { html_code: null, css_code: null, javascript_code: null, php_code: null, sql_code: null },
    dependencies: [],
    required_scripts: [],
    hooks: [],
    parameters: [],
    mobile: freshMobile(),
    provides: [],
    requires: [],
    substitutable_for: [],
    archetypes: [...AUTHOR_ARCHETYPES],
    provenance: {
      source: 'hand-written',
      attribution: null,
      disposition: 'not-applicable',
      notes: AUTHOR_PROVENANCE_NOTES,
    },
    review: freshReview(),
    source_file: AUTHOR_SOURCE_FILE,
    origin: 'user',
    schema_version: 2,
  };
  return { snippet, mode: 'new', copiedFrom: null };
}

export function copyAuthorSeed(record: SnippetV2): AuthorSeed {
  const snippet: SnippetV2 = {
    ...withoutValidation(record),
    id: '' as SnippetV2['id'],
    origin: 'user',
    substitutable_for: [],
    mobile: freshMobile(),
    provenance: {
      source: 'hand-written',
      attribution: null,
      disposition: 'not-applicable',
      notes: `Copied from ${record.id} and written by the user.`,
    },
    review: freshReview(),
  };
  return { snippet, mode: 'copy', copiedFrom: record.id };
}

export function editAuthorSeed(record: SnippetV2): AuthorSeed {
  return { snippet: withoutValidation(record), mode: 'edit', copiedFrom: null };
}

/** The record with the id it will be saved under. */
export function authoredRecord(record: SnippetV2, seed: AuthorSeed): SnippetV2 {
  if (seed.mode === 'edit') return { ...record, id: seed.snippet.id };
  const { html_code, css_code, javascript_code } = record.code_blocks;
  let code = [html_code ?? '', css_code ?? '', javascript_code ?? ''].join('\n');
  if (seed.mode === 'copy') code = `${seed.copiedFrom ?? ''}:${code}`;
  return { ...record, id: userSnippetId(record.name, code) as SnippetV2['id'] };
}

export function authorBlockers(record: SnippetV2, gate: GateResult | null): string[] {
  const blockers = [...checkSavable(record).reasons];
  for (const name of duplicateParameterNames(record.parameters.map((parameter) => parameter.name))) {
    blockers.push(
      `Two parameters are named ${name}. One placeholder cannot stand for both, so give one of them a different name.`,
    );
  }
  blockers.push(...captureInputProblems(record));
  if (gate === null) return [...blockers, NOT_CHECKED_YET];
  for (const finding of gate.findings) {
    if (finding.severity === 'error') blockers.push(`The validation gate found an error: ${finding.message}`);
  }
  return blockers;
}

export function nextParameterName(names: readonly string[]): string {
  const taken = new Set(names);
  for (let n = 1; ; n += 1) if (!taken.has(`parameter_${n}`)) return `parameter_${n}`;
}
