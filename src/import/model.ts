// The interface's model of a brand extraction: the outcome and payload records, the failure codes with the
// sentences the user reads, and the summary of the extraction package's raw result that the mapping step
// renders. Every answer from the host is narrowed field by field, so a malformed one ends as an honest
// failure instead of a crash later. Pure: no store, no network.

import { DEMBRANDT_PIN } from '../ipc/importCommands';
import { isPlainObject } from '../ipc/narrow';
import type { ImportRequirement, ImportToolchainStatus, ToolchainProbe } from '../ipc/types';

export { DEMBRANDT_PIN };

export const IMPORT_ERROR_CODES = [
  'invalid_job',
  'bad_url',
  'tool_unavailable',
  'browser_missing',
  'browser_unavailable',
  'http_error',
  'canvas_only',
  'extract_failed',
  'fetch_failed',
  'internal',
  'timeout',
  'cancelled',
  'sidecar_unreadable',
  'busy',
] as const;
export type ImportErrorCode = (typeof IMPORT_ERROR_CODES)[number];

export type ImportJobStatus = 'completed' | 'failed' | 'timeout' | 'cancelled';

export interface ImportJobFailure {
  /** One of the known codes, or whatever text a newer sidecar sent. */
  code: string;
  message: string;
}

export interface CountedValue {
  value: string;
  usageCount: number;
  sourceGroup: string;
}
export type ColorCandidate = CountedValue;

export interface NormalizedSummary {
  colors: ColorCandidate[];
  typography: { families: CountedValue[]; sizes: CountedValue[] };
  spacing: CountedValue[];
  radii: CountedValue[];
}

export interface ExtractionProvenance {
  /** The address the tokens came from: where the page ended up after any redirect. */
  url: string;
  /** The address as typed, when the page redirected elsewhere. */
  requestedUrl?: string;
  dembrandtVersion: string | null;
  finishedAt: string;
  /** Sentences about what the extraction read differently (colours converted or left unread). */
  notes?: string[];
}

export interface ExtractionPayload {
  /** The package's own result, never edited; kept for diagnosis. */
  raw: unknown;
  normalized: NormalizedSummary;
  provenance: ExtractionProvenance;
}

export interface ImportJobOutcome {
  status: ImportJobStatus;
  result?: ExtractionPayload;
  error?: ImportJobFailure;
}

export interface ImportProgressEvent {
  type: 'progress' | 'log';
  message: string;
  at: string;
}

export const IMPORT_EVENTS = {
  progress: 'import-progress',
  streamFor: (jobId: string): string => `import-progress-${jobId}`,
} as const;

export const GROUP = {
  colors: 'colors.palette',
  typography: 'typography.styles',
  spacing: 'spacing.commonValues',
  radii: 'borderRadius.values',
} as const;

export const NO_OUTCOME = 'The backend returned no readable extraction outcome.';
export const NO_PAYLOAD = 'The backend reported the extraction completed but sent no readable result payload.';
export const UNNAMED_FAILURE = 'The extraction failed for an unnamed reason.';

export function emptySummary(): NormalizedSummary {
  return { colors: [], typography: { families: [], sizes: [] }, spacing: [], radii: [] };
}

// ---- Normalisation --------------------------------------------------------------------------------------

const RADIUS_TEXT = /^\d+(\.\d+)?(px|rem|em|%|ch|vw|vh)?$/;

