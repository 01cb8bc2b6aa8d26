// Characters with a meaning in a pattern, the hyphen included so that the
// escaped text is literal inside a character class too.
const SPECIAL = /[.*+?^${}()|[\]\\-]/g;

/** The text with every pattern character escaped, so it matches itself literally. */
export function escapeForRegex(text: string): string {
  return text.replace(SPECIAL, '\\$&');
}
