// One listener per binding, in the binding model's emission order. A binding the model refuses writes
// nothing (a listener that throws before it does anything is worse than none); each reason becomes a
// warning in the model's own words.

import type { SnippetV2 } from '../corpus/snippetRecord';
import { render, type TemplateScalar } from '../corpus/templateLanguage';
import { checkBinding, endpointKind, listBindings, MANUAL_CODE_PARAM, manualBody } from '../bindings';
import type { Binding, Condition } from '../bindings';
import { hasOwn, isPlainRecord } from '../ir/own';
import type { Element, ElementTree } from '../ir/types';
import { classNameFor } from '../ir/walk';
import type { ElementId } from '../ir/ids';
import { warn } from './context';
import { commentText, elementQuery, indentPiece, jsLiteral, jsString } from './jsText';
import { fromRoot } from './references';
import { REQUEST_FAILED_MESSAGE } from './jsFormKernel';
import type { EmitContext } from './types';

/** Whether a binding on the form element listens for "submit" (its own script then owns the submit). */
export function hasSubmitBinding(form: Element): boolean {
  const bindings: unknown = form.bindings;
  if (!Array.isArray(bindings)) return false;
  return bindings.some(
    (binding) => isPlainRecord(binding) && isPlainRecord(binding.trigger) && binding.trigger.event === 'submit',
  );
}

/**
 * Whether the binding's action is answered by the site's own PHP: a record that provides linked.endpoint, or
 * the handler itself when a form is bound straight to it. Either takes the form as multipart, as a browser
 * sends it.
 */
export function postsToGeneratedHandler(record: SnippetV2 | null): boolean {
  if (endpointKind(record) === 'generated-handler') return true;
  return Array.isArray(record?.provides) && (record.provides as unknown[]).includes('handler');
}

export function libraryRecord(context: EmitContext, id: unknown): SnippetV2 | null {
  const registry = context.options.snippets ?? {};
  if (typeof id !== 'string' || !hasOwn(registry, id)) return null;
  const record = registry[id];
  return isPlainRecord(record) ? record : null;
}

function otherParams(binding: Binding): Record<string, unknown> {
  const params: unknown = binding.params;
  if (!isPlainRecord(params)) return {};
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(params)) if (key !== MANUAL_CODE_PARAM) out[key] = params[key];
  return out;
}

function scalarParams(binding: Binding): Record<string, TemplateScalar> {
  const params: unknown = binding.params;
  const out: Record<string, TemplateScalar> = {};
  if (!isPlainRecord(params)) return out;
  for (const key of Object.keys(params)) {
    const value = params[key];
    if (
      typeof value === 'string' ||
      typeof value === 'boolean' ||
      (typeof value === 'number' && Number.isFinite(value))
    )
      out[key] = value;
  }
  return out;
}

/** A record's script rendered for the binding's trigger; a failure is warned about and renders nothing. */
function renderAction(context: EmitContext, binding: Binding, record: SnippetV2): string {
  const source = record.code_blocks?.javascript_code;
  if (typeof source !== 'string' || source.trim() === '') return '';
  const trigger = binding.trigger.element;
  try {
    return render(
      source,
      { parameters: scalarParams(binding), id: trigger, className: classNameFor(trigger as ElementId), children: '' },
      'js',
    ).text.trim();
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    warn(context, 'binding-not-emitted', trigger, `${String(record.id)}: ${reason}`);
    return '';
  }
}

function condition(when: Condition): string {
  switch (when.kind) {
    case 'always':
      return 'true';
    case 'response-ok':
      return 'response.ok';
    case 'field-present':
      return `payload[${jsString(String(when.field))}] !== undefined`;
    case 'param-truthy':
      return `Boolean(params[${jsString(String(when.param))}])`;
    case 'param-equals':
      return `params[${jsString(String(when.param))}] === ${jsLiteral(when.value)}`;
    default:
      return 'false';
  }
}

function readsParams(binding: Binding): boolean {
  const kind: unknown = binding.branch?.when?.kind;
  return kind === 'param-truthy' || kind === 'param-equals';
}

/** The action, or the branch form when the binding branches. */
function actionLines(context: EmitContext, binding: Binding): string[] {
  const branch = binding.branch;
  if (branch === undefined || branch === null) {
    const code = binding.isManual
      ? (manualBody(binding) ?? '').trim()
      : renderAction(context, binding, libraryRecord(context, binding.action) as SnippetV2);
    return code === '' ? [] : indentPiece(code, '');
  }
  const arm = (id: unknown): string[] => {
    const record = libraryRecord(context, id);
    if (record === null) {
      warn(
        context,
        'binding-not-emitted',
        binding.trigger.element,
        `${binding.id} names branch arm ${String(id)}, which is not in the library.`,
      );
      return [];
    }
    const code = renderAction(context, binding, record);
    return code === '' ? [] : indentPiece(code, '  ');
  };
  const lines = [`if (${condition(branch.when)}) {`, ...arm(branch.then)];
  if (branch.else === undefined) return [...lines, '}'];
  return [...lines, '} else {', ...arm(branch.else), '}'];
}

/**
 * The listener's body. With an endpoint the trigger's form (the trigger itself, or the form it sits in) is
 * sent, and the action runs once the answer is in, with the response in scope. A GET carries its fields
 * in the query, since a request of that method cannot have a body.
 */
