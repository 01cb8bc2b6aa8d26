// The stylesheet scanner every reader of CSS text shares: braces, commas and brackets inside a quoted
// string or a comment are text, never structure.

/**
 * The index just past the quoted string or comment starting at `start`, or `start` when none starts there.
 * A backslash inside a string skips the next character; an unterminated string or comment runs to the end.
 */
export function endOfStringOrComment(text: string, start: number): number {
  const c = text[start];
  if (c === '"' || c === "'") {
    let i = start + 1;
    while (i < text.length) {
      if (text[i] === '\\') {
        i += 2;
        continue;
      }
      if (text[i] === c) return i + 1;
      i += 1;
    }
    return text.length;
  }
  if (c === '/' && text[start + 1] === '*') {
    const close = text.indexOf('*/', start + 2);
    return close < 0 ? text.length : close + 2;
  }
  return start;
}

export interface CssRule {
  /** The text from the end of the previous rule up to this rule's "{". */
  prelude: string;
  /** The text between the braces. */
  body: string;
  /** Index of the prelude's first character. */
  start: number;
  /** Index just past the rule's closing "}" (the text's end for a rule left open). */
  end: number;
  /** False when the text ended before the rule closed. */
  closed: boolean;
}

/**
 * The top-level rules of a stylesheet. A rule still open at the end of the text is kept as a last rule
 * ending there. Text after the last rule that opens none is not a rule.
 */
export function topLevelRules(text: string): CssRule[] {
  const rules: CssRule[] = [];
  let depth = 0;
  let ruleStart = 0;
  let open = -1;
  let i = 0;
  while (i < text.length) {
    const skipped = endOfStringOrComment(text, i);
    if (skipped !== i) {
      i = skipped;
      continue;
    }
    const c = text[i];
    if (c === '{') {
      if (depth === 0) open = i;
      depth += 1;
    } else if (c === '}' && depth > 0) {
      depth -= 1;
      if (depth === 0) {
        rules.push({
          prelude: text.slice(ruleStart, open),
          body: text.slice(open + 1, i),
          start: ruleStart,
          end: i + 1,
          closed: true,
        });
        ruleStart = i + 1;
      }
    }
    i += 1;
  }
  if (depth > 0) {
    rules.push({
      prelude: text.slice(ruleStart, open),
      body: text.slice(open + 1),
      start: ruleStart,
      end: text.length,
      closed: false,
    });
  }
  return rules;
}
