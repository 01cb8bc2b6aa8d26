// Pieces the proposal cards share: the header and the reason field.

import type { ReactNode } from 'react';

export const REASON_PLACEHOLDER = 'The model reads this and stops proposing the same change.';
export const DEFAULT_CHANGE_REASON = 'The user declined this change.';
export const DEFAULT_FIX_REASON = 'The user declined this fix.';

/** The typed reason, trimmed, or the default when it is blank. */
export function reasonOf(typed: string, fallback: string = DEFAULT_CHANGE_REASON): string {
  const trimmed = typed.trim();
  return trimmed === '' ? fallback : trimmed;
}

export function CardHeader({ label, reasoning }: { label: string; reasoning: string }) {
  return (
    <header className="proposal-card-header">
      <span className="proposal-card-label">{label}</span>
      <p className="proposal-card-reasoning">{reasoning}</p>
    </header>
  );
}

export function ReasonField({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string;
  onChange: (text: string) => void;
}): ReactNode {
  return (
    <label className="proposal-card-reason">
      <span>{label}</span>
      <input
        type="text"
        value={value}
        placeholder={REASON_PLACEHOLDER}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}
