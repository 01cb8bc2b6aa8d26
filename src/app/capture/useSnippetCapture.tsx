// One capture host per surface that can start a capture: it holds the open draft and the last save outcome,
// and renders the capture dialog for it.

import { useCallback, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { UserSnippetWrite } from '../../store/userSnippets';
import { CaptureDialog } from './CaptureDialog';
import type { CaptureDraft } from '../../services/capture/drafts';
import { saveIntoLibrary } from '../../services/capture/saveIntoLibrary';

export interface SnippetCapture {
  open: (draft: CaptureDraft) => void;
  close: () => void;
  dialog: ReactNode;
}

export function useSnippetCapture(
  options: { quietMs?: number; save?: (record: SnippetV2) => UserSnippetWrite } = {},
): SnippetCapture {
  const [draft, setDraft] = useState<CaptureDraft | null>(null);
  const [outcome, setOutcome] = useState<UserSnippetWrite | null>(null);
  const openDraft = useRef<CaptureDraft | null>(null);
  const save = options.save ?? saveIntoLibrary;

  const open = useCallback((next: CaptureDraft) => {
    // A second capture arriving late must not replace what the user is looking at.
    if (openDraft.current !== null) return;
    openDraft.current = next;
    setOutcome(null);
    setDraft(next);
  }, []);
  const close = useCallback(() => {
    openDraft.current = null;
    setDraft(null);
    setOutcome(null);
  }, []);

  // Portalled to the body: a panel's own stacking and clipping must not hold a dialog over the whole window.
  const dialog =
    draft === null
      ? null
      : createPortal(
          <CaptureDialog
            key={draft.snippet.id}
            draft={draft}
            onCancel={close}
            onSave={(record) => setOutcome(save(record))}
            saveOutcome={outcome}
            {...(options.quietMs !== undefined ? { quietMs: options.quietMs } : {})}
          />,
          document.body,
        );
  return { open, close, dialog };
}
