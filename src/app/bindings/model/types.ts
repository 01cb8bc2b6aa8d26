// The binding records as the element tree stores them. A binding lives on its trigger element's `bindings`
// list; the page compiler turns each one into a listener.

import type { BindingId, ElementId, SnippetId } from '../../../ir/ids';
import type { JsonValue } from '../../../ir/types';
import type { SnippetRegistry } from '../../../corpus/snippetRecord';

/** The closed, ordered list of events a binding may listen for. */
export const TRIGGER_EVENTS = [
  'click',
  'change',
  'submit',
  'mouseenter',
  'mouseleave',
  'focus',
  'blur',
  'load',
  'scroll',
  'keydown',
] as const;

export type TriggerEvent = (typeof TRIGGER_EVENTS)[number];

const TRIGGER_EVENT_SET: ReadonlySet<string> = new Set(TRIGGER_EVENTS);

/** Narrows a value read from a file or a frame message; never trust it otherwise. */
export function isTriggerEvent(value: unknown): value is TriggerEvent {
  return typeof value === 'string' && TRIGGER_EVENT_SET.has(value);
}

export const HTTP_METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE'] as const;
export type HttpMethod = (typeof HTTP_METHODS)[number];

/** The params key under which a hand-written binding keeps its body. */
export const MANUAL_CODE_PARAM = 'manualCode';

/** The params key that says where a binding's function came from ("converted" after a removal kept it). */
export const ORIGIN_PARAM = 'origin';

export interface BindingTrigger {
  element: ElementId;
  event: TriggerEvent;
}

export type Condition =
  | { kind: 'always' }
  | { kind: 'response-ok' }
  | { kind: 'param-truthy'; param: string }
  | { kind: 'param-equals'; param: string; value: JsonValue }
  | { kind: 'field-present'; field: string };

export interface BindingBranch {
  when: Condition;
  then: SnippetId;
  else?: SnippetId;
}

export interface BindingEndpoint {
  method: HttpMethod;
  /** Project-relative, or an absolute http or https address. */
  url: string;
  contentType: string;
}

export interface Binding {
  id: BindingId;
  trigger: BindingTrigger;
  /** The action snippet; empty only on a binding with no action. */
  action: SnippetId | '';
  targets: ElementId[];
  params: { [name: string]: JsonValue };
  branch?: BindingBranch;
  endpoint?: BindingEndpoint;
  isManual: boolean;
}

export type BindingDraft = Omit<Binding, 'id'>;

export interface OwnedBinding {
  binding: Binding;
  ownerId: ElementId;
}

/** A binding as a panel lists it: its owner, and the owner's name (empty when it has none). */
export interface BindingRef {
  binding: Binding;
  owner: ElementId;
  ownerName: string;
}

export const BINDING_ERROR_CODES = [
  'unknown-event',
  'unknown-trigger',
  'unknown-target',
  'unknown-action',
  'action-not-linked',
  'action-not-a-target',
  'unmet-requirement',
  'unknown-branch-arm',
  'branch-arm-not-a-target',
  'branch-arm-unmet-requirement',
  'condition-without-endpoint',
  'endpoint-url-invalid',
  'endpoint-method-unsupported',
  'endpoint-content-type-unsupported',
  'endpoint-handler-content-type',
  'manual-body-missing',
  'manual-body-unexpected',
] as const;

export type BindingErrorCode = (typeof BINDING_ERROR_CODES)[number];

/** One reason a binding or draft could not be emitted as it stands. */
export interface BindingError {
  code: BindingErrorCode;
  /** Null for a draft that has not joined the tree. */
  bindingId: BindingId | null;
  /** The element the refusal belongs to, or null. */
  elementId: ElementId | null;
  /** A whole sentence a panel shows as it stands. */
  message: string;
}

/** What a snippet can put on the wire, in the contract's own order; empty lists mean nothing. */
export interface RequestContract {
  methods: HttpMethod[];
  contentTypes: string[];
}

/** The one verdict on a form bound to a generated handler. */
export interface HandlerBindingCheck {
  ok: boolean;
  issues: string[];
}

/** The records actions and branch arms are resolved against, by snippet id. */
export type SnippetLibrary = SnippetRegistry;

/** The roles a binding satisfies on its own, whatever its action. */
export const SATISFIED_BY_TRIGGER: readonly string[] = ['linked.trigger'];

/** A generated PHP handler reads posted form fields and files, which a JSON body does not fill. */
export const HANDLER_CONTENT_TYPE = 'multipart/form-data';

export interface BindingRemoval {
  binding: Binding;
  ownerId: ElementId;
  /** The removed element ids the binding named, sorted by code point. */
  lostReferences: ElementId[];
  reason: string;
  /** The same binding converted to hand-written form. */
  manual: Binding;
}
