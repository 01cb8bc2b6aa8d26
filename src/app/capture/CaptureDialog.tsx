// The one dialog every capture opens: what inference proposed, all editable, with the gate's verdict. A record
// that changed since its verdict cannot be saved until the new verdict lands.

import { useEffect, useRef, useState, type ReactNode } from 'react';

import { runGate, type GateResult } from '../../corpus/gate/validationGate';
import { assemblyWeightFor } from '../../corpus/hooks';
import { validationStateFor } from '../../corpus/recordState';
import type { CodeBlocks, ParameterV2, SnippetV2 } from '../../corpus/snippetRecord';
import type { UserSnippetWrite } from '../../store/userSnippets';
import { useDialogFocus } from '../shared/PanelDialog';
import { captureInputProblems, checkSavable, type CaptureDraft } from '../../services/capture/drafts';
import { ParameterDefault } from './ParameterDefault';
import './capture.css';

export const CAPTURE_QUIET_MS = 600;
export const NEW_HOOK = 'dom.query';
export const NO_HOOKS_SENTENCE =
  'No hooks were found in this element. A hook says where in the page it belongs, so the library can order it and check what it needs.';
export const RECHECKING_SENTENCE =
  'The capture has changed and is being checked again. It can be saved once the check has finished.';

const SLOTS: ReadonlyArray<readonly [keyof CodeBlocks, string]> = [
  ['html_code', 'Markup'],
  ['css_code', 'Stylesheet'],
  ['javascript_code', 'Script'],
  ['php_code', 'PHP'],
  ['sql_code', 'SQL'],
];

// Laying out a code field lays out all of its text, some 40 ms for a 50 KiB capture on a slow machine: a
// large field first shows only its opening lines (what the six rows show of the whole text) and takes the whole
// text after the dialog's first paint, read-only until then so no keystroke lands on the shortened text. Large
// fields take their text one a frame, so no frame lays out more than one of them.
const CODE_AT_ONCE_CHARS = 8192;
const OPENING_LINES = 12;
const OPENING_CHARS = 2000;

/** The opening lines of a code text, as many as its field shows before it is scrolled. */
export function openingLines(text: string): string {
  let end = 0;
  for (let line = 0; line < OPENING_LINES && end < text.length; line += 1) {
    const next = text.indexOf('\n', end);
    end = next === -1 ? text.length : next + 1;
  }
  return text.slice(0, Math.min(end, OPENING_CHARS));
}

