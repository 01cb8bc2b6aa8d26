// The shell's keyboard shortcuts: the keys the action table's rows name (undo and redo), and Ctrl+S for a
// version.

import { useEffect } from 'react';
import { runAction, shortcutAction, shortcutMap } from '../../store/offers';
import type { ActionName } from '../../store/projectStore';
import { isTypingTarget } from '../../services/shell/typingTarget';
import { installFrameKeys } from '../../services/shell/frameKeys';
import { activateSaveVersion } from '../menus/saveVersion';

/** Keys the table's rows name (undo, redo), run through their rows; left to fields that keep their own undo. */
export function useUndoRedoShortcuts(): void {
  useEffect(() => {
    const rows = shortcutMap();
    const onKey = (event: KeyboardEvent) => {
      const name = shortcutAction(event, rows);
      if (name === null || isTypingTarget(event.target)) return;
      event.preventDefault();
      (runAction as (name: ActionName) => unknown)(name);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}

export function useSaveVersionShortcut(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      if (event.key.toLowerCase() !== 's') return;
      if (activateSaveVersion()) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
}

/** Keys a preview frame hands on, pressed again on its element in the editor's document. */
export function useFrameKeys(): void {
  useEffect(() => installFrameKeys(), []);
}
