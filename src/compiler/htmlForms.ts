// Forms in the markup: the fields block a form with declared fields carries (an errors region and one
// labelled control per field), and the two warnings about forms nothing can send or nothing answers.

import { boundHandlerEndpoint } from './formEndpoint';
import { escapeHtmlAttribute, escapeHtmlText } from '../corpus/templateEscaping';
import { isPlainRecord } from '../ir/own';
import type { Element, ElementTree } from '../ir/types';
import { walkFrom } from '../ir/walk';
import { warn } from './context';
import { hasSubmitBinding } from './jsBindings';
import { pageElements } from './pageWalk';
import { collectHandlers, hasRoute, routeTable } from './php';
import type { EmitContext } from './types';

export interface FormField {
  name: string;
  type: string;
  label: string;
  required: boolean;
  options: string[];
  value: string;
}

/** The form's declared fields, read defensively: a hand-edited file may hold anything. */
export function declaredFields(element: Element): FormField[] {
  if (element.type !== 'form') return [];
  const schema: unknown = (element as { schema?: unknown }).schema;
  if (!Array.isArray(schema)) return [];
  const fields: FormField[] = [];
  for (const entry of schema) {
    if (!isPlainRecord(entry) || typeof entry.name !== 'string') continue;
    fields.push({
      name: entry.name,
      type: typeof entry.type === 'string' ? entry.type : 'text',
      label: typeof entry.label === 'string' && entry.label !== '' ? entry.label : entry.name,
      required: entry.required === true,
      options: Array.isArray(entry.options) ? entry.options.map((option) => String(option)) : [],
      value: typeof entry.value === 'string' ? entry.value : '',
    });
  }
  return fields;
}

/** Whether the form declares fields: the page's script then checks and sends it. */
export function hasDeclaredFields(element: Element): boolean {
  const schema: unknown = (element as { schema?: unknown }).schema;
  return element.type === 'form' && Array.isArray(schema) && schema.length > 0;
}

function formProps(element: Element): { action: string; method: string } {
  const props = isPlainRecord(element.props) ? element.props : {};
  return {
    action: typeof props.action === 'string' ? props.action : '',
    method: typeof props.method === 'string' ? props.method : '',
  };
}

function control(field: FormField, id: string, pad: string, indent: string): string[] {
  const name = escapeHtmlAttribute(field.name);
  const req = field.required ? ' required' : '';
  switch (field.type) {
    case 'textarea':
      return [`<textarea id="${id}" name="${name}"${req}></textarea>`];
    case 'select':
      return [
        `<select id="${id}" name="${name}"${req}>`,
        ...field.options.map((option) => `${pad}${indent}${indent}<option>${escapeHtmlText(option)}</option>`),
        `${pad}${indent}</select>`,
      ];
    case 'checkbox':
      return [`<input type="checkbox" id="${id}" name="${name}" value="1"${req}>`];
    case 'hidden':
      return [`<input type="hidden" name="${name}" value="${escapeHtmlAttribute(field.value)}">`];
    default:
      return [`<input type="${escapeHtmlAttribute(field.type)}" id="${id}" name="${name}"${req}>`];
  }
}

/**
 * The errors region and one labelled control per field, at the depth given by `pad`. A control's id carries
 * its form's element id, so two forms on a page that both declare a field of one name keep distinct ids and
 * each label names its own control.
 */
export function fieldsBlock(element: Element, pad: string, indent: string): string {
  const fields = declaredFields(element);
  const lines = [`${pad}<div class="mx-form-errors" role="alert"></div>`];
  for (const field of fields) {
    const name = escapeHtmlAttribute(field.name);
    const id = `mx-f-${escapeHtmlAttribute(element.id)}-${name}`;
    const [first, ...rest] = control(field, id, pad, indent);
    lines.push(
      `${pad}<div class="mx-field mx-field-${name}">`,
      `${pad}${indent}<label for="${id}">${escapeHtmlText(field.label)}</label>`,
      `${pad}${indent}${first}`,
      ...rest,
      `${pad}</div>`,
    );
  }
  return lines.join('\n');
}

function isSubmitButton(element: Element): boolean {
  return element.type === 'button' && isPlainRecord(element.props) && element.props.buttonType === 'submit';
}

/** Forms with declared fields that nothing answers, or that have no way to be sent. */
export function raiseFormWarnings(tree: ElementTree, context: EmitContext): void {
  let routes: ReturnType<typeof routeTable> | null = null;
  const contact = typeof context.options.contactEmail === 'string' ? context.options.contactEmail : '';
  for (const element of pageElements(tree)) {
    if (!hasDeclaredFields(element)) continue;
    routes ??= routeTable(collectHandlers(tree, context.options.snippets ?? {}));
    const own = formProps(element);
    // A form bound to a handler and given no action of its own posts where its binding sends it.
    const bound = own.action === '' ? boundHandlerEndpoint(element, context) : null;
    const action = bound === null ? own.action : bound.url;
    const method = own.method;
    const upper = method.toUpperCase();
    const answered =
      hasRoute(routes, action, upper) || (upper === 'POST' && contact !== '' && !hasSubmitBinding(element));
    if (!answered) {
      warn(
        context,
        'unrouted-form',
        element.id,
        `No handler on the page answers ${upper} ${action} for form ${element.name} (${element.id}); the form still renders and the browser submits it normally.`,
      );
    }
    if (!walkFrom(tree, element.id).some(isSubmitButton)) {
      warn(
        context,
        'form-no-submit',
        element.id,
        `${element.name} (${element.id}) has no submit control, so a visitor cannot send the form. Place a button element inside it and set its type to submit.`,
      );
    }
  }
}
