// The code pane: the compiled document of the active page, cut into the head and body the canvas owns and
// the script the user owns. Only the script takes edits; it is stored as the site's script once the user
// pauses, written to disk before any frame runs it.

import { useCallback, useEffect, useMemo, useRef, useState, type ComponentType } from 'react';

import { lintPhp } from '../../ipc/serverCommands';
import type { PhpLintReport } from '../../ipc/types';
import { useProjectStore } from '../../store/projectStore';
import { useCompiledPage } from '../canvas/compiledPage';
import { DEFAULT_LINT_DELAY_MS } from '../../services/editor/editorBehavior';
import type { MonacoNamespace } from './localMonaco';
import { MonacoRegion } from './MonacoRegion';
import { backendHandlerPhp, usePhpCheck } from './phpCheck';
import {
  buildRegions,
  captureNote,
  captureSourceText,
  regionChange,
  type CodeRegion,
  type RegionId,
} from '../../services/editor/regions';
import { releaseScriptHold, SCRIPT_HELD_SENTENCE, useScriptHeld } from '../shared/scriptHold';
import { saveScriptBeforeRun, SCRIPT_SETTLE_MS } from '../../services/editor/scriptSave';
import './codePane.css';

export const ADOPT_NOT_BUILT = 'Adopting markup into the canvas is not available yet.';
export const CAPTURE_NOT_BUILT = 'Saving a selection as a snippet is not available yet.';
export const SCRIPT_PENDING_SENTENCE = 'Your script runs in the canvas once you pause typing.';

export interface AdoptionDialogProps {
  markup: string;
  onBeforeApply: () => Promise<void> | void;
  onClose: () => void;
}

export type CaptureLanguage = 'html' | 'css' | 'js';

export interface CodePaneProps {
  /** Whether the pane's tab is shown (a rail keeps the pane mounted behind another tab). */
  shown?: boolean;
  customScript: string;
  onCustomScript: (text: string) => void;
  lintDelayMs?: number;
  saveTreeVersion?: (label: string) => Promise<void> | void;
  /** The adoption dialog; without it "Adopt into canvas" is disabled with a note. */
  AdoptionDialog?: ComponentType<AdoptionDialogProps>;
  /** Opens the capture dialog with the captured code; without it the capture button is disabled with a note. */
  onCaptureSelection?: (code: string, language: CaptureLanguage) => void;
  /** The quiet pause before the script is stored and run. */
  settleDelayMs?: number;
  /** Writes the script to disk before it runs. */
  persistScript?: (text: string) => Promise<void>;
  lint?: (source: string) => Promise<PhpLintReport>;
  loadEditor?: () => Promise<MonacoNamespace>;
}

const INITIAL_EXPANDED: Record<RegionId, boolean> = { head: false, body: false, script: true };

function captureLanguage(region: CodeRegion): CaptureLanguage {
  if (region.language === 'html') return 'html';
  if (region.language === 'css') return 'css';
  return 'js';
}

/**
 * The script as the editor holds it: the text typed is shown at once, and handed on (written, then stored
 * for the frames to run) only after a quiet pause, so a half-typed loop never runs.
 */
function useSettledScript(
  customScript: string,
  onCustomScript: (text: string) => void,
  delayMs: number,
  persist: (text: string) => Promise<void>,
): { draft: string; pending: boolean; write: (text: string) => void } {
  const [draft, setDraft] = useState(customScript);
  const [pending, setPending] = useState(false);
  const sent = useRef(customScript);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const generation = useRef(0);
  const latest = useRef({ onCustomScript, persist });
  latest.current = { onCustomScript, persist };

  // A script changed elsewhere (a project load) replaces the draft unless the user is typing.
  useEffect(() => {
    if (customScript === sent.current) return;
    sent.current = customScript;
    if (timer.current === null) setDraft(customScript);
  }, [customScript]);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const write = useCallback(
    (text: string) => {
      setDraft(text);
      setPending(true);
      if (timer.current !== null) clearTimeout(timer.current);
      generation.current += 1;
      const mine = generation.current;
      timer.current = setTimeout(() => {
        timer.current = null;
        void latest.current.persist(text).then(() => {
          // A newer keystroke has its own pause coming: this text never runs.
          if (generation.current !== mine) return;
          sent.current = text;
          setPending(false);
          releaseScriptHold();
          latest.current.onCustomScript(text);
        });
      }, delayMs);
    },
    [delayMs],
  );
  return { draft, pending, write };
}

/** The value a pane shows: while it is hidden, the one it showed last. */
function useHeldWhileHidden<T>(value: T, shown: boolean): T {
  const held = useRef(value);
  if (shown) held.current = value;
  return held.current;
}

