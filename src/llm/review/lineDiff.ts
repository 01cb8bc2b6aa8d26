// The line diff of a script against a rewrite of it, as hunks a user accepts one by one. Runs on the interface
// thread: the cell cap bounds the table, and a larger pair is answered at once as one whole-buffer hunk.

export interface DiffHunk {
  /** "hunk-<n>-line-<start>": n from 1 in document order, start the 1-based before line it begins at. */
  id: string;
  /** Lines removed, in order; empty for a pure insertion. */
  before: string[];
  /** Lines added, in order; empty for a pure deletion. */
  after: string[];
}

export const LCS_CELL_CAP = 250_000;

/** The pieces between line breaks; the empty text has none, and a final break gives a final empty line. */
export function linesOf(text: string): string[] {
  return text === '' ? [] : text.split('\n');
}

function sameLines(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

const KEEP = 0;
const REMOVE = 1;
const ADD = 2;

export function diffLines(beforeText: string, afterText: string): DiffHunk[] {
  const a = linesOf(beforeText);
  const b = linesOf(afterText);
  const n = a.length;
  const m = b.length;
  if ((n + 1) * (m + 1) > LCS_CELL_CAP) {
    return sameLines(a, b) ? [] : [{ id: 'hunk-1-line-1', before: a, after: b }];
  }
  // table[i * width + j]: the longest common subsequence of the first i before lines and first j after lines.
  const width = m + 1;
  const table = new Uint32Array((n + 1) * width);
  for (let i = 1; i <= n; i += 1) {
    for (let j = 1; j <= m; j += 1) {
      table[i * width + j] =
        a[i - 1] === b[j - 1]
          ? table[(i - 1) * width + j - 1] + 1
          : Math.max(table[(i - 1) * width + j], table[i * width + j - 1]);
    }
  }
  // Walked back from the two ends, then read in document order.
  const steps: number[] = [];
  let i = n;
  let j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && a[i - 1] === b[j - 1]) {
      steps.push(KEEP);
      i -= 1;
      j -= 1;
    } else if (j > 0 && (i === 0 || table[i * width + j - 1] >= table[(i - 1) * width + j])) {
      steps.push(ADD);
      j -= 1;
    } else {
      steps.push(REMOVE);
      i -= 1;
    }
  }
  steps.reverse();
  const hunks: DiffHunk[] = [];
  let beforeLine = 0;
  let afterLine = 0;
  let open: DiffHunk | null = null;
  for (const step of steps) {
    if (step === KEEP) {
      open = null;
      beforeLine += 1;
      afterLine += 1;
      continue;
    }
    if (open === null) {
      open = { id: `hunk-${hunks.length + 1}-line-${beforeLine + 1}`, before: [], after: [] };
      hunks.push(open);
    }
    if (step === REMOVE) open.before.push(a[beforeLine++]);
    else open.after.push(b[afterLine++]);
  }
  return hunks;
}
