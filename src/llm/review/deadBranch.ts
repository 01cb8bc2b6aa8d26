// Dead branches in a hand-written binding body: an if or while whose condition is the literal false, 0 or an
// empty string. Strings and comments are blanked first, so a word inside either is never read as code.

/**
 * The body with comments removed (a line comment keeps its line break) and each string's content replaced by
 * as many "x" as it had characters, both quotes kept. The filler keeps a non-empty string from reading as an
 * empty one, so `if ("ok")` is never taken for `if ("")`.
 */
export function blankStringsAndComments(body: string): string {
  let out = '';
  let i = 0;
  const n = body.length;
  while (i < n) {
    const c = body[i];
    const next = body[i + 1];
    if (c === '/' && next === '/') {
      const end = body.indexOf('\n', i + 2);
      if (end < 0) break;
      i = end;
      continue;
    }
    if (c === '/' && next === '*') {
      const end = body.indexOf('*/', i + 2);
      if (end < 0) break;
      i = end + 2;
      continue;
    }
    if (c === '"' || c === "'" || c === '`') {
      let j = i + 1;
      let filler = '';
      while (j < n && body[j] !== c) {
        if (body[j] === '\\') {
          filler += 'xx';
          j += 2;
        } else {
          filler += 'x';
          j += 1;
        }
      }
      out += c + filler + (j < n ? c : '');
      i = j + 1;
      continue;
    }
    out += c;
    i += 1;
  }
  return out;
}

const DEAD_CONDITION = /\b(if|while)[ \t\r\n]*\([ \t\r\n]*(?:false|0|''|""|``)[ \t\r\n]*\)/g;

/** The keyword ("if" or "while") of every dead branch, in order. */
export function deadBranches(body: string): Array<'if' | 'while'> {
  const out: Array<'if' | 'while'> = [];
  for (const match of blankStringsAndComments(body).matchAll(DEAD_CONDITION)) out.push(match[1] as 'if' | 'while');
  return out;
}
