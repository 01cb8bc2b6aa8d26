// The "Extract brand from a URL" route: the toolchain facts with their install buttons, a disclosure before
// the first fetch, the running job with its progress and cancel, and the outcome with its provenance. Nothing
// is written to the site until the mapping step applies the ticked tokens.

import { useEffect, useRef, useState } from 'react';
import {
  browserInstall,
  cancelImportExtraction,
  dembrandtInstall,
  importToolchainStatus,
  newImportJobId,
  runImportExtraction,
} from '../../import/door';
import {
  BUSY_SENTENCE,
  CANCELLED_SENTENCE,
  describeImportError,
  isHttpHttpsUrl,
  TIMEOUT_SENTENCE,
  type ImportJobOutcome,
  type ImportProgressEvent,
} from '../../import/model';
import type { ImportToolchainStatus } from '../../ipc/types';
import { ThinkingIndicator } from '../marks/ThinkingIndicator';
import { MappingStep } from './MappingStep';

export const NODE_DOWNLOAD_ADDRESS = 'https://nodejs.org/en/download';
export const URL_PLACEHOLDER = 'https://example.com';

type Phase = 'idle' | 'confirming' | 'running' | 'done';

export interface ExtractRouteProps {
  onDraftChange: (hasDraft: boolean) => void;
}

/** Characters of the raw extraction shown at most: a page's huge result must not stall the window. */
export const RAW_SHOWN_LIMIT = 200_000;

export function rawText(raw: unknown): string {
  const text = JSON.stringify(raw, null, 2) ?? 'null';
  if (text.length <= RAW_SHOWN_LIMIT) return text;
  return `${text.slice(0, RAW_SHOWN_LIMIT)}\n… The raw extraction is ${text.length.toLocaleString('en')} characters long; only the first ${RAW_SHOWN_LIMIT.toLocaleString('en')} are shown.`;
}

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/** "a", "a and b", "a, b and c". */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export function missingRequirements(facts: ImportToolchainStatus): string[] {
  const missing: string[] = [];
  if (!facts.node.found) missing.push('Node.js');
  if (!facts.dembrandt.found) missing.push('dembrandt');
  if (!facts.browser.found) missing.push('Chromium');
  return missing;
}

function factLine(label: string, found: boolean, version: string | null, path: string | null): string {
  const state = found ? `found${version !== null ? ` (${version})` : ''}` : 'missing';
  return `${label}: ${state}${path !== null ? ` at ${path}` : ''}`;
}

