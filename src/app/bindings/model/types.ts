// The binding records as the element tree stores them. A binding lives on its trigger element's `bindings`
// list; the page compiler turns each one into a listener.

import type { BindingId, ElementId, SnippetId } from '../../../ir/ids';
import type { JsonValue } from '../../../ir/types';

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

export interface BindingRemoval {
  binding: Binding;
  ownerId: ElementId;
  /** The removed element ids the binding named, sorted by code point. */
  lostReferences: ElementId[];
  reason: string;
  /** The same binding converted to hand-written form. */
  manual: Binding;
}
