// The checks that say, when an arrow is drawn, everything that would otherwise go wrong in the visitor's
// browser. Every check runs, so a panel shows all reasons at once; a refusal is data, never a throw.

import type { SnippetV2 } from '../corpus/snippetRecord';
import type { BindingId, ElementId } from '../ir/ids';
import { hasOwn } from '../ir/own';
import type { ElementTree } from '../ir/types';
import { jsonText, listBindings, pageElements, targetsOf } from './bindingOps';
import { isUsableEndpointUrl, requestContractFor } from './requestContract';
import {
  HANDLER_CONTENT_TYPE,
  isTriggerEvent,
  MANUAL_CODE_PARAM,
  SATISFIED_BY_TRIGGER,
  type Binding,
  type BindingDraft,
  type BindingError,
  type BindingErrorCode,
  type SnippetLibrary,
} from './types';

const LINKED_ROLES = ['linked.trigger', 'linked.target', 'linked.endpoint', 'handler'];

function record(library: SnippetLibrary, id: unknown): SnippetV2 | null {
  if (typeof id !== 'string' || !hasOwn(library, id)) return null;
  return library[id] ?? null;
}

function providesRole(snippet: SnippetV2 | null, role: string): boolean {
  return snippet !== null && Array.isArray(snippet.provides) && (snippet.provides as string[]).includes(role);
}

function requiresOf(snippet: SnippetV2): string[] {
  return Array.isArray(snippet.requires) ? snippet.requires.filter((role) => typeof role === 'string') : [];
}

function armsOf(candidate: BindingDraft): string[] {
  const branch = candidate.branch;
  if (branch === undefined || branch === null) return [];
  const arms: unknown[] = [branch.then];
  if (branch.else !== undefined) arms.push(branch.else);
  return arms.map((arm) => String(arm));
}

/**
 * The roles that answer `checked`'s requirements: linked.trigger always; linked.endpoint with an endpoint;
 * linked.target when another arm, or the action (when it is not the snippet checked), provides it. A
 * snippet's own provides never answer its own requires.
 */
function satisfiedRoles(candidate: BindingDraft, library: SnippetLibrary, checked: string): Set<string> {
  const roles = new Set<string>(SATISFIED_BY_TRIGGER);
  if (candidate.endpoint !== undefined && candidate.endpoint !== null) roles.add('linked.endpoint');
  const others = armsOf(candidate).filter((arm) => arm !== checked);
  if (candidate.action !== checked) others.push(String(candidate.action));
  if (others.some((id) => providesRole(record(library, id), 'linked.target'))) roles.add('linked.target');
  return roles;
}

/** The name a sentence gives a binding: its id, or for a draft its action on its trigger element. */
function labelOf(candidate: BindingDraft, bindingId: BindingId | null): string {
  return bindingId ?? `${String(candidate.action)} on ${String(candidate.trigger?.element)}`;
}

