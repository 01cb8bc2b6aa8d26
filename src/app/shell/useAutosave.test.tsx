import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { AutosaveState } from '../../services/shell/autosave';
import { AutosaveFooter } from './useAutosave';

// An autosave whose state the test moves, as the real one moves it when it starts and with each save.
function movableAutosave(first: AutosaveState) {
  let state = first;
  const listeners = new Set<() => void>();
  return {
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getState: () => state,
    move(next: AutosaveState) {
      state = next;
      for (const listener of listeners) listener();
    },
  };
}

afterEach(cleanup);

describe('AutosaveFooter', () => {
  it('follows every change of the autosave with its sentence and leaves the frame around it unrendered', () => {
    const autosave = movableAutosave({ pending: false, writable: false, refusal: null });
    let frameRenders = 0;
    function Frame() {
      frameRenders += 1;
      return <AutosaveFooter autosave={autosave} />;
    }
    render(<Frame />);
    const steps: [AutosaveState, string][] = [
      [{ pending: true, writable: false, refusal: null }, 'Saving…'],
      [{ pending: false, writable: true, refusal: null }, 'Autosaved to disk.'],
      [{ pending: false, writable: false, refusal: 'The disk is full.' }, 'The disk is full.'],
    ];
    expect(screen.getByRole('status').textContent).toBe('Autosave has not written yet.');
    for (const [state, sentence] of steps) {
      act(() => autosave.move(state));
      expect(screen.getByRole('status').textContent).toBe(sentence);
    }
    expect(frameRenders).toBe(1);
  });
});