/** Whether a slot's field shows its whole text yet: at once for a short text, after the first paint for a large one. */
export function useCodeShownWhole(codeBlocks: CodeBlocks): (slot: keyof CodeBlocks) => boolean {
  const [held] = useState(() =>
    SLOTS.map(([slot]) => slot).filter((slot) => (codeBlocks[slot]?.length ?? 0) > CODE_AT_ONCE_CHARS),
  );
  const [released, setReleased] = useState(0);
  useEffect(() => {
    if (released >= held.length) return undefined;
    // A task queued from a frame's callback runs once that frame is painted.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setReleased((count) => count + 1), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [released, held]);
  return (slot) => {
    const at = held.indexOf(slot);
    return at === -1 || at < released;
  };
}

export function splitList(text: string): string[] {
  return text
    .split(',')
    .map((entry) => entry.trim())
    .filter((entry) => entry !== '');
}

export function gateReportLines(gate: GateResult): string[] {
  if (gate.findings.length === 0) return [`Checked by ${gate.stagesExecuted.join(', ')}. No findings.`];
  return gate.findings.map((finding) => `${finding.stage} ${finding.severity}: ${finding.message}`);
}

export function gateErrorSentences(gate: GateResult | null): string[] {
  return (gate?.findings ?? [])
    .filter((finding) => finding.severity === 'error')
    .map((finding) => `The validation gate found an error: ${finding.message}`);
}

/** Re-runs the gate after a quiet period whenever the record's serialised form changes. */
export function useGateRecheck(
  record: SnippetV2,
  initial: { gate: GateResult | null; checked: string | null },
  quietMs: number,
  firstDelayMs: number = quietMs,
  gate: (records: SnippetV2[]) => Promise<GateResult> = (records) => runGate(records, { fragment: true }),
): { gate: GateResult | null; pending: boolean } {
  const serialised = JSON.stringify(record);
  const [result, setResult] = useState(initial);
  const sequence = useRef(0);
  const runs = useRef(0);
  const latest = useRef(record);
  latest.current = record;
  useEffect(() => {
    if (serialised === result.checked && sequence.current === 0) return undefined;
    const run = ++sequence.current;
    const delay = runs.current === 0 && result.checked === null ? firstDelayMs : quietMs;
    const timer = setTimeout(() => {
      runs.current += 1;
      void gate([latest.current]).then((answer) => {
        if (run === sequence.current) setResult({ gate: answer, checked: serialised });
      });
    }, delay);
    return () => clearTimeout(timer);
    // Only a change of the serialised record starts a run.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [serialised]);
  return { gate: result.gate, pending: result.checked !== serialised };
}

/** Returns the focus to where it was when the dialog opened, if that element is still there. */
export function useFocusReturn(): void {
  // Read while rendering the first time, before any effect moves the focus into the dialog.
  const [before] = useState(() =>
    typeof document === 'undefined' ? null : (document.activeElement as HTMLElement | null),
  );
  useEffect(() => {
    return () => {
      if (before !== null && before.isConnected && typeof before.focus === 'function') before.focus();
    };
  }, [before]);
}

export interface CaptureDialogProps {
  draft: CaptureDraft;
  onCancel: () => void;
  onSave: (record: SnippetV2) => void;
  saveOutcome: UserSnippetWrite | null;
  quietMs?: number;
}

export function CaptureDialog({
  draft,
  onCancel,
  onSave,
  saveOutcome,
  quietMs = CAPTURE_QUIET_MS,
}: CaptureDialogProps) {
  const [record, setRecord] = useState<SnippetV2>(draft.snippet);
  const [tagText, setTagText] = useState(draft.snippet.tags.join(', '));
  const { gate, pending } = useGateRecheck(
    record,
    { gate: draft.gate, checked: JSON.stringify(draft.snippet) },
    quietMs,
  );
  const codeWhole = useCodeShownWhole(draft.snippet.code_blocks);
  useFocusReturn();

  const change = (patch: Partial<SnippetV2>) => setRecord((current) => ({ ...current, ...patch }));
  const setSlot = (slot: keyof CodeBlocks, text: string) =>
    setRecord((current) => ({
      ...current,
      code_blocks: { ...current.code_blocks, [slot]: text === '' ? null : text },
    }));
  const setParameter = (index: number, value: ParameterV2['default']) =>
    setRecord((current) => ({
      ...current,
      parameters: current.parameters.map((parameter, i) =>
        i === index ? { ...parameter, default: value } : parameter,
      ),
    }));
  const setHooks = (hooks: SnippetV2['hooks']) => change({ hooks });

  const blockers = [...checkSavable(record).reasons, ...captureInputProblems(record), ...gateErrorSentences(gate)];
  const saved = saveOutcome?.saved === true;

  return (
    <CaptureFrame label="Save this element to your library" onCancel={onCancel}>
      <h2>Save this element</h2>
      <label className="capture-field">
        <span>Name</span>
        <input type="text" value={record.name} onChange={(e) => change({ name: e.target.value })} />
      </label>
      <label className="capture-field">
        <span>Description</span>
        <textarea rows={3} value={record.description} onChange={(e) => change({ description: e.target.value })} />
      </label>
      <label className="capture-field">
        <span>Tags, comma separated</span>
        <input
          type="text"
          value={tagText}
          onChange={(e) => {
            setTagText(e.target.value);
            change({ tags: splitList(e.target.value) });
          }}
        />
      </label>
      {SLOTS.filter(([slot]) => typeof record.code_blocks[slot] === 'string').map(([slot, label]) => (
        <label key={slot} className="capture-field">
          <span>{label}</span>
          <textarea
            rows={6}
            spellCheck={false}
            className="capture-code"
            readOnly={!codeWhole(slot)}
            value={codeWhole(slot) ? (record.code_blocks[slot] ?? '') : openingLines(record.code_blocks[slot] ?? '')}
            onChange={(e) => setSlot(slot, e.target.value)}
          />
        </label>
      ))}
      {record.parameters.length === 0 ? (
        <p>Parameters inferred (0): none.</p>
      ) : (
        <section aria-label="Parameters">
          <h3>Parameters inferred ({record.parameters.length})</h3>
          <ul className="capture-rows">
            {record.parameters.map((parameter, index) => (
              <li key={`${parameter.name}-${index}`}>
                <span>
                  {parameter.label || parameter.name} · {parameter.type}
                </span>
                <ParameterDefault
                  parameter={parameter}
                  label={`${parameter.label || parameter.name} default`}
                  onChange={(value) => setParameter(index, value)}
                />
              </li>
            ))}
          </ul>
        </section>
      )}
      <section aria-label="Hooks">
        {record.hooks.length === 0 ? (
          <p>{NO_HOOKS_SENTENCE}</p>
        ) : (
          <h3>Hooks found in the code ({record.hooks.length})</h3>
        )}
        <ul className="capture-rows">
          {record.hooks.map((hook, index) => (
            <li key={index}>
              <input
                type="text"
                aria-label={`Hook ${index + 1} name`}
                value={hook.name}
                onChange={(e) =>
                  setHooks(
                    record.hooks.map((h, i) =>
                      i === index ? { name: e.target.value, weight: assemblyWeightFor(e.target.value) } : h,
                    ),
                  )
                }
              />
              <span>order {hook.weight}</span>
              <button
                type="button"
                aria-label={`Remove hook ${hook.name}`}
                onClick={() => setHooks(record.hooks.filter((_h, i) => i !== index))}
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
        <button
          type="button"
          onClick={() => setHooks([...record.hooks, { name: NEW_HOOK, weight: assemblyWeightFor(NEW_HOOK) }])}
        >
          Add a hook
        </button>
      </section>
      <section aria-label="Gate report" className="capture-gate">
        {gate === null ? null : <GateReportList gate={gate} />}
        <p>Validation state: {validationStateFor(record)}.</p>
      </section>
      {draft.notes.map((note) => (
        <p key={note} className="capture-note" role="status">
          {note}
        </p>
      ))}
      <SaveStatus
        blockers={blockers}
        saveOutcome={saveOutcome}
        savedSentence="Saved to your library. It stays there until you remove it."
        notKept="The capture was not kept"
      >
        {pending && <p role="status">{RECHECKING_SENTENCE}</p>}
      </SaveStatus>
      <div className="capture-actions">
        <SaveActions
          saved={saved}
          blocked={blockers.length > 0 || pending}
          onSave={() => onSave(record)}
          onCancel={onCancel}
        />
      </div>
    </CaptureFrame>
  );
}

/** The capture and authoring dialogs' frame: the backdrop, the modal box named `label`, the focus kept inside. */
export function CaptureFrame({
  label,
  onCancel,
  children,
}: {
  label: string;
  onCancel: () => void;
  children: ReactNode;
}) {
  const dialog = useRef<HTMLDivElement>(null);
  useDialogFocus(dialog, onCancel);
  return (
    <div className="panel-dialog-backdrop capture-backdrop">
      <div ref={dialog} className="panel-dialog capture-dialog" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

/**
 * What stops the save, one alert each, then what the last save answered; `children` stand between the two.
 * `notKept` opens the sentence of a save the library could not keep.
 */
export function SaveStatus({
  blockers,
  saveOutcome,
  savedSentence,
  notKept,
  children,
}: {
  blockers: readonly string[];
  saveOutcome: UserSnippetWrite | null;
  savedSentence: string;
  notKept: string;
  children?: ReactNode;
}) {
  return (
    <>
      {blockers.map((blocker) => (
        <p key={blocker} className="capture-blocker" role="alert">
          {blocker}
        </p>
      ))}
      {children}
      {saveOutcome !== null && (
        <p role="status" className={saveOutcome.saved ? 'capture-saved' : 'capture-blocker'}>
          {saveOutcome.saved
            ? savedSentence
            : `${notKept}: ${saveOutcome.reason} It works in this session and is gone when the app closes.`}
        </p>
      )}
      {saveOutcome?.notice !== undefined && <p role="status">{saveOutcome.notice}</p>}
    </>
  );
}

/** The gate's findings, one line each, marked with their severity. */
export function GateReportList({ gate }: { gate: GateResult }) {
  return (
    <ul>
      {gateReportLines(gate).map((line, index) => (
        <li key={index} data-severity={gate.findings[index]?.severity ?? 'none'}>
          {line}
        </li>
      ))}
    </ul>
  );
}

/** Close once the record is saved; before that, Save (unless something blocks it) and Cancel. */
export function SaveActions(props: { saved: boolean; blocked: boolean; onSave: () => void; onCancel: () => void }) {
  if (props.saved) {
    return (
      <button type="button" onClick={props.onCancel}>
        Close
      </button>
    );
  }
  return (
    <>
      <button type="button" disabled={props.blocked} onClick={props.onSave}>
        Save to library
      </button>
      <button type="button" onClick={props.onCancel}>
        Cancel
      </button>
    </>
  );
}
