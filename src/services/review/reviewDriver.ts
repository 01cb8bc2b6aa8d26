// The shell's two reviewers on one timer: the editor review of the script when its cadence says so, then the
// background daemon's tick. Both speak only through the chat; nothing here applies a proposal.

import { createReviewCadence, IDLE_MS, scriptLineCount, type ReviewCadence } from '../../llm/review/cadence';
import { createReviewDaemon, DAEMON_TIMINGS, type DaemonTimings, type ReviewDaemon } from '../../llm/review/daemon';
import type { Finding } from '../../llm/review/findings';
import type { TreeProposal } from '../../llm/review/proposals';
import type { ProjectStore } from '../../store/createProjectStore';
import { projectStore } from '../../store/projectStore';
import type { ChatPost } from '../../llm/chat/post';

// The reviews' code (the chat, the ladder, the providers) loads with the first tick: the frame that holds the
// driver shows none of it.
type ReviewWork = typeof import('./reviewWork');
let work: ReviewWork | null = null;
let workCode: Promise<ReviewWork> | null = null;
const loadWork = (): Promise<ReviewWork> => (workCode ??= import('./reviewWork').then((code) => (work = code)));
/** The work's code, which every path that posts or commits has awaited before it gets here. */
const loaded = (): ReviewWork => {
  if (work === null) throw new Error('The review code is used before it has loaded.');
  return work;
};

export const REVIEW_TICK_MS = 20_000;
export const EDITOR_REVIEW_MESSAGE =
  'The review of your script came back with changes. Accepting one applies it to the script.';
/** The global a test build's host sets (under automation only) to shorten the review clock. */
export const REVIEW_CLOCK_GLOBAL = '__MARLIX_REVIEW_TICK_MS__';

export interface ReviewClock {
  tickMs: number;
  /** The cadence's quiet minute. */
  idleMs: number;
  daemon: DaemonTimings;
}

/**
 * The review clock: 20 seconds a tick, a quiet minute. An automated window whose host was given a shortened tick
 * scales the idle windows and the gap between daemon reviews by the same factor; a user's window never is.
 */
export function reviewClock(win: Window | undefined = typeof window === 'undefined' ? undefined : window): ReviewClock {
  const raw =
    win?.navigator?.webdriver === true ? (win as unknown as Record<string, unknown>)[REVIEW_CLOCK_GLOBAL] : undefined;
  const tickMs =
    typeof raw === 'number' && Number.isFinite(raw) && raw >= 100 && raw <= REVIEW_TICK_MS ? raw : REVIEW_TICK_MS;
  const scale = tickMs / REVIEW_TICK_MS;
  return {
    tickMs,
    idleMs: IDLE_MS * scale,
    daemon: {
      typingQuietMs: DAEMON_TIMINGS.typingQuietMs,
      idleMs: DAEMON_TIMINGS.idleMs * scale,
      gapMs: DAEMON_TIMINGS.gapMs * scale,
    },
  };
}

export interface ReviewPosts {
  surface: (finding: Finding, proposal: TreeProposal | null) => void;
  recordFix: (proposal: TreeProposal) => void;
  post: (message: ChatPost) => void;
}

export interface ReviewDriverOptions {
  now: () => number;
  clock: ReviewClock;
  /** The script as it stands. */
  script: () => string;
  store?: ProjectStore;
  posts?: Partial<ReviewPosts>;
}

export interface ReviewDriverStatus {
  netNewLines: number;
  lastReviewedAt: number | null;
  reviewing: boolean;
}

export interface ReviewDriver {
  readonly daemon: ReviewDaemon;
  readonly cadence: ReviewCadence;
  readonly clock: ReviewClock;
  /** Every script change: the user is typing, and the script grew or shrank. */
  scriptChanged(text: string): void;
  /** The timer's callback: the editor review when due, then the daemon's tick. */
  tick(): Promise<void>;
  status(): ReviewDriverStatus;
  subscribe(listener: () => void): () => void;
}

export function createReviewDriver(options: ReviewDriverOptions): ReviewDriver {
  const { now, clock, script } = options;
  const store = options.store ?? projectStore;
  const posts: ReviewPosts = {
    surface: (finding, proposal) => loaded().surfaceFinding(finding, proposal),
    recordFix: (proposal) => loaded().recordAutoFix(proposal),
    post: (message) => loaded().postToChat(message),
    ...options.posts,
  };
  const cadence = createReviewCadence({ now, idleMs: clock.idleMs });
  // Both reviewers look at the same page: a finding either of them found is posted once per page, never once
  // by each (the script's review sees the page's findings too) nor again at every review.
  const surfaced = new Set<string>();
  let surfacedPage: string | null = null;
  const samePage = () => {
    const pageId = store.getState().activePageId;
    if (pageId === surfacedPage) return;
    surfaced.clear();
    surfacedPage = pageId;
  };
  const surfaceOnce = (finding: Finding, proposal: TreeProposal | null) => {
    samePage();
    if (surfaced.has(finding.id)) return;
    surfaced.add(finding.id);
    posts.surface(finding, proposal);
  };
  const daemon = createReviewDaemon({
    now,
    progress: () => ({ changeCount: store.getState().changeCount, pageId: store.getState().activePageId }),
    context: async () => (await loadWork()).reviewContextOf(store),
    applyFix: (proposal) => loaded().commitAutoFix(proposal, store),
    surface: surfaceOnce,
    recordFix: (proposal) => posts.recordFix(proposal),
    timings: clock.daemon,
  });
  const listeners = new Set<() => void>();
  // The line count before the first change is taken as one, as a new script shows one empty line.
  let lastLines = 1;
  let reviewing = false;
  let status: ReviewDriverStatus = { netNewLines: 0, lastReviewedAt: null, reviewing: false };
  const notify = () => {
    status = { netNewLines: cadence.netNewLines(), lastReviewedAt: cadence.lastReviewedAt(), reviewing };
    for (const listener of [...listeners]) listener();
  };

  const editorReview = async () => {
    if (reviewing || !cadence.shouldReview().due) return;
    // The script reviewed is captured now: typing during the review does not move what the proposals diff.
    const reviewed = script();
    const baseline = cadence.markReviewed(reviewed);
    reviewing = true;
    notify();
    try {
      const { reviewContextOf, runEditorReview, requestBufferEdits, treeProposalFrom } = await loadWork();
      const outcome = await runEditorReview(
        { baseline, current: reviewed, context: reviewContextOf(store) },
        { modelEdits: (before, current, findings) => requestBufferEdits(before, current, findings, now) },
      );
      for (const finding of outcome.findings) surfaceOnce(finding, treeProposalFrom(finding));
      if (outcome.codeProposals.length > 0) {
        posts.post({
          id: `editor-review-${now().toString(36)}`,
          role: 'assistant',
          content: EDITOR_REVIEW_MESSAGE,
          codeProposals: outcome.codeProposals.map((proposal) => ({ proposal, baseline: reviewed })),
        });
      }
    } catch {
      // A failed review is silent.
    } finally {
      reviewing = false;
      notify();
    }
  };

  return {
    daemon,
    cadence,
    clock,
    scriptChanged(text) {
      daemon.noteTyping();
      const lines = scriptLineCount(text);
      cadence.recordKeystroke(lines - lastLines);
      lastLines = lines;
      notify();
    },
    async tick() {
      samePage();
      await editorReview();
      await daemon.tick();
      notify();
    },
    status: () => status,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
