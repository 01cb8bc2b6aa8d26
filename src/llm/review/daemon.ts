// The background daemon: reviews the open page after a quiet minute or a batch of changes, silently applies
// the rule repairs the user has not turned down (each one recorded in the chat and undoable), and posts every
// other finding once per page. The shell ticks it; the canvas, the export panel and the adoption dialog hold
// it back while the user works. The clock and every effect are injected, so the timing is testable.

import type { Finding } from './findings';
import type { TreeProposal } from './proposals';
import type { Tier1Context } from './tier1Rules';

// The review's own code (the ladder, the providers, the proposals) loads with the first due review: the shell
// holds the daemon from its first frame, which shows nothing of it.
type DaemonReview = typeof import('./daemonReview');
let reviewCode: Promise<DaemonReview> | null = null;
const loadReview = (): Promise<DaemonReview> => (reviewCode ??= import('./daemonReview'));

export const DAEMON_TYPING_QUIET_MS = 800;
export const DAEMON_IDLE_MS = 60_000;
export const SIGNIFICANT_CHANGE_COUNT = 10;
export const MIN_REVIEW_GAP_MS = 15_000;

export type ReviewPauseReason = 'typing' | 'export' | 'adoption';
const ALL_REASONS: readonly ReviewPauseReason[] = ['typing', 'export', 'adoption'];

export interface DaemonTimings {
  typingQuietMs: number;
  idleMs: number;
  gapMs: number;
}

export const DAEMON_TIMINGS: DaemonTimings = {
  typingQuietMs: DAEMON_TYPING_QUIET_MS,
  idleMs: DAEMON_IDLE_MS,
  gapMs: MIN_REVIEW_GAP_MS,
};

/** Where the page stands: its committed change count and which page is open. */
export interface DaemonProgress {
  changeCount: number;
  pageId: string;
}

export interface DaemonRunResult {
  findings: Finding[];
}

export interface ReviewDaemonDeps {
  now: () => number;
  /** The store's change count and active page. */
  progress: () => DaemonProgress;
  /** The context of the page as it stands (which may load its own code first). */
  context: () => Tier1Context | Promise<Tier1Context>;
  /** The review itself; the ladder with the daemon's model pass unless given. */
  run?: (context: Tier1Context) => DaemonRunResult | Promise<DaemonRunResult>;
  /** Applies a repair to the tree as it stands; answers whether the page changed. */
  applyFix: (proposal: TreeProposal) => boolean;
  surface: (finding: Finding, proposal: TreeProposal | null) => void;
  recordFix: (proposal: TreeProposal) => void;
  /** Whether the model pass may run now; the provider layer's answer unless given. */
  modelAllowed?: () => boolean;
  timings?: Partial<DaemonTimings>;
}

export interface DaemonTickResult {
  ran: boolean;
  autoFixed: TreeProposal[];
}

export interface ReviewDaemon {
  noteTyping(): void;
  pause(reason: ReviewPauseReason): void;
  resume(reason: ReviewPauseReason): void;
  stop(): void;
  tick(): Promise<DaemonTickResult>;
}

const IDLE: DaemonTickResult = Object.freeze({ ran: false, autoFixed: [] }) as DaemonTickResult;

export function createReviewDaemon(deps: ReviewDaemonDeps): ReviewDaemon {
  const { now } = deps;
  const timings: DaemonTimings = { ...DAEMON_TIMINGS, ...deps.timings };
  const start = deps.progress().changeCount;
  let batchBaseline = start;
  let reviewedCount = start;
  let lastActivity = now();
  let lastTyping = -timings.typingQuietMs;
  let lastReview: number | null = null;
  let lastPage: string | null = null;
  const surfaced = new Set<string>();
  let inFlight = false;
  const held = new Set<ReviewPauseReason>();
  let stopped = false;

  const surfaceOnce = (finding: Finding, proposal: TreeProposal | null) => {
    if (surfaced.has(finding.id)) return;
    surfaced.add(finding.id);
    deps.surface(finding, proposal);
  };

  return {
    noteTyping() {
      lastTyping = now();
      lastActivity = lastTyping;
    },
    pause(reason) {
      held.add(reason);
    },
    resume(reason) {
      if (stopped || !held.has(reason)) return;
      held.delete(reason);
      lastActivity = now();
    },
    stop() {
      stopped = true;
      for (const reason of ALL_REASONS) held.add(reason);
    },
    async tick() {
      const at = now();
      if (inFlight || held.size > 0 || at - lastTyping < timings.typingQuietMs) return IDLE;
      const { changeCount, pageId } = deps.progress();
      const quiet = at - lastActivity >= timings.idleMs && changeCount !== reviewedCount;
      const batch = changeCount - batchBaseline >= SIGNIFICANT_CHANGE_COUNT;
      if (!quiet && !batch) {
        batchBaseline = changeCount;
        return IDLE;
      }
      if (lastReview !== null && at - lastReview < timings.gapMs) return IDLE;
      lastReview = at;
      batchBaseline = changeCount;
      reviewedCount = changeCount;
      lastActivity = at;
      if (pageId !== lastPage) {
        surfaced.clear();
        lastPage = pageId;
      }
      inFlight = true;
      const autoFixed: TreeProposal[] = [];
      try {
        const review = await loadReview();
        const run = deps.run ?? ((context: Tier1Context) => review.ladderReview(context, deps.modelAllowed));
        const { findings } = await run(await deps.context());
        const queued: Array<[Finding, TreeProposal | null]> = [];
        for (const finding of findings) {
          const proposal = review.treeProposalFrom(finding);
          if (proposal !== null) {
            // A repair the user turned down (dismissed, or undid after it was applied) is never brought up again.
            if (review.isRejected(review.treeProposalSignatureOf(proposal))) continue;
            let changed = false;
            try {
              changed = deps.applyFix(proposal);
            } catch {
              // A repair that cannot run on the tree as it stands now is offered instead of applied.
              queued.push([finding, proposal]);
              continue;
            }
            if (changed) {
              deps.recordFix(proposal);
              autoFixed.push(proposal);
            }
            continue;
          }
          if (finding.tier === 0) surfaceOnce(finding, null);
          else queued.push([finding, null]);
        }
        for (const [finding, proposal] of queued) surfaceOnce(finding, proposal);
      } catch {
        // A review that fails says nothing; the next due tick tries again.
      } finally {
        inFlight = false;
      }
      return { ran: true, autoFixed };
    },
  };
}

let registered: ReviewDaemon | null = null;

export function registerBackgroundDaemon(daemon: ReviewDaemon | null): void {
  registered = daemon;
}

/** The registered daemon, or null: callers then do nothing. */
export function backgroundDaemon(): ReviewDaemon | null {
  return registered;
}
