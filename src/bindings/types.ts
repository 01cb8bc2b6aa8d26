// The binding records as the element tree stores them. A binding lives on its trigger element's `bindings`
// list; the page compiler turns each one into a listener.

import type { SnippetRegistry } from '../corpus/snippetRecord';
import type { BindingId, ElementId } from '../ir/ids';
import type { Binding, HttpMethod } from '../ir/types';

export { TRIGGER_EVENTS, isTriggerEvent, type TriggerEvent } from '../ir/ids';
export { HTTP_METHODS, MANUAL_CODE_PARAM, ORIGIN_PARAM } from '../ir/types';
export type {
  HttpMethod,
  BindingTrigger,
  Condition,
  BindingBranch,
  BindingEndpoint,
  Binding,
  BindingRemoval,
} from '../ir/types';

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
