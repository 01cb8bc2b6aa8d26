// The review counter at the foot of the inspector rail: lines typed since the last review and when it ran.

export interface ReviewStatusProps {
  netNewLines: number;
  /** Milliseconds, or null when no review has run. */
  lastReviewedAt: number | null;
  now: number;
}

export function reviewStatusText({ netNewLines, lastReviewedAt, now }: ReviewStatusProps): string {
  const lines = `Review: ${netNewLines} new line${netNewLines === 1 ? '' : 's'}`;
  if (lastReviewedAt === null || !Number.isFinite(lastReviewedAt)) return `${lines} · last run never`;
  const seconds = Math.max(0, Math.round((now - lastReviewedAt) / 1000));
  return `${lines} · last run ${seconds}s ago`;
}

export function ReviewStatus(props: ReviewStatusProps) {
  return <p className="review-status">{reviewStatusText(props)}</p>;
}
