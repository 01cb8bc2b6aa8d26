// The waiting line of a running turn. While pieces arrive it says the model is answering; once the provider has
// sent nothing for a while it says so, counts the silence in seconds against the deadline after which the call is
// given up on, and offers Stop beside it, so a provider that never answers never looks like a half-finished page.

import { useEffect, useRef, useState } from 'react';

import { PROVIDER_TIMEOUT_MS } from '../../ipc/llm';
import { ThinkingIndicator } from '../marks/ThinkingIndicator';

export const WAITING_SENTENCE = 'The model is answering…';
/** Silence shorter than this is a model thinking; longer, the line names the wait. */
export const PROVIDER_SILENCE_NOTICE_MS = 8_000;

export function providerWaitSentence(silentMs: number, deadlineMs: number = PROVIDER_TIMEOUT_MS): string {
  const seconds = Math.floor(silentMs / 1000);
  const limit = Math.round(deadlineMs / 1000);
  return `Waiting for the provider: nothing has arrived for ${seconds} s. The wait ends by itself after ${limit} s without a sign; Stop ends it now.`;
}

export interface ProviderWaitProps {
  /** Changes with every sign of the provider (a streamed piece, a new round's message). */
  signal: unknown;
  onStop: () => void;
}

export function ProviderWait({ signal, onStop }: ProviderWaitProps) {
  const lastSign = useRef(Date.now());
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    lastSign.current = Date.now();
    setNow(lastSign.current);
  }, [signal]);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const silent = now - lastSign.current;
  if (silent < PROVIDER_SILENCE_NOTICE_MS) return <ThinkingIndicator label={WAITING_SENTENCE} />;
  return (
    <span className="chat-provider-wait">
      <ThinkingIndicator label={providerWaitSentence(silent)} />{' '}
      <button type="button" onClick={onStop}>
        Stop
      </button>
    </span>
  );
}
