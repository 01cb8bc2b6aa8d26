// How a binding is presented on the canvas and in the panels: the shape its connector takes, where its
// function came from and which worked pattern it is, the last two kept in reserved parameters of the binding.

import { ORIGIN_PARAM, type Binding, type BindingDraft } from './types';

/** The parameter names a binding keeps for itself; no snippet's own form writes them. */
export const RESERVED_PARAMS: readonly string[] = ['origin', 'case'];
export const CASE_PARAM = 'case';

export type BindingOrigin = 'curated' | 'library' | 'model' | 'manual' | 'converted';
export type BindingCase = 'update' | 'conditional' | 'api' | 'database' | 'manual';
export type BindingKind = 'plain' | 'conditional' | 'api' | 'manual';

export const BINDING_CASES: readonly BindingCase[] = ['update', 'conditional', 'api', 'database', 'manual'];

export interface BindingKindSpec {
  label: string;
  colour: string;
  /** The stroke's dash array; empty for a solid line. */
  dash: string;
}

export const BINDING_KIND_SPECS: Readonly<Record<BindingKind, BindingKindSpec>> = {
  plain: { label: 'Direct action', colour: '#5aa9ff', dash: '' },
  conditional: { label: 'Conditional', colour: '#ffb454', dash: '6 4' },
  api: { label: 'Endpoint call', colour: '#b98cff', dash: '2 4' },
  manual: { label: 'Hand-written', colour: '#7ddc9a', dash: '10 3 2 3' },
};

export const ORIGIN_WORDS: Readonly<Record<BindingOrigin, string>> = {
  curated: 'Curated',
  library: 'Library',
  model: 'Model suggestion',
  manual: 'Hand-written',
  converted: 'Converted',
};

const NAMED_ORIGINS: ReadonlySet<string> = new Set(['model', 'manual', 'converted', 'library']);
const CASES: ReadonlySet<string> = new Set(BINDING_CASES);

/** The declared case, when it is one of the five. */
export function bindingCaseOf(binding: Pick<Binding, 'params'>): BindingCase | null {
  const value: unknown = binding.params?.[CASE_PARAM];
  return typeof value === 'string' && CASES.has(value) ? (value as BindingCase) : null;
}

/** Anything unnamed reads as curated: bindings written before the key existed came from the curated list. */
export function bindingOriginOf(binding: Pick<Binding, 'params'>): BindingOrigin {
  const value: unknown = binding.params?.[ORIGIN_PARAM];
  return typeof value === 'string' && NAMED_ORIGINS.has(value) ? (value as BindingOrigin) : 'curated';
}

/** The declared case first, because it is the user's choice; then the binding's shape. */
export function bindingKind(binding: Pick<Binding, 'params' | 'isManual' | 'branch' | 'endpoint'>): BindingKind {
  const declared = bindingCaseOf(binding);
  if (declared === 'conditional') return 'conditional';
  if (declared === 'api' || declared === 'database') return 'api';
  if (binding.isManual === true || declared === 'manual') return 'manual';
  if (binding.branch !== undefined && binding.branch !== null) return 'conditional';
  if (binding.endpoint !== undefined && binding.endpoint !== null) return 'api';
  return 'plain';
}

export function bindingKindSpec(kind: BindingKind): BindingKindSpec {
  return BINDING_KIND_SPECS[kind];
}

/** A copy with only the origin parameter set. */
export function withOrigin<T extends Binding | BindingDraft>(binding: T, origin: BindingOrigin): T {
  return { ...binding, params: { ...(binding.params ?? {}), [ORIGIN_PARAM]: origin } };
}

/** A draft built field by field, so editing it never reaches back into the binding it came from. */
export function draftOf(binding: Binding | BindingDraft): BindingDraft {
  const draft: BindingDraft = {
    trigger: { element: binding.trigger.element, event: binding.trigger.event },
    action: binding.action,
    targets: Array.isArray(binding.targets) ? [...binding.targets] : [],
    params: { ...(binding.params ?? {}) },
    isManual: binding.isManual === true,
  };
  if (binding.branch !== undefined && binding.branch !== null) {
    draft.branch = { ...binding.branch, when: { ...binding.branch.when } };
  }
  if (binding.endpoint !== undefined && binding.endpoint !== null) draft.endpoint = { ...binding.endpoint };
  return draft;
}
