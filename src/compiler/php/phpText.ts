// Writing values into generated PHP source. Every text that did not come from this compiler passes
// through here: a literal can never end early, and a comment can never end, or leave PHP, early.

/** A single-quoted PHP literal: each backslash doubled and each "'" preceded by a backslash. */
export function phpString(value: string): string {
  return `'${value.replaceAll('\\', '\\\\').replaceAll("'", "\\'")}'`;
}

export function phpBool(value: unknown): string {
  return value ? 'true' : 'false';
}

/**
 * One "// " comment line holding outside text. A line break would end the comment and turn the rest into
 * code, and "?>" leaves PHP even inside a line comment, so control characters are written as escapes and
 * the closing tag is broken apart. Text that has neither is written as it stands.
 */
export function phpCommentLine(text: string): string {
  const safe = text
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f]/g, (char) => `\\x${char.charCodeAt(0).toString(16).padStart(2, '0')}`)
    .replaceAll('?>', '? >');
  return `// ${safe}`;
}
