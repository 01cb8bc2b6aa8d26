// A form's declared fields: listed, added and removed here. Each change is one undo step.

import { useId, useState } from 'react';

import type { Element, FieldDescriptor, FormFieldType } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { Alert, CheckField, Note, PropertySection } from '../shared/fields';
import {
  declaredFieldsOf,
  FIELD_TYPE_CHOICES,
  fieldDraftRefusal,
  fieldFromDraft,
  fieldSummary,
  withFormFields,
  type FieldDraft,
} from '../../services/properties/formFields';

const EMPTY_DRAFT: FieldDraft = { name: '', label: '', type: 'text', required: false, dbColumn: '' };

function writeFields(formId: string, fields: readonly FieldDescriptor[], label: string): void {
  const state = projectStore.getState();
  const next = withFormFields(state.tree, formId, fields);
  if (next !== state.tree) state.commitTree(next, label);
}

/** One text box of the new field's draft, with its label. */
function DraftText(props: {
  id: string;
  label: string;
  placeholder?: string;
  value: string;
  set: (value: string) => void;
}) {
  return (
    <div className="props-field">
      <label htmlFor={props.id}>{props.label}</label>
      <input
        id={props.id}
        type="text"
        placeholder={props.placeholder}
        value={props.value}
        onChange={(event) => props.set(event.target.value)}
      />
    </div>
  );
}

export function FormFieldsSection({ element }: { element: Element }) {
  const ids = { name: useId(), label: useId(), type: useId(), column: useId() };
  const [draft, setDraft] = useState<FieldDraft>(EMPTY_DRAFT);
  const [refused, setRefused] = useState('');
  const fields = declaredFieldsOf(element);
  const change = (patch: Partial<FieldDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const text = (id: string, key: 'name' | 'label' | 'dbColumn', label: string, placeholder?: string) => (
    <DraftText
      id={id}
      label={label}
      placeholder={placeholder}
      value={draft[key]}
      set={(value) => change({ [key]: value })}
    />
  );
  const add = () => {
    const refusal = fieldDraftRefusal(fields, draft);
    setRefused(refusal ?? '');
    if (refusal !== null) return;
    writeFields(element.id, [...fields, fieldFromDraft(draft)], 'add a form field');
    setDraft(EMPTY_DRAFT);
  };
  return (
    <PropertySection title="Fields" testId="props-form-fields">
      <Note>
        The fields a visitor fills in. Each becomes a labelled control the form posts under its name, checked in the
        browser before the form is sent.
      </Note>
      {fields.length === 0 ? (
        <p className="props-note">This form has no fields yet.</p>
      ) : (
        <ul className="props-custom-list" aria-label="Declared fields">
          {fields.map((field) => (
            <li key={field.name}>
              <span>{fieldSummary(field)}</span>
              <button
                type="button"
                aria-label={`Remove the field ${field.name}`}
                onClick={() =>
                  writeFields(
                    element.id,
                    fields.filter((each) => each.name !== field.name),
                    'remove a form field',
                  )
                }
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
      {text(ids.name, 'name', 'Field name', 'email')}
      {text(ids.label, 'label', 'Label', 'Email address')}
      <div className="props-field">
        <label htmlFor={ids.type}>Kind</label>
        <select
          id={ids.type}
          value={draft.type}
          onChange={(event) => change({ type: event.target.value as FormFieldType })}
        >
          {FIELD_TYPE_CHOICES.map(([type, text]) => (
            <option key={type} value={type}>
              {text}
            </option>
          ))}
        </select>
      </div>
      {text(ids.column, 'dbColumn', 'Database column (optional)')}
      <CheckField
        label="Required"
        testId="props-form-field-required"
        checked={draft.required}
        onChange={(required) => change({ required })}
      />
      <button type="button" onClick={add}>
        Add field
      </button>
      <Alert text={refused} />
    </PropertySection>
  );
}
