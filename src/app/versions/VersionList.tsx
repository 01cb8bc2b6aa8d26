// The rows of a page's versions, the comparison shown before a restore, and the deletion's confirmation. A
// later selection or a page change drops any earlier preview answer when it arrives.

import { useEffect, useMemo, useRef, useState } from 'react';

import type { ElementTree } from '../../ir/types';
import { useProjectStore } from '../../store/projectStore';
import { describeTreeDiff, diffTrees, type ElementDiff } from '../../versions/diff';
import { VersionNameError, type VersionHistoryState } from '../../versions/history';
import type { VersionRecord } from '../../versions/store';

export const NO_VERSIONS = 'No versions yet. A version is written every ten changes, or whenever you name one.';
export const PREVIEW_FAILED = 'That version could not be read, so there is nothing to compare.';
export const PREVIEW_LOADING = 'Loading the comparison…';
export const RESTORE_NOTE =
  'Restoring adds a new version. Nothing is deleted, so you can restore forward again if this was wrong.';
export const RENAME_FAILED = 'That version could not be renamed, so it still carries its old name.';
export const DELETE_FAILED = 'That version could not be deleted, so it is still in the history.';

export function versionLabel(record: VersionRecord): string {
  if (record.description !== null && record.description !== '') return record.description;
  return record.isSessionFirst ? 'Start of session' : 'Automatic version';
}

export function kindLabel(record: VersionRecord): string {
  if (record.kind === 'manual') return 'Manual · kept forever';
  return record.isSessionFirst ? 'Automatic · start of session, kept forever' : 'Automatic · may expire';
}

const TIME = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
const DATE = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short' });

export function versionTime(createdAt: number, now: number): string {
  const at = new Date(createdAt);
  const today = new Date(now);
  const sameDay =
    at.getFullYear() === today.getFullYear() && at.getMonth() === today.getMonth() && at.getDate() === today.getDate();
  return sameDay ? `Today ${TIME.format(at)}` : `${DATE.format(at)} ${TIME.format(at)}`;
}

const quoted = (text: string) => `“${text}”`;

/** Rows have one height, so the list renders only the rows in view: a history may hold thousands. */
export const ROW_HEIGHT_PX = 48;
export const LIST_HEIGHT_PX = 384;
const OVERSCAN_ROWS = 6;

type Preview = { status: 'loading' } | { status: 'failed' } | { status: 'ready'; tree: ElementTree };

interface Selection {
  record: VersionRecord;
  pageId: string;
}

export interface VersionListProps {
  history: VersionHistoryState;
  now: () => number;
  onRemoved?: (record: VersionRecord) => void;
}

function DiffLines({ sign, entries }: { sign: string; entries: ElementDiff[] }) {
  return entries.map((entry) => (
    <li key={`${sign}${entry.id}`} className="versions-diff-line">
      {`${sign} ${entry.type} ${quoted(entry.name)}`}
      {entry.fields.length > 0 ? `: ${entry.fields.join(', ')}` : ''}
    </li>
  ));
}

function VersionPreview({
  history,
  selection,
  preview,
}: {
  history: VersionHistoryState;
  selection: Selection;
  preview: Preview;
}) {
  const active = useProjectStore((state) => state.tree);
  const version = preview.status === 'ready' ? preview.tree : null;
  // Compared once per pair of trees, not on every render of the list around it.
  const diff = useMemo(() => (version === null ? null : diffTrees(active, version)), [active, version]);
  if (preview.status === 'loading') return <p className="versions-preview-note">{PREVIEW_LOADING}</p>;
  if (diff === null)
    return (
      <p className="versions-preview-error" role="alert">
        {PREVIEW_FAILED}
      </p>
    );
  const stale = selection.pageId !== history.pageId;
  return (
    <>
      <p className="versions-diff-summary">{describeTreeDiff(diff)}</p>
      <ul className="versions-diff">
        <DiffLines sign="+" entries={diff.added} />
        <DiffLines sign="−" entries={diff.removed} />
        <DiffLines sign="~" entries={diff.modified} />
      </ul>
      <button
        type="button"
        className="versions-restore-button"
        disabled={history.busy || stale}
        onClick={() => void history.restore(selection.record)}
      >
        Restore this version
      </button>
      <p className="versions-preview-note">{RESTORE_NOTE}</p>
    </>
  );
}

