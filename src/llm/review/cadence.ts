// When the editor review looks at the script: after a burst of new lines once the typing has paused, or
// after a quiet minute with anything new at all. An untouched script is never reviewed again. The clock is
// injected, so the decision is a pure function of what happened when.

export const LINE_THRESHOLD = 10;
export const IDLE_MS = 60_000;
export const TYPING_QUIET_MS = 800;

export interface CadenceDecision {
  due: boolean;
  reason: 'lines' | 'idle' | null;
}

export interface ReviewCadenceOptions {
  now: () => number;
  lineThreshold?: number;
  idleMs?: number;
}

export interface ReviewCadence {
  /** One script change: its growth in lines (a shrink counts as none). */
  recordKeystroke(netNewLines: number): void;
  /** Starts a review of `current`; answers the script as the previous review left it. */
  markReviewed(current: string): string;
  shouldReview(): CadenceDecision;
  isTyping(): boolean;
  lastReviewedAt(): number | null;
  netNewLines(): number;
}

const NOT_DUE: CadenceDecision = { due: false, reason: null };

export function createReviewCadence(options: ReviewCadenceOptions): ReviewCadence {
  const { now } = options;
  const lineThreshold = options.lineThreshold ?? LINE_THRESHOLD;
  const idleMs = options.idleMs ?? IDLE_MS;
  let netNew = 0;
  let lastKeystroke = Number.NEGATIVE_INFINITY;
  let lastReviewed: number | null = null;
  let lastActivity = now();
  let baseline = '';

  const isTyping = () => now() - lastKeystroke < TYPING_QUIET_MS;

  return {
    recordKeystroke(lines) {
      const grown = Number.isFinite(lines) && lines > 0 ? Math.floor(lines) : 0;
      netNew += grown;
      lastKeystroke = now();
      lastActivity = lastKeystroke;
    },
    markReviewed(current) {
      const previous = baseline;
      lastReviewed = now();
      lastActivity = lastReviewed;
      netNew = 0;
      baseline = current;
      return previous;
    },
    shouldReview() {
      if (isTyping()) return NOT_DUE;
      if (netNew >= lineThreshold) return { due: true, reason: 'lines' };
      if (netNew >= 1 && now() - lastActivity >= idleMs) return { due: true, reason: 'idle' };
      return NOT_DUE;
    },
    isTyping,
    lastReviewedAt: () => lastReviewed,
    netNewLines: () => netNew,
  };
}

/** Lines of a script as the shell counts them: none for the empty text, else one more than its line breaks. */
export function scriptLineCount(text: string): number {
  if (text === '') return 0;
  let count = 1;
  for (let i = 0; i < text.length; i += 1) if (text.charCodeAt(i) === 10) count += 1;
  return count;
}