export function ExtractRoute({ onDraftChange }: ExtractRouteProps) {
  const [facts, setFacts] = useState<ImportToolchainStatus | null>(null);
  const [url, setUrl] = useState('');
  const [phase, setPhase] = useState<Phase>('idle');
  const [progress, setProgress] = useState<ImportProgressEvent[]>([]);
  const [outcome, setOutcome] = useState<ImportJobOutcome | null>(null);
  const [mapping, setMapping] = useState(false);
  const [notice, setNotice] = useState('');
  const [showRaw, setShowRaw] = useState(false);
  const [installing, setInstalling] = useState<'dembrandt' | 'browser' | null>(null);
  const starting = useRef(false);
  const live = useRef(true);
  /** A job this route started is on the host: closing the dialog cancels it, as no other surface could. */
  const running = useRef(false);

  const readFacts = async () => {
    try {
      const next = await importToolchainStatus();
      if (live.current) setFacts(next);
    } catch (reason) {
      if (live.current) setNotice(describeImportError('internal', messageOf(reason)));
    }
  };

  useEffect(() => {
    live.current = true;
    void readFacts();
    return () => {
      live.current = false;
      if (running.current) void cancelImportExtraction().catch(() => {});
    };
  }, []);

  const trimmed = url.trim();
  const hasDraft = trimmed !== '' || phase === 'running';
  useEffect(() => onDraftChange(hasDraft), [hasDraft, onDraftChange]);

  const install = async (which: 'dembrandt' | 'browser') => {
    if (installing !== null) return;
    setInstalling(which);
    try {
      const report = await (which === 'dembrandt' ? dembrandtInstall() : browserInstall());
      if (!live.current) return;
      setNotice(report.detail);
      await readFacts();
    } catch (reason) {
      if (!live.current) return;
      setNotice(
        `${which === 'dembrandt' ? 'The dembrandt install' : 'The browser install'} could not run: ${messageOf(reason)}`,
      );
    } finally {
      if (live.current) setInstalling(null);
    }
  };

  const start = async () => {
    if (starting.current) return;
    starting.current = true;
    setPhase('running');
    setProgress([]);
    running.current = true;
    try {
      const result = await runImportExtraction({ url: trimmed, jobId: newImportJobId() }, (event) => {
        if (live.current) setProgress((was) => [...was, event]);
      });
      if (!live.current) return;
      setOutcome(result);
      setPhase(result.status === 'completed' ? 'done' : 'idle');
    } catch (reason) {
      if (!live.current) return;
      setNotice(describeImportError('internal', messageOf(reason)));
      setPhase('idle');
    } finally {
      running.current = false;
      starting.current = false;
    }
  };

  const cancel = async () => {
    try {
      const stopped = await cancelImportExtraction();
      if (!live.current) return;
      if (!stopped) {
        setNotice('No extraction was running, so there was nothing to cancel.');
        return;
      }
      setNotice('');
      setPhase('idle');
      setOutcome({ status: 'cancelled' });
    } catch (reason) {
      if (live.current) setNotice(describeImportError('internal', messageOf(reason)));
    }
  };

  const retry = () => {
    setOutcome(null);
    setPhase('idle');
    setMapping(false);
  };

  if (facts === null) {
    return (
      <div className="extract-route">
        <ThinkingIndicator label="Checking the extraction toolchain…" />
        {notice !== '' && <p className="notice">{notice}</p>}
      </div>
    );
  }

  const missing = missingRequirements(facts);
  const urlIssue =
    trimmed !== '' && !isHttpHttpsUrl(trimmed)
      ? `"${trimmed.length > 80 ? `${trimmed.slice(0, 80)}…` : trimmed}" is not an http or https address. Only web pages reached over http or https can be extracted.`
      : '';
  const canExtract = missing.length === 0 && isHttpHttpsUrl(trimmed) && phase !== 'confirming' && phase !== 'running';
  const payload = outcome?.status === 'completed' ? outcome.result : undefined;

  return (
    <div className="extract-route">
      <section aria-label="Extraction toolchain" className="import-toolchain">
        <ul>
          <li>{factLine('Node', facts.node.found, facts.node.version, facts.node.path)}</li>
          <li>{factLine('dembrandt', facts.dembrandt.found, facts.dembrandt.version, facts.dembrandt.path)}</li>
          <li>{factLine('Browser', facts.browser.found, facts.browser.version, facts.browser.path)}</li>
        </ul>
        {!facts.node.found && (
          <p className="notice">
            {`Extraction runs on Node.js, and it is not installed on this machine. Install it from the vendor at ${NODE_DOWNLOAD_ADDRESS} — the LTS installer puts node on your PATH — then reopen this app. The extraction cannot run without it, and this app does not install it for you. Code-paste import needs no Node.`}
          </p>
        )}
        <div className="import-actions">
          {!facts.dembrandt.found && (
            <button type="button" disabled={installing !== null} onClick={() => void install('dembrandt')}>
              {`Install dembrandt ${facts.dembrandtPin} from npm into the managed tools directory`}
            </button>
          )}
          {!facts.browser.found && (
            <button type="button" disabled={installing !== null} onClick={() => void install('browser')}>
              Install Chromium with the Playwright installer
            </button>
          )}
        </div>
        {installing !== null && (
          <ThinkingIndicator label={installing === 'dembrandt' ? 'Installing dembrandt…' : 'Setting up the browser…'} />
        )}
      </section>
      <label className="import-field">
        <span>Page URL</span>
        <input
          type="url"
          value={url}
          placeholder={URL_PLACEHOLDER}
          onChange={(event) => setUrl(event.target.value)}
          disabled={phase === 'running'}
        />
      </label>
      {urlIssue !== '' && <p className="notice import-error">{urlIssue}</p>}
      {missing.length > 0 && (
        <p className="notice">{`Extraction needs ${joinNames(missing)} installed first; every missing requirement is named above. Code-paste import stays available.`}</p>
      )}
      <div className="import-actions">
        <button
          type="button"
          className="primary"
          disabled={!canExtract}
          onClick={() => {
            setOutcome(null);
            setProgress([]);
            setNotice('');
            setMapping(false);
            setPhase('confirming');
          }}
        >
          Extract brand
        </button>
      </div>
      {phase === 'confirming' && (
        <section className="import-confirm" aria-label="Before the first fetch">
          <h3>Before the first fetch</h3>
          <p>{`This will fetch ${trimmed} with dembrandt ${facts.dembrandt.version ?? facts.dembrandtPin}, and a headless browser will be launched to render the page. Nothing is written until you map and apply.`}</p>
          <div className="import-actions">
            <button type="button" className="primary" onClick={() => void start()}>
              Start extraction
            </button>
            <button type="button" onClick={() => setPhase('idle')}>
              Back
            </button>
          </div>
        </section>
      )}
      {phase === 'running' && (
        <section className="import-running" aria-label="Extraction running">
          <ThinkingIndicator label="Extracting the brand from the page…" />
          <ul className="import-progress">
            {progress.map((event, i) => (
              <li key={i}>{event.message}</li>
            ))}
          </ul>
          <button type="button" onClick={() => void cancel()}>
            Cancel
          </button>
        </section>
      )}
      {notice !== '' && (
        <p className="notice" role="status">
          {notice}
        </p>
      )}
      {notice === BUSY_SENTENCE && phase !== 'running' && (
        <div className="import-actions">
          <button type="button" onClick={() => void cancel()}>
            Cancel the running extraction
          </button>
        </div>
      )}
      {outcome !== null && phase !== 'running' && (
        <section className="import-outcome" aria-label="Extraction outcome">
          {payload !== undefined ? (
            <>
              <p>{`Extracted from ${payload.provenance.url} with dembrandt ${payload.provenance.dembrandtVersion ?? 'unknown'} at ${payload.provenance.finishedAt}. The browser has been shut down.`}</p>
              {payload.provenance.requestedUrl !== undefined && (
                <p>{`The address you typed, ${payload.provenance.requestedUrl}, redirected there, so the tokens are that page's.`}</p>
              )}
              {(payload.provenance.notes ?? []).map((note) => (
                <p key={note} className="import-note">
                  {note}
                </p>
              ))}
              <ul className="import-summary-list">
                <li>{`${payload.normalized.colors.length} colours`}</li>
                <li>{`${payload.normalized.typography.families.length} font families, ${payload.normalized.typography.sizes.length} sizes`}</li>
                <li>{`${payload.normalized.spacing.length} spacing values`}</li>
                <li>{`${payload.normalized.radii.length} radii`}</li>
              </ul>
              <div className="import-actions">
                <button type="button" className="primary" onClick={() => setMapping(true)}>
                  Map tokens to theme
                </button>
                <button type="button" onClick={() => setShowRaw((was) => !was)}>
                  {showRaw ? 'Hide raw extraction' : 'Show raw extraction'}
                </button>
              </div>
              {showRaw && <pre className="import-raw">{rawText(payload.raw)}</pre>}
              {mapping && <MappingStep payload={payload} onClose={() => setMapping(false)} onApplied={setNotice} />}
            </>
          ) : (
            <>
              <p role="alert">
                {outcome.status === 'cancelled'
                  ? `${CANCELLED_SENTENCE} The browser was shut down.`
                  : outcome.status === 'timeout'
                    ? TIMEOUT_SENTENCE
                    : describeImportError(outcome.error?.code ?? 'internal', outcome.error?.message ?? '')}
              </p>
              <button type="button" onClick={retry}>
                Try again
              </button>
            </>
          )}
        </section>
      )}
    </div>
  );
}