function finite(value: unknown, otherwise: number): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : otherwise;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function listOf(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

function member(value: unknown, key: string): unknown {
  return isPlainObject(value) && Object.hasOwn(value, key) ? value[key] : undefined;
}

function ranked(totals: Map<string, number>, sourceGroup: string): CountedValue[] {
  // Map iteration is first-seen order, and the sort is stable: ties keep it.
  return [...totals.entries()]
    .map(([value, usageCount]) => ({ value, usageCount, sourceGroup }))
    .sort((a, b) => b.usageCount - a.usageCount);
}

/**
 * The summary of a raw extraction result: colours, type families and sizes, spacing and radii as counted
 * values. Total on any input (another version's shape gives empty lists). The sidecar applies the same rules
 * on its side of the boundary.
 */
export function normalizeExtraction(raw: unknown): NormalizedSummary {
  const colors: CountedValue[] = [];
  for (const entry of listOf(member(member(raw, 'colors'), 'palette'))) {
    if (!isPlainObject(entry)) continue;
    const value = nonEmptyText(entry.normalized) ?? nonEmptyText(entry.color);
    if (value === null) continue;
    colors.push({ value, usageCount: finite(entry.count, 0), sourceGroup: GROUP.colors });
  }
  const families = new Map<string, number>();
  const sizes = new Map<string, number>();
  for (const entry of listOf(member(member(raw, 'typography'), 'styles'))) {
    if (!isPlainObject(entry)) continue;
    const count = finite(entry.count, 1);
    const family = nonEmptyText(entry.family);
    const size = nonEmptyText(entry.size);
    if (family !== null) families.set(family, (families.get(family) ?? 0) + count);
    if (size !== null) sizes.set(size, (sizes.get(size) ?? 0) + count);
  }
  const spacing: CountedValue[] = [];
  for (const entry of listOf(member(member(raw, 'spacing'), 'commonValues'))) {
    if (!isPlainObject(entry)) continue;
    const value = nonEmptyText(entry.display) ?? (entry.px !== undefined && entry.px !== null ? String(entry.px) : '');
    if (value === '') continue;
    spacing.push({ value, usageCount: finite(entry.count, 0), sourceGroup: GROUP.spacing });
  }
  const radii: CountedValue[] = [];
  for (const entry of listOf(member(member(raw, 'borderRadius'), 'values'))) {
    if (!isPlainObject(entry)) continue;
    const v = entry.value;
    const keep =
      (typeof v === 'number' && Number.isFinite(v) && v >= 0) || (typeof v === 'string' && RADIUS_TEXT.test(v));
    if (!keep) continue;
    radii.push({ value: String(v), usageCount: finite(entry.count, 0), sourceGroup: GROUP.radii });
  }
  return {
    colors,
    typography: { families: ranked(families, GROUP.typography), sizes: ranked(sizes, GROUP.typography) },
    spacing,
    radii,
  };
}

// ---- Narrowing the host's answers -----------------------------------------------------------------------

function narrowCounted(value: unknown): CountedValue[] {
  const out: CountedValue[] = [];
  for (const entry of listOf(value)) {
    if (!isPlainObject(entry) || typeof entry.value !== 'string') continue;
    out.push({
      value: entry.value,
      usageCount: typeof entry.usageCount === 'number' ? entry.usageCount : 0,
      sourceGroup: typeof entry.sourceGroup === 'string' ? entry.sourceGroup : '',
    });
  }
  return out;
}

export function narrowSummary(value: unknown): NormalizedSummary {
  if (!isPlainObject(value)) return emptySummary();
  const typography = value.typography;
  return {
    colors: narrowCounted(value.colors),
    typography: {
      families: narrowCounted(member(typography, 'families')),
      sizes: narrowCounted(member(typography, 'sizes')),
    },
    spacing: narrowCounted(value.spacing),
    radii: narrowCounted(value.radii),
  };
}

function narrowPayload(value: Record<string, unknown>): ExtractionPayload {
  const provenance = value.provenance;
  const text = (key: string) => {
    const v = member(provenance, key);
    return typeof v === 'string' ? v : '';
  };
  const version = member(provenance, 'dembrandtVersion');
  const listed = member(provenance, 'notes');
  const notes = Array.isArray(listed)
    ? listed.filter((n): n is string => typeof n === 'string' && n.trim() !== '').slice(0, 10)
    : [];
  return {
    raw: Object.hasOwn(value, 'raw') && value.raw !== undefined ? value.raw : null,
    normalized: narrowSummary(value.normalized),
    provenance: {
      url: text('url'),
      ...(text('requestedUrl') !== '' && text('requestedUrl') !== text('url')
        ? { requestedUrl: text('requestedUrl') }
        : {}),
      dembrandtVersion: typeof version === 'string' ? version : null,
      finishedAt: text('finishedAt'),
      ...(notes.length > 0 ? { notes } : {}),
    },
  };
}

/** The host's outcome document, narrowed; anything unreadable becomes a failure with its sentence. */
export function narrowOutcome(value: unknown): ImportJobOutcome {
  if (!isPlainObject(value)) return { status: 'failed', error: { code: 'internal', message: NO_OUTCOME } };
  const status = typeof value.status === 'string' ? value.status : 'failed';
  if (status === 'completed') {
    if (!isPlainObject(value.result)) return { status: 'failed', error: { code: 'internal', message: NO_PAYLOAD } };
    return { status: 'completed', result: narrowPayload(value.result) };
  }
  if (status === 'timeout' || status === 'cancelled') return { status };
  const error = value.error;
  if (!isPlainObject(error)) return { status: 'failed', error: { code: 'internal', message: UNNAMED_FAILURE } };
  return {
    status: 'failed',
    error: {
      code: typeof error.code === 'string' ? error.code : 'internal',
      message: typeof error.message === 'string' ? error.message : '',
    },
  };
}

const NO_TOOLCHAIN = 'The backend returned no readable toolchain report.';
const NO_REQUIREMENT = 'The backend returned no readable requirement report.';

function narrowProbe(value: unknown): ToolchainProbe {
  const text = (key: string) => {
    const v = member(value, key);
    return typeof v === 'string' ? v : null;
  };
  return {
    name: text('name') ?? 'node',
    found: member(value, 'found') === true,
    path: text('path'),
    version: text('version'),
  };
}

function narrowRequirement(value: unknown): ImportRequirement {
  if (!isPlainObject(value))
    return { name: 'unknown', found: false, path: null, version: null, detail: NO_REQUIREMENT };
  return {
    name: typeof value.name === 'string' ? value.name : 'unknown',
    found: value.found === true,
    path: typeof value.path === 'string' ? value.path : null,
    version: typeof value.version === 'string' ? value.version : null,
    detail: typeof value.detail === 'string' ? value.detail : '',
  };
}

export function narrowToolchain(value: unknown): ImportToolchainStatus {
  if (!isPlainObject(value)) {
    const missing = (name: string): ImportRequirement => ({
      name,
      found: false,
      path: null,
      version: null,
      detail: NO_TOOLCHAIN,
    });
    return {
      node: { name: 'node', found: false, path: null, version: null },
      dembrandt: missing('dembrandt'),
      browser: missing('browser'),
      dembrandtPin: DEMBRANDT_PIN,
    };
  }
  return {
    node: narrowProbe(value.node),
    dembrandt: narrowRequirement(value.dembrandt),
    browser: narrowRequirement(value.browser),
    dembrandtPin: typeof value.dembrandtPin === 'string' ? value.dembrandtPin : DEMBRANDT_PIN,
  };
}

export function narrowProgress(value: unknown): ImportProgressEvent | null {
  if (!isPlainObject(value) || typeof value.message !== 'string') return null;
  return {
    type: value.type === 'log' ? 'log' : 'progress',
    message: value.message,
    at: typeof value.at === 'string' ? value.at : '',
  };
}

// ---- Addresses and sentences ----------------------------------------------------------------------------

/** Whether the text parses as an http or https address. The host checks again on its own side. */
export function isHttpHttpsUrl(text: string): boolean {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

export const TIMEOUT_SENTENCE =
  'The extraction ran out of time and was stopped, including the browser it started. Nothing was imported; try again or pick a simpler page.';
export const CANCELLED_SENTENCE =
  'The extraction was cancelled and the browser it started was shut down. Nothing was imported.';
export const BUSY_SENTENCE =
  'An extraction is already running. Wait for it to finish or cancel it before starting another.';
export const UNNAMED_SENTENCE = 'The extraction failed for an unnamed reason. Nothing was imported.';

/** The sentence shown for a failure code and the message that came with it. */
export function describeImportError(code: string, message: string): string {
  switch (code) {
    case 'timeout':
      return TIMEOUT_SENTENCE;
    case 'cancelled':
      return CANCELLED_SENTENCE;
    case 'busy':
      return BUSY_SENTENCE;
    case 'sidecar_unreadable':
      return `The extraction process could not be read: ${message}`;
    default:
      return message === '' ? UNNAMED_SENTENCE : message;
  }
}
