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

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * The names the handler's code reads from its posted input, or null when that cannot be told: no code, no
 * parameter to read from, or the input used otherwise than by a quoted key (passed on, looped over).
 */
export function postedKeysRead(phpCode: string | null | undefined): Set<string> | null {
  if (typeof phpCode !== 'string') return null;
  const signature = /function\s+\w+\s*\(\s*(?:\??[A-Za-z_\\][\w\\]*\s+)?&?\$(\w+)/.exec(phpCode);
  if (signature === null) return null;
  const input = escapeRegExp(`$${signature[1]}`);
  const uses = [...phpCode.matchAll(new RegExp(`${input}\\b(\\s*\\[\\s*(['"])(\\w+)\\2\\s*\\])?`, 'g'))];
  // The first use is the parameter itself; every other must be a read by a quoted key.
  if (uses.slice(1).some((use) => use[1] === undefined)) return null;
  return new Set(uses.slice(1).map((use) => use[3] as string));
}

/**
 * The form-side sentences: method, columns no field supplies, fields naming columns no table has. A column the
 * handler's code fills itself (one it never reads from the posted input, such as a time of receipt) is not asked
 * of the form; without the code to tell, every column but the key is.
 */
export function formHandlerIssues(form: Element, declaration: HandlerDeclaration, phpCode?: string | null): string[] {
  const issues: string[] = [];
  const route = jsonText(declaration.route);
  const method = formMethod(form);
  if (method !== declaration.method) {
    issues.push(`The form submits with ${method}, but the handler at ${route} answers ${declaration.method}.`);
  }

  const fields = declaredFields(form);
  const supplied = new Set(fields.map((field) => field.dbColumn).filter((column) => typeof column === 'string'));
  const tables = tablesOf(declaration);
  const posted = postedKeysRead(phpCode);
  for (const table of tables) {
    const columns = Array.isArray(table.columns) ? table.columns : [];
    // The primary key is minted by the handler's insert, never posted.
    const missing = columns.filter(
      (column) => !column.primaryKey && !supplied.has(column.name) && (posted === null || posted.has(column.name)),
    );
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
  phpCode?: string | null,
): HandlerBindingCheck {
  const issues = formHandlerIssues(form, declaration, phpCode);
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
