// The selected snippet in full: the record read from the index, its facts and parameters, a live preview in a
// sandboxed frame (scripts run, no same-origin access), and what can be done with it.

import { useEffect, useMemo, useRef, useState, type DragEvent } from 'react';

import { validationStateFor } from '../../corpus/recordState';
import type { ParameterV2, SnippetV2 } from '../../corpus/snippetRecord';
import { loadSnippet } from '../../ipc/libraryCommands';
import { removeUserSnippet } from '../../store/userSnippets';
import { copyAuthorSeed, editAuthorSeed, type AuthorSeed } from '../../services/library/authorElement';
import {
  createPreviewFrameSlot,
  notifyPreviewDocumentReady,
  releasePreviewFrameSlot,
  usePreviewDocument,
} from '../canvas/previewDocument';
import {
  badgeLabel,
  badgeTitle,
  isCaptured,
  mobileStateText,
  validatedTitle,
  validationBadge,
} from '../../services/library/badges';
import { DETAIL_DESCRIPTION_MAX, DETAIL_NAME_MAX, clip, cutSentence } from '../../services/library/clip';
import { LIBRARY_DRAG_MIME, encodeDragPayload } from '../../services/library/dragPayload';
import { PREVIEW_CHANNEL, previewDocument, withErrorReporter } from '../../services/library/preview';

type SnippetLoad = { state: 'loading' } | { state: 'missing' } | { state: 'ready'; record: SnippetV2 };

export const AUTHORING_NOTE = 'Editing a copy or a capture needs the element authoring dialog, which is not built yet.';
export const SCRIPT_HELD =
  'This preview does not run the snippet’s script yet: nothing has rendered it in a browser, and a script that never ends would stop the whole editor.';
export const CUSTOMISE_NOTE =
  'Editing these shows what the snippet looks like with these values. Placing it starts from the record’s defaults, and you can change them again on the canvas.';

export interface SnippetDetailProps {
  snippetId: string;
  onClose: () => void;
  onMissing?: (id: string) => void;
  /** Opens the authoring dialog; without it "Duplicate and edit" and "Edit" are disabled with a note. */
  onAuthor?: (seed: AuthorSeed) => void;
}

function listed(names: readonly string[]): string {
  if (names.length <= 1) return names.join('');
  return `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export function participationSentence(properties: readonly string[]): string {
  return `The inside of this snippet follows the page's published ${listed(properties)}. Where the page publishes none of them, the snippet keeps the value it was designed with.`;
}

export function rangeText(min: number | null, max: number | null): string {
  if (min === null && max === null) return '';
  return `${min === null ? '−∞' : String(min)} … ${max === null ? '∞' : String(max)}`;
}

function ParameterLine({ parameter }: { parameter: ParameterV2 }) {
  const range = rangeText(parameter.min, parameter.max);
  return (
    <li>
      <strong>{parameter.label || parameter.name}</strong> · {parameter.type} · default{' '}
      {parameter.default === null ? 'no default' : String(parameter.default)}
      {range !== '' && <> · {range}</>}
    </li>
  );
}

function ParameterInput({
  parameter,
  value,
  onChange,
}: {
  parameter: ParameterV2;
  value: unknown;
  onChange: (value: string | number | boolean) => void;
}) {
  const label = parameter.label || parameter.name;
  if (parameter.type === 'boolean') {
    return (
      <label>
        <input type="checkbox" checked={value === true} onChange={(e) => onChange(e.target.checked)} /> {label}
      </label>
    );
  }
  if (parameter.type === 'enum') {
    return (
      <label>
        {label}
        <select value={String(value ?? '')} onChange={(e) => onChange(e.target.value)}>
          {parameter.options.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </select>
      </label>
    );
  }
  const numeric = parameter.type === 'number' || parameter.type === 'range';
  return (
    <label>
      {label}
      <input
        type={numeric ? 'number' : parameter.type === 'color' ? 'color' : 'text'}
        value={value === null || value === undefined ? '' : String(value)}
        {...(parameter.min !== null ? { min: parameter.min } : {})}
        {...(parameter.max !== null ? { max: parameter.max } : {})}
        onChange={(e) => onChange(numeric && e.target.value !== '' ? Number(e.target.value) : e.target.value)}
      />
    </label>
  );
}

/** Whether the record carries script a preview would run. */
export function carriesScript(record: SnippetV2): boolean {
  const blocks = record.code_blocks as unknown as Record<string, unknown>;
  const js = blocks?.javascript_code;
  const html = blocks?.html_code;
  return (typeof js === 'string' && js.trim() !== '') || (typeof html === 'string' && /<script\b/i.test(html));
}

function PreviewFrame({ name, documentText, scripts }: { name: string; documentText: string; scripts: boolean }) {
  const slot = useMemo(() => createPreviewFrameSlot(), []);
  useEffect(() => () => releasePreviewFrameSlot(slot), [slot]);
  const text = useMemo(() => (scripts ? withErrorReporter(documentText) : documentText), [documentText, scripts]);
  const served = usePreviewDocument(text, slot);
  const frame = useRef<HTMLIFrameElement | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => setFailure(null), [text]);
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      // Only this frame's own window counts; anything else may be forged.
      if (frame.current === null || event.source !== frame.current.contentWindow || typeof event.data !== 'string')
        return;
      let data: unknown;
      try {
        data = JSON.parse(event.data);
      } catch {
        return;
      }
      if (typeof data !== 'object' || data === null) return;
      const report = data as { channel?: unknown; message?: unknown };
      if (report.channel !== PREVIEW_CHANNEL || typeof report.message !== 'string') return;
      const message = report.message.slice(0, 300);
      setFailure((current) => current ?? message);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, []);
  if (served.url === null && !served.fallback) return <p className="notice">Preparing the preview…</p>;
  return (
    <>
      <iframe
        ref={frame}
        className="library-preview-frame"
        title={`Preview of ${name}`}
        sandbox={scripts ? 'allow-scripts' : ''}
        {...(served.url !== null ? { src: served.url } : { srcDoc: text })}
        onLoad={() => notifyPreviewDocumentReady(slot)}
      />
      {failure !== null && (
        <p className="library-alert" role="alert" data-testid="library-preview-error">
          The preview’s script stopped with an error: {failure}
        </p>
      )}
    </>
  );
}

