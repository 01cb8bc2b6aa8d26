// The colour reading the two colour pickers share: a colour input holds only six-digit hex, so anything else
// (a name, a function, a reference) shows as black rather than as a value the picker would misreport.

export const FALLBACK_HEX = '#000000';

const SIX = /^#[0-9a-f]{6}$/;
const THREE = /^#[0-9a-f]{3}$/;

/** A six-digit lowercase hex for the value, or black. */
export function asHex(value: string | null | undefined): string {
  if (value === undefined || value === null) return FALLBACK_HEX;
  const text = String(value).trim().toLowerCase();
  if (SIX.test(text)) return text;
  if (THREE.test(text)) return `#${text[1]}${text[1]}${text[2]}${text[2]}${text[3]}${text[3]}`;
  return FALLBACK_HEX;
}
