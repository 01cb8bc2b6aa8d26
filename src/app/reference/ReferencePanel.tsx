// The web consult's results beside the chat: each with its citation, its source and its snippet, as text to
// read. A result that carries code can be drafted into a capture, which opens here beside it; nothing here
// applies a result to a page.

import { useState } from 'react';

import type { WebSearchResult } from '../../ipc/types';
import { draftSnippetFromReference, type WebReference } from '../../llm/web/webFallback';
import { draftFromReference, type CaptureDraft } from '../../services/capture/drafts';
import { useSnippetCapture } from '../capture/useSnippetCapture';
import './reference.css';

export interface ReferencePanelProps {
  reference: WebReference;
  /** The capture path's draft for a web result; the capture module's unless given. */
  draftCapture?: (
    draft: { name: string; description: string; code: string },
    reference: { source: string; url: string },
  ) => Promise<CaptureDraft>;
}

interface ResultProps {
  result: WebSearchResult;
  citation: string;
  busy: boolean;
  onCapture: (result: WebSearchResult) => void;
}

function ReferenceResult({ result, citation, busy, onCapture }: ResultProps) {
  const capturable = draftSnippetFromReference(result) !== null;
  return (
    <li className="reference-result">
      <p className="reference-citation">
        <strong>{citation}</strong>
      </p>
      <p className="reference-source">Source: {result.source}</p>
      <pre className="reference-snippet">{result.snippet}</pre>
      {capturable && (
        <div>
          <button type="button" disabled={busy} onClick={() => onCapture(result)}>
            {busy ? 'Preparing…' : 'Capture as snippet'}
          </button>
        </div>
      )}
    </li>
  );
}

export function ReferencePanel({ reference, draftCapture = draftFromReference }: ReferencePanelProps) {
  const capture = useSnippetCapture();
  const [busyTitle, setBusyTitle] = useState<string | null>(null);

  const onCapture = (result: WebSearchResult) => {
    const draft = draftSnippetFromReference(result);
    if (draft === null) return;
    setBusyTitle(result.title);
    void draftCapture(draft, { source: result.source, url: result.url })
      .then((ready) => capture.open(ready))
      .catch(() => {
        // A draft that cannot be prepared opens nothing; the result stays to be read.
      })
      .finally(() => setBusyTitle(null));
  };

  return (
    <section className="reference-panel" aria-label="Web reference">
      <h3>Web reference</h3>
      <p className="reference-notice">{reference.notice}</p>
      <ol className="reference-results">
        {reference.results.map((result, index) => (
          <ReferenceResult
            key={`${index}-${result.url}`}
            result={result}
            citation={reference.citations[index] ?? `[${index + 1}] ${result.title}`}
            busy={busyTitle !== null && busyTitle === result.title}
            onCapture={onCapture}
          />
        ))}
      </ol>
      {capture.dialog}
    </section>
  );
}
