import { useEffect, useState } from 'react';
import { Coin } from './Coin';

/** A wait shorter than this never shows a coin. */
export const SHOW_DELAY_MS = 150;

/** The waiting line: its sentence at once, and the turning coin once the wait has lasted 150 ms. */
export function ThinkingIndicator({ label, testId }: { label: string; testId?: string }) {
  const [coin, setCoin] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setCoin(true), SHOW_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);
  return (
    <span className="thinking-indicator" role="status" data-testid={testId}>
      {coin && <Coin size="indicator" />}
      <span>{label}</span>
    </span>
  );
}
