// One block per form with declared fields: its field data, the kernel, the defence fields and the submit
// listener. What a valid submit does depends on who answers the form: a placed handler (its answer is
// shown in the form), the visitor's mail client (no handler, a POST form and a contact address), or the
// browser itself (every other form, and any form whose own binding listens for "submit").

import { hasForbiddenUrlScheme } from '../corpus/templateEscaping';
import { isPlainRecord } from '../ir/own';
import type { Element, ElementTree } from '../ir/types';
import { hasDeclaredFields } from './htmlForms';
import { hasSubmitBinding } from './jsBindings';
import { fieldData, type FieldData } from './jsFormRules';
import { KERNEL_LINES, REQUEST_FAILED_MESSAGE } from './jsFormKernel';
import { pageElements } from './pageWalk';
import { commentText, elementQuery, jsString } from './jsText';
import {
  collectHandlers,
  FORM_STAMP_ROUTE,
  hasRoute,
  HONEYPOT_FIELD,
  routeTable,
  TIMING_FIELD,
  type HandlerRoute,
} from './php';
import type { EmitContext } from './types';

export type FormMode = 'handler' | 'mailto' | 'native';

export const MAILTO_DEFAULT_SUBJECT = 'Website message';
export { REQUEST_FAILED_MESSAGE };

function textProp(element: Element, key: string): string {
  const props = isPlainRecord(element.props) ? element.props : {};
  const value = props[key];
  return typeof value === 'string' ? value : '';
}

/** The declared fields with a name, read defensively: a hand-edited file may hold anything. */
function schemaFields(element: Element): FieldData[] {
  const schema: unknown = (element as { schema?: unknown }).schema;
  if (!Array.isArray(schema)) return [];
  return schema
    .filter((entry) => isPlainRecord(entry) && typeof entry.name === 'string')
    .map((entry) =>
      fieldData({
        name: entry.name as string,
        type: typeof entry.type === 'string' ? entry.type : 'text',
        required: entry.required === true,
        validate: entry.validate,
      }),
    );
}

/** Who answers a valid submit of the form. */
export function formMode(form: Element, routes: readonly HandlerRoute[], contactEmail: string): FormMode {
  if (hasSubmitBinding(form)) return 'native';
  const method = textProp(form, 'method').toUpperCase();
  if (hasRoute(routes, textProp(form, 'action'), method)) return 'handler';
  if (method === 'POST' && contactEmail !== '') return 'mailto';
  return 'native';
}

/** Whether the markup carries the success address (the same test the markup pass makes). */
function hasSuccessAddress(form: Element): boolean {
  const address = textProp(form, 'successUrl');
  return address.trim() !== '' && !hasForbiddenUrlScheme(address);
}

function header(form: Element, mode: FormMode, contactEmail: string): string {
  const id = form.id;
  switch (mode) {
    case 'handler':
      return `// form ${id}: declared fields, validated before submit, answered by the handler at ${commentText(textProp(form, 'action'))}.`;
    case 'mailto':
      return `// form ${id}: declared fields, validated before submit; no handler answers it, so a valid submit opens the visitor's mail client at ${commentText(contactEmail)}.`;
    default:
      return `// form ${id}: declared fields, validated before submit; no handler answers it, so the browser submits it normally.`;
  }
}

const VALIDATION = [
  'const failures = [];',
  'for (const field of fields) {',
  '  const failure = mxCheckField(field, mxFieldValue(form.elements.namedItem(field.name), field.kind));',
  '  if (failure !== null) { failures.push(failure); }',
  '}',
  "if (region !== null) { region.textContent = ''; }",
  'if (failures.length > 0) {',
  '  event.preventDefault();',
  '  if (region !== null) {',
  '    for (const failure of failures) {',
  "      const line = document.createElement('p');",
  '      line.textContent = failure;',
  '      region.appendChild(line);',
  '    }',
  '  }',
  '  return;',
  '}',
];

function mailtoLines(contactEmail: string): string[] {
  return [
    'event.preventDefault();',
    'const data = new FormData(form);',
    "const subjectValue = data.get('subject');",
    "const summaryValue = data.get('summary');",
    "const subject = typeof subjectValue === 'string' && subjectValue !== ''",
    '  ? subjectValue',
    `  : (typeof summaryValue === 'string' && summaryValue !== '' ? summaryValue : ${jsString(MAILTO_DEFAULT_SUBJECT)});`,
    'const lines = [];',
    'data.forEach(function (value, key) {',
    "  if (defenceNames.indexOf(key) < 0) { lines.push(key + ': ' + String(value)); }",
    '});',
    `window.location.href = 'mailto:' + ${jsString(contactEmail)} + '?subject=' + encodeURIComponent(subject)`,
    "  + '&body=' + encodeURIComponent(lines.join('\\n'));",
  ];
}

