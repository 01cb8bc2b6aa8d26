// Holds the background review back for as long as `held` is true (an export run, an adoption), and releases it
// when that ends or the holder goes away.

import { useEffect } from 'react';

import { backgroundDaemon, type ReviewPauseReason } from '../../llm/review/daemon';

export function useHoldReview(reason: ReviewPauseReason, held: boolean): void {
  useEffect(() => {
    if (!held) return undefined;
    const daemon = backgroundDaemon();
    daemon?.pause(reason);
    return () => daemon?.resume(reason);
  }, [reason, held]);
}
