// The import dialog: two routes as tabs, extracting a brand from a live page and pasting code. Drafts live
// only as long as the dialog; leaving a route that holds one, or closing, asks first.

import { useCallback, useRef, useState, type KeyboardEvent } from 'react';
import { PanelDialog } from '../shared/PanelDialog';
import { ExtractRoute } from './ExtractRoute';
import { PasteRoute } from './PasteRoute';
import './importDialog.css';

export const ROUTES = [
  { id: 'extract', label: 'Extract brand from a URL' },
  { id: 'paste', label: 'Paste code' },
] as const;
type RouteId = (typeof ROUTES)[number]['id'];

export const CLOSE_QUESTION =
  'Closing the import dialog throws away the draft on this route. The draft is not kept between sessions.';
export const MOVE_QUESTION =
  'Moving to the other route throws away the draft on this one. The draft is not kept between sessions.';

type Pending = { kind: 'close' } | { kind: 'move'; to: number } | null;

export interface ImportDialogProps {
  onClose: () => void;
}

export function ImportDialog({ onClose }: ImportDialogProps) {
  const [selected, setSelected] = useState(0);
  const [pending, setPending] = useState<Pending>(null);
  const drafts = useRef<Record<RouteId, boolean>>({ extract: false, paste: false });
  const tabs = useRef<Array<HTMLButtonElement | null>>([]);

  const onExtractDraft = useCallback((has: boolean) => {
    drafts.current.extract = has;
  }, []);
  const onPasteDraft = useCallback((has: boolean) => {
    drafts.current.paste = has;
  }, []);
  const hasDraft = () => drafts.current.extract || drafts.current.paste;

  const moveTo = (index: number) => {
    setSelected(index);
    setTimeout(() => tabs.current[index]?.focus(), 0);
  };
  const requestMove = (index: number) => {
    if (index === selected) return;
    if (hasDraft()) setPending({ kind: 'move', to: index });
    else moveTo(index);
  };
  const requestClose = () => {
    if (pending !== null) {
      setPending(null);
      return;
    }
    if (hasDraft()) setPending({ kind: 'close' });
    else onClose();
  };
  const discard = () => {
    const was = pending;
    drafts.current = { extract: false, paste: false };
    setPending(null);
    if (was?.kind === 'close') onClose();
    else if (was?.kind === 'move') moveTo(was.to);
  };

  const onTabKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    const count = ROUTES.length;
    let to: number | null = null;
    if (event.key === 'ArrowRight') to = (selected + 1) % count;
    else if (event.key === 'ArrowLeft') to = (selected - 1 + count) % count;
    else if (event.key === 'Home') to = 0;
    else if (event.key === 'End') to = count - 1;
    if (to === null) return;
    event.preventDefault();
    requestMove(to);
  };

  const route = ROUTES[selected];
  return (
    <PanelDialog label="Import" onClose={requestClose}>
      <div className="import-dialog">
        <h2 className="panel-header">Import</h2>
        <div role="tablist" aria-label="Import routes" className="import-tabs">
          {ROUTES.map((each, index) => (
            <button
              key={each.id}
              ref={(el) => {
                tabs.current[index] = el;
              }}
              type="button"
              role="tab"
              id={`import-tab-${each.id}`}
              aria-selected={index === selected}
              aria-controls={`import-panel-${each.id}`}
              tabIndex={index === selected ? 0 : -1}
              onClick={() => requestMove(index)}
              onKeyDown={onTabKey}
            >
              {each.label}
            </button>
          ))}
        </div>
        <div
          role="tabpanel"
          id={`import-panel-${route.id}`}
          aria-labelledby={`import-tab-${route.id}`}
          className="import-panel"
        >
          {route.id === 'extract' ? (
            <ExtractRoute onDraftChange={onExtractDraft} />
          ) : (
            <PasteRoute onDraftChange={onPasteDraft} />
          )}
        </div>
        {pending !== null && (
          <div className="import-ask" role="alertdialog" aria-label="Discard the draft?">
            <p>{pending.kind === 'close' ? CLOSE_QUESTION : MOVE_QUESTION}</p>
            <div className="import-actions">
              <button type="button" className="danger" onClick={discard}>
                Discard the draft
              </button>
              <button type="button" onClick={() => setPending(null)}>
                Keep editing
              </button>
            </div>
          </div>
        )}
        <div className="import-actions import-footer">
          <button type="button" onClick={requestClose}>
            Close
          </button>
        </div>
      </div>
    </PanelDialog>
  );
}