/** Every refusal of one stored binding, or of a draft (which has no id yet). */
export function checkBinding(
  candidate: Binding | BindingDraft,
  tree: ElementTree,
  library: SnippetLibrary,
): BindingError[] {
  const bindingId = hasOwn(candidate, 'id') ? ((candidate as Binding).id ?? null) : null;
  const onPage = pageElements(tree);
  const label = labelOf(candidate, bindingId);
  const trigger: unknown = candidate.trigger?.element;
  const triggerOnPage = typeof trigger === 'string' && onPage.has(trigger);
  const owner = triggerOnPage ? (trigger as ElementId) : null;
  const errors: BindingError[] = [];
  const refuse = (code: BindingErrorCode, message: string, elementId: ElementId | null = owner) =>
    errors.push({ code, bindingId, elementId, message });

  // 1. Trigger.
  const event: unknown = candidate.trigger?.event;
  if (!isTriggerEvent(event))
    refuse('unknown-event', `${label} listens for ${jsonText(event)}, which is not a known event.`);
  if (!triggerOnPage) refuse('unknown-trigger', `${String(trigger)} is not on the page, so nothing can listen on it.`);

  // 2. Targets.
  const targets = targetsOf(candidate);
  for (const target of targets) {
    if (!onPage.has(target)) refuse('unknown-target', `${target} is not on the page.`, null);
  }

  // 3. Action, unless the body is hand-written.
  const action = String(candidate.action);
  const actionRecord = record(library, candidate.action);
  if (!candidate.isManual) {
    if (actionRecord === null) {
      refuse('unknown-action', `${label} names snippet ${action}, which is not in the library.`);
    } else {
      if (!LINKED_ROLES.some((role) => providesRole(actionRecord, role))) {
        refuse('action-not-linked', `${action} declares no linked-action role, so it cannot be an arrow's action.`);
      }
      if (
        targets.length > 0 &&
        !providesRole(actionRecord, 'linked.target') &&
        !providesRole(actionRecord, 'linked.endpoint')
      ) {
        refuse(
          'action-not-a-target',
          `${action} provides neither linked.target nor linked.endpoint, so it cannot act on ${targets.length} target(s).`,
        );
      }
      const satisfied = satisfiedRoles(candidate, library, action);
      for (const role of requiresOf(actionRecord)) {
        if (!satisfied.has(role)) {
          refuse(
            'unmet-requirement',
            `${action} requires ${role}, which this binding and the library do not provide.`,
            null,
          );
        }
      }
    }
  }

  // 4. Endpoint.
  const endpoint = candidate.endpoint;
  if (endpoint !== undefined && endpoint !== null) checkEndpoint(endpoint, action, actionRecord, refuse);

  // 5. Branch: the requirement errors follow every other error of the step.
  const branch = candidate.branch;
  if (branch !== undefined && branch !== null) {
    const kind: unknown = branch.when?.kind;
    if ((kind === 'response-ok' || kind === 'field-present') && (endpoint === undefined || endpoint === null)) {
      refuse(
        'condition-without-endpoint',
        `The branch tests ${kind}, which reads something a binding with no endpoint never receives.`,
      );
    }
    const unmet: Array<[string, string]> = [];
    for (const arm of armsOf(candidate)) {
      const armRecord = record(library, arm);
      if (armRecord === null) {
        refuse('unknown-branch-arm', `Branch arm snippet ${arm} is not in the library.`);
        continue;
      }
      if (!providesRole(armRecord, 'linked.target')) {
        refuse(
          'branch-arm-not-a-target',
          `${arm} provides no linked.target role, so it is not comparable with the other arm.`,
        );
      }
      const satisfied = satisfiedRoles(candidate, library, arm);
      for (const role of requiresOf(armRecord)) if (!satisfied.has(role)) unmet.push([arm, role]);
    }
    for (const [arm, role] of unmet) {
      refuse(
        'branch-arm-unmet-requirement',
        `${arm} requires ${role}, which this binding and the library do not provide.`,
        null,
      );
    }
  }

  // 6. The hand-written body.
  const body: unknown = candidate.params?.[MANUAL_CODE_PARAM];
  const hasBody = typeof body === 'string' && body.trim() !== '';
  if (candidate.isManual && !hasBody) refuse('manual-body-missing', `${label} is hand-written but carries no code.`);
  if (!candidate.isManual && hasBody) {
    refuse('manual-body-unexpected', `${label} draws its body from ${action}, so its manual code is never read.`);
  }
  return errors;
}

function checkEndpoint(
  endpoint: NonNullable<BindingDraft['endpoint']>,
  action: string,
  actionRecord: SnippetV2 | null,
  refuse: (code: BindingErrorCode, message: string) => void,
): void {
  if (!isUsableEndpointUrl(endpoint.url)) {
    refuse('endpoint-url-invalid', `${jsonText(endpoint.url)} is not a usable endpoint URL.`);
    return;
  }
  // A handler is the destination of a form's submit, judged by the form-to-handler check instead.
  if (actionRecord === null || providesRole(actionRecord, 'handler')) return;
  if (providesRole(actionRecord, 'linked.endpoint')) {
    if (endpoint.contentType !== HANDLER_CONTENT_TYPE) {
      refuse(
        'endpoint-handler-content-type',
        `${action} is a server-side handler, which receives ${HANDLER_CONTENT_TYPE}, not ${String(endpoint.contentType)}.`,
      );
    }
    return;
  }
  const contract = requestContractFor(actionRecord);
  if (contract.methods.length === 0) {
    refuse('endpoint-method-unsupported', `${action} declares no net.* hook, so it cannot issue any request.`);
    return;
  }
  if (!(contract.methods as string[]).includes(endpoint.method)) {
    refuse(
      'endpoint-method-unsupported',
      `${action} can issue ${contract.methods.join(', ')}, not ${String(endpoint.method)}.`,
    );
  }
  if (!contract.contentTypes.includes(endpoint.contentType)) {
    refuse(
      'endpoint-content-type-unsupported',
      `${action} can send ${contract.contentTypes.join(', ')}, not ${String(endpoint.contentType)}.`,
    );
  }
}

/** The same checks for a draft that has not joined the tree. */
export function bindingErrorsFor(draft: BindingDraft, tree: ElementTree, library: SnippetLibrary): BindingError[] {
  const { trigger, action, targets, params, branch, endpoint, isManual } = draft;
  const bare: BindingDraft = { trigger, action, targets, params, isManual };
  if (branch !== undefined) bare.branch = branch;
  if (endpoint !== undefined) bare.endpoint = endpoint;
  return checkBinding(bare, tree, library);
}

/** Every binding of the page checked, in emission order. */
export function validateBindings(tree: ElementTree, library: SnippetLibrary): BindingError[] {
  return listBindings(tree).flatMap(({ binding }) => checkBinding(binding, tree, library));
}