function bodyLines(context: EmitContext, binding: Binding): string[] {
  const action = actionLines(context, binding);
  const endpoint = binding.endpoint;
  if (endpoint === undefined || endpoint === null) return action;
  const url = jsString(fromRoot(String(endpoint.url), context.rootPrefix));
  const method = String(endpoint.method).toUpperCase();
  const handler = postsToGeneratedHandler(libraryRecord(context, binding.action));
  const lines = [
    'event.preventDefault();',
    "const source = event.currentTarget instanceof HTMLFormElement ? event.currentTarget : event.currentTarget.closest('form');",
    'const payload = {};',
    'new FormData(source === null ? undefined : source).forEach((value, key) => { payload[key] = value; });',
  ];
  if (method === 'GET') {
    lines.push(
      'const query = new URLSearchParams(payload).toString();',
      `fetch(query === '' ? ${url} : ${url} + (${url}.indexOf('?') < 0 ? '?' : '&') + query, { method: 'GET' })`,
    );
  } else if (handler) {
    lines.push(
      `fetch(${url}, { method: ${jsString(method)}, body: new FormData(source === null ? undefined : source) })`,
    );
  } else {
    lines.push(
      `fetch(${url}, {`,
      `  method: ${jsString(method)},`,
      `  headers: { 'Content-Type': ${jsString(String(endpoint.contentType))} },`,
      '  body: JSON.stringify(payload),',
      '})',
    );
  }
  // A submit the form's own checks refused is not sent.
  const checked = binding.trigger.event === 'submit' ? ['if (event.defaultPrevented) { return; }'] : [];
  if (!handler || method === 'GET') {
    return [
      ...checked,
      ...lines,
      '  .then((response) => {',
      ...action.map((line) => (line === '' ? '' : `    ${line}`)),
      '  });',
    ];
  }
  // The runtime spends the form's stamp on a POST it takes: the form fetches its next one. The handler's
  // sentence is the visitor's answer, shown where the form shows its refusals, as a handler's form does.
  return [
    ...checked,
    ...lines,
    '  .then((response) => {',
    "    if (source !== null) { source.dispatchEvent(new Event('mx-stamp-spent')); }",
    '    response.clone().json().then((answer) => answer, () => null).then((answer) => {',
    "      const told = answer !== null && typeof answer === 'object' && typeof answer.message === 'string';",
    `      mxTell(source, told ? answer.message : ${jsString(REQUEST_FAILED_MESSAGE)});`,
    '      if (told && answer.success === true && source !== null) { source.reset(); }',
    '    });',
    ...action.map((line) => (line === '' ? '' : `    ${line}`)),
    `  }, () => { mxTell(source, ${jsString(REQUEST_FAILED_MESSAGE)}); });`,
  ];
}

/** The line that writes one sentence into the form's message region, when it has one. */
const TELL_LINES = [
  'function mxTell(form, sentence) {',
  "  const region = form === null ? null : form.querySelector('.mx-form-errors');",
  '  if (region === null) { return; }',
  "  region.textContent = '';",
  "  const line = document.createElement('p');",
  '  line.textContent = sentence;',
  '  region.appendChild(line);',
  '}',
];

function postsFormToHandler(context: EmitContext, binding: Binding): boolean {
  const endpoint = binding.endpoint;
  if (endpoint === undefined || endpoint === null || String(endpoint.method).toUpperCase() === 'GET') return false;
  return postsToGeneratedHandler(libraryRecord(context, binding.action));
}

function listener(context: EmitContext, binding: Binding): string {
  const trigger = binding.trigger.element;
  const targets = Array.isArray(binding.targets) ? binding.targets : [];
  const params = otherParams(binding);
  const lines = [
    `// ${commentText(`${binding.id}: ${binding.action} on ${binding.trigger.event} of ${trigger}`)}`,
    '(function () {',
    `  const trigger = ${elementQuery(trigger)};`,
    '  if (trigger === null) { return; }',
    `  const target = ${targets.length > 0 ? elementQuery(targets[0]) : 'null'};`,
  ];
  // A condition that reads a parameter needs the object even when the binding sets none.
  if (Object.keys(params).length > 0) lines.push(`  const params = ${jsLiteral(params)};`);
  else if (readsParams(binding)) lines.push('  const params = {};');
  if (postsFormToHandler(context, binding)) lines.push(...TELL_LINES.map((line) => `  ${line}`));
  lines.push(
    `  trigger.addEventListener(${jsString(String(binding.trigger.event))}, (event) => {`,
    ...bodyLines(context, binding).map((line) => (line === '' ? '' : `    ${line}`)),
    '  });',
    '})();',
  );
  return lines.join('\n');
}

/** The page's listeners joined by one empty line, with a newline after the last, or the empty text. */
export function emitBindingJs(tree: ElementTree, context: EmitContext): string {
  const listeners: string[] = [];
  for (const { binding, ownerId } of listBindings(tree)) {
    if (!isPlainRecord(binding)) continue;
    if (!binding.isManual && libraryRecord(context, binding.action) === null) {
      warn(
        context,
        'binding-not-emitted',
        ownerId,
        `${String(binding.id)} names snippet ${String(binding.action)}, which is not in the library.`,
      );
      continue;
    }
    const refusals = checkBinding(binding, tree, context.options.snippets ?? {});
    for (const refusal of refusals) warn(context, 'binding-not-emitted', ownerId, refusal.message);
    if (refusals.length > 0) continue;
    listeners.push(listener(context, binding));
  }
  return listeners.length === 0 ? '' : `${listeners.join('\n\n')}\n`;
}
