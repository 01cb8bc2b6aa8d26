// The control that edits a parameter's default, by its type: shared by the capture and authoring dialogs.

import type { ParameterV2 } from '../../corpus/snippetRecord';

/** A typed number, or null for a blank or non-numeric text. */
export function numberOrNull(text: string): number | null {
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export interface ParameterDefaultProps {
  parameter: ParameterV2;
  /** The control's accessible name. */
  label: string;
  /** Whether an emptied text field sets no default (null) rather than the empty text. */
  emptyIsNull?: boolean;
  onChange: (value: ParameterV2['default']) => void;
}

export function ParameterDefault({ parameter, label, emptyIsNull = false, onChange }: ParameterDefaultProps) {
  if (parameter.type === 'boolean') {
    return (
      <input
        type="checkbox"
        aria-label={label}
        checked={parameter.default === true}
        onChange={(e) => onChange(e.target.checked)}
      />
    );
  }
  if (parameter.type === 'number' || parameter.type === 'range') {
    return (
      <input
        type="number"
        aria-label={label}
        value={typeof parameter.default === 'number' ? parameter.default : ''}
        onChange={(e) => onChange(numberOrNull(e.target.value))}
      />
    );
  }
  if (parameter.type === 'enum' && parameter.options.length > 0) {
    return (
      <select aria-label={label} value={String(parameter.default ?? '')} onChange={(e) => onChange(e.target.value)}>
        {parameter.options.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>
    );
  }
  return (
    <input
      type="text"
      aria-label={label}
      value={parameter.default === null ? '' : String(parameter.default)}
      onChange={(e) => onChange(emptyIsNull && e.target.value === '' ? null : e.target.value)}
    />
  );
}
