// A form's declared fields as the properties panel edits them: the refusals a new field earns and the tree
// with the form's field list replaced. The compiler writes one labelled control per declared field, checks it
// in the browser and plants the form's defences beside it.

import { withElements } from '../../ir/insert';
import type { Element, ElementTree, FieldDescriptor, FormFieldType } from '../../ir/types';
import { findElement } from '../../ir/walk';

/** The kinds a field can be given here; a choice list and a fixed hidden value need more than one row. */
export const FIELD_TYPE_CHOICES: ReadonlyArray<readonly [FormFieldType, string]> = [
  ['text', 'Text'],
  ['email', 'Email address'],
  ['textarea', 'Several lines'],
  ['number', 'Number'],
  ['checkbox', 'Tick box'],
];

export interface FieldDraft {
  name: string;
  label: string;
  type: FormFieldType;
  required: boolean;
  dbColumn: string;
}

const FIELD_NAME = /^[A-Za-z][A-Za-z0-9_-]*$/;
const COLUMN_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

export function declaredFieldsOf(form: Element): FieldDescriptor[] {
  const schema: unknown = (form as { schema?: unknown }).schema;
  return Array.isArray(schema) ? (schema as FieldDescriptor[]) : [];
}

/** Why the drafted field cannot join the form, or null when it can. */
export function fieldDraftRefusal(fields: readonly FieldDescriptor[], draft: FieldDraft): string | null {
  const name = draft.name.trim();
  if (name === '') return 'A field needs a name: it is what the form posts the value under.';
  if (!FIELD_NAME.test(name))
    return `"${name}" cannot be a field name: a name starts with a letter and holds only letters, digits, "_" and "-".`;
  if (name.toLowerCase().startsWith('mx_'))
    return `"${name}" cannot be a field name: names beginning with "mx_" belong to the form's own defences.`;
  if (fields.some((field) => field.name === name))
    return `The form already has a field named "${name}": each field posts under a name of its own.`;
  const column = draft.dbColumn.trim();
  if (column !== '' && !COLUMN_NAME.test(column))
    return `"${column}" cannot be a column name: it starts with a letter or "_" and holds only letters, digits and "_".`;
  return null;
}

export function fieldFromDraft(draft: FieldDraft): FieldDescriptor {
  const field: FieldDescriptor = { name: draft.name.trim(), type: draft.type, required: draft.required };
  const label = draft.label.trim();
  if (label !== '') field.label = label;
  const column = draft.dbColumn.trim();
  if (column !== '') field.dbColumn = column;
  return field;
}

/** The tree with the form's declared fields replaced; the same tree when the id names no form. */
export function withFormFields(tree: ElementTree, formId: string, fields: readonly FieldDescriptor[]): ElementTree {
  const form = findElement(tree, formId);
  if (form === null || form.type !== 'form') return tree;
  return withElements(tree, [{ ...form, schema: [...fields] } as Element]);
}

/** How a declared field reads in the list. */
export function fieldSummary(field: FieldDescriptor): string {
  const kind = FIELD_TYPE_CHOICES.find(([type]) => type === field.type)?.[1] ?? field.type;
  const parts = [field.name, kind];
  if (field.required) parts.push('required');
  if (typeof field.dbColumn === 'string' && field.dbColumn !== '') parts.push(`stored in ${field.dbColumn}`);
  return `${field.label ?? field.name} (${parts.join(', ')})`;
}