export function VersionList({ history, now, onRemoved }: VersionListProps) {
  const [selection, setSelection] = useState<Selection | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [pendingDelete, setPendingDelete] = useState<VersionRecord | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const previewSerial = useRef(0);
  const [scrollTop, setScrollTop] = useState(0);

  // Another page: its selection, preview, pending deletion and last error are all dropped.
  useEffect(() => {
    previewSerial.current += 1;
    setSelection(null);
    setPreview(null);
    setPendingDelete(null);
    setDeleteError(null);
    setActionError(null);
    setScrollTop(0);
  }, [history.pageId]);

  const select = (record: VersionRecord) => {
    const serial = ++previewSerial.current;
    setSelection({ record, pageId: history.pageId });
    setPreview({ status: 'loading' });
    history.preview(record.hash).then(
      (tree) => {
        if (serial === previewSerial.current) setPreview({ status: 'ready', tree });
      },
      () => {
        if (serial === previewSerial.current) setPreview({ status: 'failed' });
      },
    );
  };

  const rename = async (record: VersionRecord) => {
    const answer = window.prompt('Rename this version', record.description ?? '');
    if (answer === null) return;
    try {
      await history.rename(record.hash, record.createdAt, answer);
      setActionError(null);
    } catch (error) {
      setActionError(error instanceof VersionNameError ? error.message : RENAME_FAILED);
    }
  };

  const confirmDelete = async (record: VersionRecord) => {
    try {
      await history.remove(record.hash, record.createdAt);
    } catch {
      setDeleteError(DELETE_FAILED);
      return;
    }
    setPendingDelete(null);
    setDeleteError(null);
    previewSerial.current += 1;
    setSelection(null);
    setPreview(null);
    onRemoved?.(record);
  };

  const clock = now();
  const total = history.versions.length;
  const first = Math.min(Math.max(0, Math.floor(scrollTop / ROW_HEIGHT_PX) - OVERSCAN_ROWS), Math.max(0, total - 1));
  const shown = history.versions.slice(first, first + Math.ceil(LIST_HEIGHT_PX / ROW_HEIGHT_PX) + 2 * OVERSCAN_ROWS);
  const isSelected = (record: VersionRecord) =>
    selection !== null && selection.record.hash === record.hash && selection.record.createdAt === record.createdAt;

  return (
    <div className="versions-list-area">
      {actionError !== null && (
        <p className="versions-error" role="alert">
          {actionError}
        </p>
      )}
      {history.versions.length === 0 ? (
        <p className="versions-empty">{NO_VERSIONS}</p>
      ) : (
        <div
          className="versions-scroll"
          style={{ height: Math.min(total * ROW_HEIGHT_PX, LIST_HEIGHT_PX) }}
          onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
        >
          <ul
            className="versions-list"
            aria-rowcount={total}
            style={{ paddingTop: first * ROW_HEIGHT_PX, paddingBottom: (total - first - shown.length) * ROW_HEIGHT_PX }}
          >
            {shown.map((record) => {
              const label = versionLabel(record);
              return (
                <li
                  key={`${record.hash}:${record.createdAt}`}
                  className="versions-row"
                  data-selected={isSelected(record) || undefined}
                >
                  <button
                    type="button"
                    className="versions-row-select"
                    aria-pressed={isSelected(record)}
                    onClick={() => select(record)}
                  >
                    <span className="versions-row-label">{label}</span>
                    <span className="versions-row-time">{versionTime(record.createdAt, clock)}</span>
                    <span className="versions-row-kind">{kindLabel(record)}</span>
                  </button>
                  <button
                    type="button"
                    className="versions-row-rename"
                    aria-label={`Rename ${label}`}
                    onClick={() => void rename(record)}
                  >
                    Rename
                  </button>
                  <button
                    type="button"
                    className="versions-row-delete"
                    aria-label={`Delete ${label}`}
                    onClick={() => {
                      setDeleteError(null);
                      setPendingDelete(record);
                    }}
                  >
                    Delete
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      )}
      {selection !== null && preview !== null && (
        <section className="versions-preview" aria-label="Version preview">
          <h3>{`Restoring ${quoted(versionLabel(selection.record))}`}</h3>
          <VersionPreview history={history} selection={selection} preview={preview} />
        </section>
      )}
      {pendingDelete !== null && (
        <div className="versions-confirm" role="alertdialog" aria-label="Confirm version deletion">
          <p>{`Delete ${quoted(versionLabel(pendingDelete))}? This removes it for good and cannot be undone.`}</p>
          {deleteError !== null && (
            <p className="versions-error" role="alert">
              {deleteError}
            </p>
          )}
          <div className="versions-confirm-buttons">
            <button type="button" className="versions-confirm-delete" onClick={() => void confirmDelete(pendingDelete)}>
              Delete it
            </button>
            <button type="button" onClick={() => setPendingDelete(null)}>
              Keep it
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
