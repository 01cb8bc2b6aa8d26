// The pieces every section is built from: the labelled section frame, the choice field, and text fields that
// write through a committed draft or live inside one gesture.

import { useId, type ReactNode } from 'react';

import type { Element } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { useCommittedDraft, useLiveGesture, type CommittedDraftOptions } from './drafts';

// A labelled group rather than a fieldset: the web engine's first layout of a fieldset can be a legend's height
// too tall, corrected only at a later layout, which moved the field under the pointer as a person typed.
export function PropertySection({ title, testId, children }: { title: string; testId: string; children: ReactNode }) {
  const titleId = useId();
  return (
    <div className="props-section" role="group" aria-labelledby={titleId} data-testid={testId}>
      <div className="props-section-title" id={titleId}>
        {title}
      </div>
      {children}
    </div>
  );
}

export function Note({ children }: { children: ReactNode }) {
  return <p className="props-note">{children}</p>;
}

export function Alert({ text }: { text: string }) {
  if (text === '') return null;
  return (
    <p className="props-alert" role="alert">
      {text}
    </p>
  );
}

export type Choice = readonly [value: string, text: string];

export interface ChoiceFieldProps {
  element: Element;
  property?: string;
  testId: string;
  label: string;
  choices: readonly Choice[];
  value?: string;
  onChoose?: (value: string) => void;
}

/** A labelled select over fixed answers; without a handler a choice declares the style property. */
export function ChoiceField({ element, property, testId, label, choices, value, onChoose }: ChoiceFieldProps) {
  const id = useId();
  const declared = property === undefined ? undefined : element.style?.[property];
  const shown = value ?? (declared === undefined ? '' : String(declared));
  const choose = (next: string) => {
    if (onChoose !== undefined) onChoose(next);
    else if (property !== undefined) projectStore.getState().setStyle(element.id, { [property]: next });
  };
  return (
    <div className="props-field">
      <label htmlFor={id}>{label}</label>
      <select id={id} data-testid={testId} value={shown} onChange={(event) => choose(event.target.value)}>
        {choices.map(([choice, text]) => (
          <option key={choice} value={choice}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}

export interface DraftFieldProps {
  label: string;
  value: string;
  write(text: string): void;
  testId: string;
  placeholder?: string;
  multiline?: boolean;
  options?: CommittedDraftOptions;
}

/** A text field whose typing is written once per gesture. */
export function DraftField({ label, value, write, testId, placeholder, multiline = false, options }: DraftFieldProps) {
  const id = useId();
  const draft = useCommittedDraft(value, write, { commitOnEnter: !multiline, ...options });
  const shared = {
    id,
    'data-testid': testId,
    placeholder,
    value: draft.draft,
    onBlur: draft.onBlur,
    onKeyDown: draft.onKeyDown,
  };
  return (
    <div className="props-field">
      <label htmlFor={id}>{label}</label>
      {multiline ? (
        <textarea {...shared} rows={4} onChange={(event) => draft.onChange(event.target.value)} />
      ) : (
        <input {...shared} type="text" onChange={(event) => draft.onChange(event.target.value)} />
      )}
    </div>
  );
}

export interface LiveFieldProps {
  label: string;
  value: string;
  /** Called on every keystroke, inside the field's gesture. */
  write(text: string): void;
  gestureLabel: string;
  testId: string;
  placeholder?: string;
}

/** A text field the canvas follows keystroke by keystroke; the burst is one undo step. */
export function LiveField({ label, value, write, gestureLabel, testId, placeholder }: LiveFieldProps) {
  const id = useId();
  const gesture = useLiveGesture(gestureLabel);
  return (
    <div className="props-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="text"
        data-testid={testId}
        placeholder={placeholder}
        value={value}
        onChange={(event) => {
          const text = event.target.value;
          gesture.write(() => write(text));
        }}
        onBlur={gesture.end}
      />
    </div>
  );
}

export function CheckField({
  label,
  checked,
  onChange,
  testId,
}: {
  label: string;
  checked: boolean;
  onChange(checked: boolean): void;
  testId: string;
}) {
  return (
    <label className="props-check">
      <input
        type="checkbox"
        data-testid={testId}
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
      />
      {label}
    </label>
  );
}
