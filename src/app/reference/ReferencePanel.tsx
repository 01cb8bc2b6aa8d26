// The web consult's results beside the chat: each with its citation, its source and its snippet, as text to
// read. Nothing here applies a result to a page.

import type { WebSearchResult } from '../../ipc/types';
import type { WebReference } from '../../llm/web/webFallback';
import './reference.css';

export interface ReferencePanelProps {
  reference: WebReference;
}

function ReferenceResult({ result, citation }: { result: WebSearchResult; citation: string }) {
  return (
    <li className="reference-result">
      <p className="reference-citation">
        <strong>{citation}</strong>
      </p>
      <p className="reference-source">Source: {result.source}</p>
      <pre className="reference-snippet">{result.snippet}</pre>
    </li>
  );
}

export function ReferencePanel({ reference }: ReferencePanelProps) {
  return (
    <section className="reference-panel" aria-label="Web reference">
      <h3>Web reference</h3>
      <p className="reference-notice">{reference.notice}</p>
      <ol className="reference-results">
        {reference.results.map((result, index) => (
          <ReferenceResult key={`${index}-${result.url}`} result={result} citation={reference.citations[index] ?? `[${index + 1}] ${result.title}`} />
        ))}
      </ol>
    </section>
  );
}
