// The shell's hold on the reviewers: one driver for the whole run with the wall clock, its daemon registered
// for the canvas, the export panel and the adoption dialog, and the timer that ticks both.

import { useEffect, useState, useSyncExternalStore } from 'react';

import { registerBackgroundDaemon } from '../../llm/review/daemon';
import { createReviewDriver, reviewClock, type ReviewDriver } from '../../services/review/reviewDriver';
import { ReviewStatus } from './ReviewStatus';
import './review.css';

export function useReviewDriver(script: () => string): ReviewDriver {
  const [driver] = useState(() => createReviewDriver({ now: () => Date.now(), clock: reviewClock(), script }));
  useEffect(() => {
    registerBackgroundDaemon(driver.daemon);
    let ticking = false;
    const timer = setInterval(() => {
      // One tick at a time: a slow review makes the next tick stand down.
      if (ticking) return;
      ticking = true;
      void driver.tick().finally(() => {
        ticking = false;
      });
    }, driver.clock.tickMs);
    return () => {
      clearInterval(timer);
      registerBackgroundDaemon(null);
    };
  }, [driver]);
  return driver;
}

/** The foot of the inspector rail: the waiting line while the script is reviewed, and the review counter. */
export function ReviewFooter({ driver }: { driver: ReviewDriver }) {
  const status = useSyncExternalStore(driver.subscribe, driver.status, driver.status);
  return (
    <div className="review-footer" data-testid="review-footer">
      {status.reviewing && <p className="notice">Reviewing your script…</p>}
      <ReviewStatus netNewLines={status.netNewLines} lastReviewedAt={status.lastReviewedAt} now={Date.now()} />
    </div>
  );
}
