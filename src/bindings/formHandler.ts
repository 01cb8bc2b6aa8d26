// The one verdict on a form bound to a generated PHP handler: does the form post what the handler's tables
// need, with the handler's method, to the handler's route?

import type { HandlerDeclaration } from '../corpus/snippetRecord';
import type { Element, FieldDescriptor } from '../ir/types';
import { jsonText } from './bindingOps';
import type { BindingEndpoint, HandlerBindingCheck } from './types';

function declaredFields(form: Element): FieldDescriptor[] {
  const schema: unknown = (form as { schema?: unknown }).schema;
  return Array.isArray(schema) ? (schema as FieldDescriptor[]) : [];
}

function formMethod(form: Element): string {
  const method: unknown = (form.props as { method?: unknown } | undefined)?.method;
  return typeof method === 'string' ? method.toUpperCase() : '';
}

function tablesOf(declaration: HandlerDeclaration): HandlerDeclaration['schema'] {
  return Array.isArray(declaration.schema) ? declaration.schema : [];
}

/** The form-side sentences: method, columns no field supplies, fields naming columns no table has. */
export function formHandlerIssues(form: Element, declaration: HandlerDeclaration): string[] {
  const issues: string[] = [];
  const route = jsonText(declaration.route);
  const method = formMethod(form);
  if (method !== declaration.method) {
    issues.push(`The form submits with ${method}, but the handler at ${route} answers ${declaration.method}.`);
  }

  const fields = declaredFields(form);
  const supplied = new Set(fields.map((field) => field.dbColumn).filter((column) => typeof column === 'string'));
  const tables = tablesOf(declaration);
  for (const table of tables) {
    const columns = Array.isArray(table.columns) ? table.columns : [];
    // The primary key is minted by the handler's insert, never posted.
    const missing = columns.filter((column) => !column.primaryKey && !supplied.has(column.name));
    if (missing.length > 0) {
      issues.push(
        `No form field supplies the handler's table ${jsonText(table.name)} with ${missing.map((column) => jsonText(column.name)).join(', ')}.`,
      );
    }
  }

  const known = new Set(
    tables.flatMap((table) => (Array.isArray(table.columns) ? table.columns : []).map((column) => column.name)),
  );
  for (const field of fields) {
    if (typeof field.dbColumn === 'string' && !known.has(field.dbColumn)) {
      issues.push(
        `The form field ${jsonText(field.name)} declares the column ${jsonText(field.dbColumn)}, which appears in no table the handler declares.`,
      );
    }
  }
  return issues;
}

/** The form-side sentences, then whether the binding's endpoint reaches the handler at all. */
export function checkFormHandlerBinding(
  form: Element,
  declaration: HandlerDeclaration,
  endpoint?: BindingEndpoint | null,
): HandlerBindingCheck {
  const issues = formHandlerIssues(form, declaration);
  const route = jsonText(declaration.route);
  if (endpoint === undefined || endpoint === null) {
    issues.push(`The binding declares no endpoint, so the form would never reach the handler at ${route}.`);
    return { ok: false, issues };
  }
  if (endpoint.url !== declaration.route) {
    issues.push(`The binding addresses ${jsonText(endpoint.url)}, but the handler answers the route ${route}.`);
  }
  if (endpoint.method !== declaration.method) {
    issues.push(`The binding sends ${endpoint.method}, but the handler answers ${declaration.method}.`);
  }
  return { ok: issues.length === 0, issues };
}