export function SnippetDetail({ snippetId, onClose, onMissing, onAuthor }: SnippetDetailProps) {
  const [load, setLoad] = useState<SnippetLoad>({ state: 'loading' });
  const [draft, setDraft] = useState<Record<string, unknown> | null>(null);
  const [customising, setCustomising] = useState(false);
  const [askingDelete, setAskingDelete] = useState(false);
  const [deleteFailure, setDeleteFailure] = useState('');
  const [scriptsAsked, setScriptsAsked] = useState(false);
  const reported = useRef<string | null>(null);
  const box = useRef<HTMLElement | null>(null);

  useEffect(() => {
    let current = true;
    setLoad({ state: 'loading' });
    setDraft(null);
    setCustomising(false);
    setAskingDelete(false);
    setDeleteFailure('');
    setScriptsAsked(false);
    void loadSnippet(snippetId).then((record) => {
      if (!current) return;
      setLoad(record === null ? { state: 'missing' } : { state: 'ready', record: record as unknown as SnippetV2 });
    });
    return () => {
      current = false;
    };
  }, [snippetId]);

  useEffect(() => {
    if (load.state === 'missing' && reported.current !== snippetId) {
      reported.current = snippetId;
      onMissing?.(snippetId);
    }
  }, [load.state, snippetId, onMissing]);

  useEffect(() => {
    box.current?.scrollIntoView?.({ block: 'nearest' });
  }, [load.state]);

  const record = load.state === 'ready' ? load.record : null;
  const preview = useMemo(
    () => (record === null ? null : previewDocument(record, draft ?? undefined)),
    [record, draft],
  );

  const name = clip(record?.name, DETAIL_NAME_MAX);
  const header = (
    <header className="library-detail-head">
      <h3>{record === null ? 'Selected snippet' : name.text}</h3>
      {record !== null && <DetailBadge record={record} />}
      <button type="button" aria-label="Close snippet details" onClick={onClose}>
        ×
      </button>
    </header>
  );

  if (record === null || preview === null) {
    return (
      <section className="library-detail" aria-label="Snippet details" ref={box} data-testid="library-detail">
        {header}
        <p>
          {load.state === 'missing'
            ? 'That snippet could not be loaded, so there is nothing to show for it.'
            : 'Loading this snippet…'}
        </p>
      </section>
    );
  }

  const state = validationBadge({ validationState: validationStateFor(record), review: record });
  const needs = [...record.dependencies, ...record.required_scripts];
  const hooks = record.hooks.map((h) => h.name);
  const scoped = record.scope?.properties ?? [];
  const captured = isCaptured(record);
  const description = clip(record.description, DETAIL_DESCRIPTION_MAX);
  const scripts = scriptsAsked || !carriesScript(record) || state === 'validated';
  const onDragStart = (event: DragEvent<HTMLElement>) => {
    const hit = {
      id: record.id,
      name: record.name,
      category: record.category,
      subcategory: record.subcategory,
      description: record.description,
      mobileState: record.mobile.state,
      parameterCount: record.parameters.length,
      score: 0,
    };
    event.dataTransfer.setData(
      LIBRARY_DRAG_MIME,
      encodeDragPayload(hit, { source: 'inspection', validationState: state }),
    );
    event.dataTransfer.effectAllowed = 'copy';
  };
  const deleteIt = () => {
    const outcome = removeUserSnippet(record.id);
    if (!outcome.saved) {
      setDeleteFailure(`${record.name} was not deleted: ${outcome.reason}`);
      return;
    }
    onClose();
  };

  return (
    <section className="library-detail" aria-label="Snippet details" ref={box} data-testid="library-detail">
      {header}
      {name.cut && <p className="library-note">{cutSentence('name', name, DETAIL_NAME_MAX)}</p>}
      {record.description !== '' && <p className="library-detail-description">{description.text}</p>}
      {description.cut && (
        <p className="library-note">{cutSentence('description', description, DETAIL_DESCRIPTION_MAX)}</p>
      )}
      <dl className="library-facts">
        <dt>Requires</dt>
        <dd>{needs.length > 0 ? needs.join(', ') : 'nothing'}</dd>
        <dt>Hooks</dt>
        <dd>{hooks.length > 0 ? hooks.join(', ') : 'none'}</dd>
        <dt>Mobile</dt>
        <dd>{mobileStateText(record.mobile.state)}</dd>
        <dt>Review</dt>
        <dd>{record.review.reason !== '' ? record.review.reason : record.review.verdict}</dd>
        {scoped.length > 0 && (
          <>
            <dt>Follows the page</dt>
            <dd>
              {scoped.join(', ')}. {participationSentence(scoped)}
            </dd>
          </>
        )}
      </dl>
      <h4>Parameters</h4>
      {customising ? (
        <form className="library-customise" onSubmit={(e) => e.preventDefault()}>
          <p className="library-note">{CUSTOMISE_NOTE}</p>
          {record.parameters.map((parameter) => (
            <ParameterInput
              key={parameter.name}
              parameter={parameter}
              value={draft?.[parameter.name] ?? parameter.default}
              onChange={(value) => setDraft((d) => ({ ...(d ?? {}), [parameter.name]: value }))}
            />
          ))}
        </form>
      ) : record.parameters.length === 0 ? (
        <p>This snippet has no parameters.</p>
      ) : (
        <ul className="library-parameters">
          {record.parameters.map((parameter) => (
            <ParameterLine key={parameter.name} parameter={parameter} />
          ))}
        </ul>
      )}
      <h4>Preview</h4>
      {preview.document === '' ? (
        <p>This snippet could not be compiled, so there is no preview to show.</p>
      ) : (
        <>
          <PreviewFrame name={name.text} documentText={preview.document} scripts={scripts} />
          {!scripts && (
            <p className="library-note" data-testid="library-script-held">
              {SCRIPT_HELD}{' '}
              <button type="button" onClick={() => setScriptsAsked(true)}>
                Run its script
              </button>
            </p>
          )}
        </>
      )}
      {preview.warnings.length > 0 && (
        <ul aria-label="Preview warnings" className="library-preview-warnings">
          {preview.warnings.map((warning, i) => (
            <li key={i}>{warning}</li>
          ))}
        </ul>
      )}
      <div className="library-actions">
        <button
          type="button"
          disabled={onAuthor === undefined}
          title={onAuthor === undefined ? AUTHORING_NOTE : undefined}
          onClick={() => onAuthor?.(copyAuthorSeed(record))}
        >
          Duplicate and edit
        </button>
        {captured && (
          <button
            type="button"
            disabled={onAuthor === undefined}
            title={onAuthor === undefined ? AUTHORING_NOTE : undefined}
            onClick={() => onAuthor?.(editAuthorSeed(record))}
          >
            Edit
          </button>
        )}
        {record.parameters.length > 0 && (
          <button
            type="button"
            onClick={() => {
              if (customising) setDraft(null);
              setCustomising(!customising);
            }}
          >
            {customising ? 'Done' : 'Customise…'}
          </button>
        )}
        <span
          className="library-drag-handle"
          draggable
          onDragStart={onDragStart}
          role="button"
          tabIndex={0}
          data-testid="library-detail-drag"
        >
          Drag to canvas
        </span>
        {captured && !askingDelete && (
          <button type="button" onClick={() => setAskingDelete(true)}>
            Delete from library…
          </button>
        )}
      </div>
      {onAuthor === undefined && <p className="library-note">{AUTHORING_NOTE}</p>}
      {askingDelete && (
        <div role="alertdialog" aria-label="Delete snippet" className="library-confirm">
          <p>
            Delete “{record.name}” from your library? Snippets already placed on pages keep working, but this removes
            the record for good.
          </p>
          <button type="button" onClick={deleteIt}>
            Delete it
          </button>
          <button type="button" onClick={() => setAskingDelete(false)}>
            Keep it
          </button>
          {deleteFailure !== '' && <p role="alert">{deleteFailure}</p>}
        </div>
      )}
    </section>
  );
}

function DetailBadge({ record }: { record: SnippetV2 }) {
  const state = validationBadge({ validationState: validationStateFor(record), review: record });
  return (
    <span
      className={`library-badge is-${state}`}
      title={state === 'validated' && record.validation ? validatedTitle(record.validation) : badgeTitle(state)}
    >
      {badgeLabel(state)}
    </span>
  );
}
