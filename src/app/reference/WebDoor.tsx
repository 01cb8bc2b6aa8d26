// "Ask the web": the chat panel's separate door to the web reference search. Asking is the user's statement
// that the answer they had did not settle the question; the consult still refuses until the conversation
// holds an answer. Results are shown as reading material with their sources, never applied.

import { useState } from 'react';

import { modelFinding } from '../../llm/review/findings';
import { createWebFallback, type WebConsult, type WebReference } from '../../llm/web/webFallback';
import { ThinkingIndicator } from '../marks/ThinkingIndicator';
import { ReferencePanel } from './ReferencePanel';
import './reference.css';

export interface WebDoorProps {
  /** The consult; the web fallback over the client search and the conversation on screen unless given. */
  consult?: WebConsult;
}

interface DoorState {
  query: string;
  reference: WebReference | null;
  error: string | null;
  searching: boolean;
}

const defaultConsult = createWebFallback();

export function WebDoor({ consult = defaultConsult }: WebDoorProps) {
  const [state, setState] = useState<DoorState>({ query: '', reference: null, error: null, searching: false });
  const query = state.query.trim();

  const ask = async () => {
    if (query === '' || state.searching) return;
    setState((s) => ({ ...s, searching: true, error: null }));
    try {
      const reference = await consult({
        query,
        userRequested: true,
        afterTier3Finding: modelFinding(
          { ruleId: 'user-asked-the-web', message: `The answer did not resolve: ${query}`, elementId: null },
          3,
        ),
      });
      setState((s) => ({ ...s, reference, searching: false }));
    } catch (reason) {
      setState((s) => ({ ...s, error: reason instanceof Error ? reason.message : String(reason), searching: false }));
    }
  };

  return (
    <div className="web-door" role="group" aria-label="Ask the web">
      <h3>Ask the web</h3>
      <form
        className="web-door-form"
        onSubmit={(event) => {
          event.preventDefault();
          void ask();
        }}
      >
        <input
          type="text"
          value={state.query}
          placeholder="What should the web be asked?"
          aria-label="Web question"
          onChange={(event) => {
            const value = event.target.value;
            setState((s) => ({ ...s, query: value }));
          }}
        />
        <button type="submit" disabled={query === '' || state.searching}>
          {state.searching ? 'Searching…' : 'Consult the web'}
        </button>
      </form>
      {state.searching && <ThinkingIndicator label="Searching the web…" />}
      {state.error !== null && (
        <p className="notice notice-error" role="alert">
          {state.error}
        </p>
      )}
      {state.reference !== null && <ReferencePanel reference={state.reference} />}
    </div>
  );
}
