// The library panel's side of the authoring dialog: opening it with a seed, a fresh dialog per opening, and
// the save into the user's own library.

import { useCallback, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { UserSnippetWrite } from '../../store/userSnippets';
import { saveIntoLibrary } from '../../services/capture/saveIntoLibrary';
import type { AuthorSeed } from '../../services/library/authorElement';
import { AuthorElementDialog } from './AuthorElementDialog';

export function useAuthoring(save: (record: SnippetV2) => UserSnippetWrite = saveIntoLibrary): {
  open: (seed: AuthorSeed) => void;
  dialog: ReactNode;
} {
  const [opening, setOpening] = useState<{ seed: AuthorSeed; key: number } | null>(null);
  const [outcome, setOutcome] = useState<UserSnippetWrite | null>(null);
  const open = useCallback((seed: AuthorSeed) => {
    setOutcome(null);
    setOpening((current) => ({ seed, key: (current?.key ?? 0) + 1 }));
  }, []);
  // Portalled to the body, so the panel's scrolling and clipping never hold the dialog.
  const dialog =
    opening === null
      ? null
      : createPortal(
          <AuthorElementDialog
            key={opening.key}
            seed={opening.seed}
            onCancel={() => {
              setOpening(null);
              setOutcome(null);
            }}
            onSave={(record) => setOutcome(save(record))}
            saveOutcome={outcome}
          />,
          document.body,
        );
  return { open, dialog };
}