function handlerLines(form: Element): string[] {
  const get = textProp(form, 'method').toUpperCase() === 'GET';
  const success = hasSuccessAddress(form)
    ? [
        "    const address = form.getAttribute('data-mx-success');",
        "    if (address !== null && address !== '') { window.location.href = address; }",
      ]
    : [];
  const send = get
    ? [
        'const query = new URLSearchParams(new FormData(form)).toString();',
        "fetch(form.getAttribute('action') + '?' + query, { method: 'GET' })",
      ]
    : [
        'const payload = {};',
        'new FormData(form).forEach(function (value, key) { payload[key] = String(value); });',
        "fetch(form.getAttribute('action'), {",
        "  method: 'POST',",
        "  headers: { 'Content-Type': 'application/json' },",
        '  body: JSON.stringify(payload),',
        '})',
      ];
  return [
    'event.preventDefault();',
    'const complete = function (answer) {',
    '  if (region !== null) {',
    "    region.textContent = '';",
    "    const line = document.createElement('p');",
    "    line.textContent = answer !== null && typeof answer === 'object' && typeof answer.message === 'string' ? answer.message : '';",
    '    region.appendChild(line);',
    '  }',
    "  if (answer !== null && typeof answer === 'object' && answer.success === true) {",
    '    form.reset();',
    // The stamp was spent on this submission; the next one needs its own.
    '    renewStamp();',
    ...success,
    '  }',
    '};',
    `const fail = function () { complete({ success: false, message: ${jsString(REQUEST_FAILED_MESSAGE)} }); };`,
    ...send,
    '  .then(function (response) { return response.json(); })',
    '  .then(complete, fail);',
  ];
}

/**
 * Where the form asks for its stamp, from the page's own folder: a routed page lives in folders and
 * climbs out of them. Only a page that ships the runtime asks; without it nothing issues a stamp.
 */
function stampAddress(routes: readonly HandlerRoute[], context: EmitContext): string | null {
  return routes.length === 0 ? null : `${context.rootPrefix}${FORM_STAMP_ROUTE.slice(1)}`;
}

// The kernel every form block carries, indented once rather than once per form.
const INDENTED_KERNEL = KERNEL_LINES.map((line) => `  ${line}`).join('\n');

function formBlock(form: Element, routes: readonly HandlerRoute[], context: EmitContext): string {
  const contactEmail = typeof context.options.contactEmail === 'string' ? context.options.contactEmail : '';
  const mode = formMode(form, routes, contactEmail);
  const stampUrl = stampAddress(routes, context);
  const fields = schemaFields(form).map((field) => JSON.stringify(field));
  const body = [
    ...VALIDATION,
    ...(mode === 'native' ? ['return;'] : mode === 'mailto' ? mailtoLines(contactEmail) : handlerLines(form)),
  ];
  return [
    header(form, mode, contactEmail),
    '(function () {',
    `  const form = ${elementQuery(form.id)};`,
    '  if (form === null) { return; }',
    "  const region = form.querySelector('.mx-form-errors');",
    `  const fields = [${fields.join(', ')}];`,
    `  const defenceNames = [${JSON.stringify(HONEYPOT_FIELD)}, ${JSON.stringify(TIMING_FIELD)}];`,
    `  const stampUrl = ${stampUrl === null ? 'null' : jsString(stampUrl)};`,
    '  const renewStamp = mxPlantDefences(form, defenceNames, stampUrl);',
    INDENTED_KERNEL,
    "  form.addEventListener('submit', function (event) {",
    ...body.map((line) => `    ${line}`),
    '  });',
    '})();',
  ].join('\n');
}

/** One block per form with declared fields, in document order. */
export function formBlocks(tree: ElementTree, context: EmitContext): string[] {
  const forms = pageElements(tree).filter(hasDeclaredFields);
  if (forms.length === 0) return [];
  const routes = routeTable(collectHandlers(tree, context.options.snippets ?? {}));
  return forms.map((form) => formBlock(form, routes, context));
}
