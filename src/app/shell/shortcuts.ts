// The shell's keyboard shortcuts: undo and redo on the project store (left to fields that keep their own
// undo), and Ctrl+S for a version.

import { useEffect } from 'react';
import { projectStore } from '../../store/projectStore';
import { activateSaveVersion } from './saveVersion';

/** An editable element, an input, a text area or a select, or anything inside the code editor. */
export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return target.closest('.monaco-editor') !== null;
}

export function undoRedoKey(event: KeyboardEvent): 'undo' | 'redo' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  const key = event.key.toLowerCase();
  if (key !== 'z' && key !== 'y') return null;
  return event.shiftKey || key === 'y' ? 'redo' : 'undo';
}

export function useUndoRedoShortcuts(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const step = undoRedoKey(event);
      if (step === null || isTypingTarget(event.target)) return;
      event.preventDefault();
      const state = projectStore.getState();
      if (step === 'undo') state.undo();
      else state.redo();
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