export function CodePane({
  shown = true,
  customScript,
  onCustomScript,
  lintDelayMs = DEFAULT_LINT_DELAY_MS,
  saveTreeVersion,
  AdoptionDialog,
  onCaptureSelection,
  settleDelayMs = SCRIPT_SETTLE_MS,
  persistScript = saveScriptBeforeRun,
  lint = lintPhp,
  loadEditor,
}: CodePaneProps) {
  // A hidden pane keeps what it showed: a held key on the canvas compiles the page many times a second, and
  // each new document would be built whole and cut into regions for nobody to see.
  const compiled = useHeldWhileHidden(useCompiledPage(), shown);
  const tree = useHeldWhileHidden(
    useProjectStore((s) => s.tree),
    shown,
  );
  const snippets = useProjectStore((s) => s.snippets);
  const driver = useProjectStore((s) => s.site.backend?.driver);
  const held = useScriptHeld();
  const script = useSettledScript(customScript, onCustomScript, settleDelayMs, persistScript);

  // The document is cut once per compile, not once per keystroke in the script.
  const generated = useMemo(() => buildRegions(compiled.documentHtml, ''), [compiled.documentHtml]);
  const regions = useMemo(
    () => generated.map((region) => (region.id === 'script' ? { ...region, text: script.draft } : region)),
    [generated, script.draft],
  );
  const [expanded, setExpanded] = useState(INITIAL_EXPANDED);
  const [highlight, setHighlight] = useState<{ region: RegionId; text: string } | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [adopting, setAdopting] = useState(false);

  const php = useMemo(() => backendHandlerPhp(tree, snippets, driver), [tree, snippets, driver]);
  const phpCheck = usePhpCheck(php, lintDelayMs, lint);

  const captureSelection = () => {
    if (onCaptureSelection === undefined) return;
    const region = regions.find((r) => r.id === (highlight?.region ?? 'script')) ?? regions[2];
    const code = captureSourceText(region, highlight?.region === region.id ? highlight.text : '');
    if (code === null) {
      setNote(captureNote(region.title));
      return;
    }
    setNote(null);
    onCaptureSelection(code, captureLanguage(region));
  };

  const bodyText = regions[1].text;
  return (
    <section className="code-pane" aria-label="Code">
      <header className="code-pane-header">
        <h2>Code</h2>
        <div className="code-pane-actions">
          <button type="button" disabled={AdoptionDialog === undefined} onClick={() => setAdopting(true)}>
            Adopt into canvas
          </button>
          <button type="button" disabled={onCaptureSelection === undefined} onClick={captureSelection}>
            Save selection as snippet
          </button>
        </div>
      </header>
      {(AdoptionDialog === undefined || onCaptureSelection === undefined) && (
        <p className="code-pane-unbuilt">
          {[
            AdoptionDialog === undefined ? ADOPT_NOT_BUILT : null,
            onCaptureSelection === undefined ? CAPTURE_NOT_BUILT : null,
          ]
            .filter(Boolean)
            .join(' ')}
        </p>
      )}
      <p className="code-pane-banner">
        The <strong>canvas</strong> owns the page structure: the head and the body are compiled from the element tree
        and cannot be typed into here. The <strong>editor</strong> owns the script below the body, and everything in it
        is yours.
      </p>
      {note !== null && <p className="code-pane-note notice">{note}</p>}
      {regions.map((region) => {
        const open = expanded[region.id];
        return (
          <div key={region.id} className="code-region" data-region={region.id} data-owner={region.owner}>
            <button
              type="button"
              className="code-region-header"
              aria-expanded={open}
              onClick={() => setExpanded((was) => ({ ...was, [region.id]: !was[region.id] }))}
            >
              <span className="code-region-title">{region.title}</span>
              <span className="code-region-owner">{region.owner}-owned</span>
              {region.readOnly && <span className="code-region-readonly">read-only</span>}
            </button>
            {region.id === 'script' && held && <p className="code-pane-held notice">{SCRIPT_HELD_SENTENCE}</p>}
            {region.id === 'script' && script.pending && (
              <p className="code-region-status" role="status">
                {SCRIPT_PENDING_SENTENCE}
              </p>
            )}
            {open && (
              <MonacoRegion
                region={region}
                value={region.text}
                onChange={(text) => regionChange(region.id, script.write, text)}
                onSelectionText={(text) => setHighlight({ region: region.id, text })}
                {...(loadEditor !== undefined ? { loadEditor } : {})}
              />
            )}
          </div>
        );
      })}
      <PhpStrip report={phpCheck.report} php={phpCheck.checkedPhp} run={phpCheck.run} />
      {adopting && AdoptionDialog !== undefined && (
        <AdoptionDialog
          markup={bodyText}
          onBeforeApply={() => (saveTreeVersion !== undefined ? saveTreeVersion('Before adoption') : undefined)}
          onClose={() => setAdopting(false)}
        />
      )}
    </section>
  );
}

function findingLines(findings: readonly { line: number; message: string }[]) {
  return findings.map((f, i) => <li key={`${i}-${f.line}`}>{`line ${f.line}: ${f.message}`}</li>);
}

function PhpStrip({ report, php, run }: { report: PhpLintReport | null; php: string; run: number }) {
  if (report === null) return null;
  return (
    <section className="code-php-strip" aria-label="PHP check" data-run={run}>
      <h3>PHP</h3>
      <p className="code-php-lead">The backend handler file this page ships.</p>
      {report.available && report.errors.length > 0 ? (
        <ul className="code-php-errors">{findingLines(report.errors)}</ul>
      ) : (
        <p className="code-php-detail">{report.detail}</p>
      )}
      {report.phpstanAvailable && (
        <>
          <h3>PHPStan</h3>
          {report.phpstanErrors.length > 0 ? (
            <ul className="code-php-errors">{findingLines(report.phpstanErrors)}</ul>
          ) : (
            <p className="code-php-detail">{report.phpstanDetail}</p>
          )}
        </>
      )}
      <details className="code-php-file">
        <summary>mx-handlers.php</summary>
        <pre>{php}</pre>
      </details>
    </section>
  );
}
