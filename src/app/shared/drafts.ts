// The two ways a panel field writes. A committed draft holds what the user types and writes it once: on
// leaving the field, on Enter, or after a pause. A live field writes every keystroke so the canvas follows the
// typing, inside a gesture of its own, so the whole burst is still one undo step.

import { createContext, useCallback, useContext, useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { projectStore } from '../../store/projectStore';

export const COMMIT_PAUSE_MS = 600;

/** The timer a field waits on; tests hand in their own clock. */
export interface PauseTimers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const SYSTEM_TIMERS: PauseTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The pause timers of every field below it; tests provide a clock they move by hand. */
export const PauseTimersContext = createContext<PauseTimers>(SYSTEM_TIMERS);

export interface CommittedDraftOptions {
  /** Enter commits (true) or types into the field (false, for multi-line fields). */
  commitOnEnter?: boolean;
  /** A pause in the typing commits (true) or only leaving the field does (false). */
  commitOnPause?: boolean;
  timers?: PauseTimers;
}

export interface CommittedDraft {
  draft: string;
  typed: boolean;
  onChange(text: string): void;
  onBlur(): void;
  onKeyDown(event: KeyboardEvent<HTMLElement>): void;
  commit(): void;
  cancel(): void;
}

/**
 * A text field's draft over `value`. While nothing is typed the field shows `value` itself, so an undo or an
 * edit from elsewhere reaches it and leaving an untouched field writes nothing.
 */
export function useCommittedDraft(
  value: string,
  write: (text: string) => void,
  options: CommittedDraftOptions = {},
): CommittedDraft {
  const commitOnEnter = options.commitOnEnter ?? true;
  const commitOnPause = options.commitOnPause ?? true;
  const provided = useContext(PauseTimersContext);
  const timers = options.timers ?? provided;
  const [state, setState] = useState({ draft: value, typed: false });
  const latest = useRef({ draft: state.draft, typed: state.typed, value, write, timers });
  latest.current.value = value;
  latest.current.write = write;
  latest.current.timers = timers;
  const timer = useRef<unknown>(null);

  const stop = useCallback(() => {
    if (timer.current !== null) latest.current.timers.clear(timer.current);
    timer.current = null;
  }, []);

  const commit = useCallback(() => {
    stop();
    const { draft, typed, value: held, write: writer } = latest.current;
    latest.current.typed = false;
    latest.current.draft = held;
    setState({ draft: held, typed: false });
    if (typed && draft !== held) writer(draft);
  }, [stop]);

  const onChange = useCallback(
    (text: string) => {
      latest.current.draft = text;
      latest.current.typed = true;
      setState({ draft: text, typed: true });
      stop();
      if (commitOnPause) timer.current = latest.current.timers.set(commit, COMMIT_PAUSE_MS);
    },
    [commit, commitOnPause, stop],
  );

  const cancel = useCallback(() => {
    stop();
    latest.current.typed = false;
    latest.current.draft = latest.current.value;
    setState({ draft: latest.current.value, typed: false });
  }, [stop]);

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      if (event.key === 'Enter' && commitOnEnter) {
        event.preventDefault();
        commit();
      }
    },
    [commit, commitOnEnter],
  );

  // A field that goes away drops its pending pause without writing.
  useEffect(() => stop, [stop]);

  return {
    draft: state.typed ? state.draft : value,
    typed: state.typed,
    onChange,
    onBlur: commit,
    onKeyDown,
    commit,
    cancel,
  };
}

export interface LiveDraft {
  /** What the field shows: what was typed into it while it had the focus, else the value held. */
  shown: string;
  onChange(text: string): void;
  onBlur(): void;
}

/**
 * A live field's text: every keystroke is written at once, and the field shows what was typed into it until it is
 * left, whatever value reaches it meanwhile. A value from the store can trail the typing (a write refused, a
 * render of an older state, a compile that lands between two keys); shown in the field, it would drop the keys
 * typed since and put the caret back at the end. Once left, the field follows the value again.
 */
export function useLiveDraft(value: string, write: (text: string) => void): LiveDraft {
  const [draft, setDraft] = useState<string | null>(null);
  const onChange = useCallback(
    (text: string) => {
      setDraft(text);
      write(text);
    },
    [write],
  );
  const onBlur = useCallback(() => setDraft(null), []);
  return { shown: draft ?? value, onChange, onBlur };
}

export interface LiveGesture {
  /** Runs a write inside this field's gesture, opening it on the first write of a burst. */
  write(run: () => void): void;
  /** Closes the burst: on leaving the field, releasing the pointer, or after a pause. */
  end(): void;
}

/**
 * A burst of live writes from one field as one undo step. The gesture is opened only when none is open (a
 * write inside someone else's gesture joins it) and closed only by the field that opened it.
 */
export function useLiveGesture(label: string, given?: PauseTimers): LiveGesture {
  const provided = useContext(PauseTimersContext);
  const timers = given ?? provided;
  const owned = useRef<string | null>(null);
  const timer = useRef<unknown>(null);
  const clock = useRef(timers);
  clock.current = timers;

  const end = useCallback(() => {
    if (timer.current !== null) clock.current.clear(timer.current);
    timer.current = null;
    const mine = owned.current;
    owned.current = null;
    if (mine === null) return;
    const store = projectStore.getState();
    if (store.gesture !== null && store.gesture.label === mine) store.endGesture();
  }, []);

  const write = useCallback(
    (run: () => void) => {
      const store = projectStore.getState();
      if (store.gesture === null) {
        store.beginGesture(label);
        owned.current = label;
      }
      run();
      if (timer.current !== null) clock.current.clear(timer.current);
      timer.current = owned.current === null ? null : clock.current.set(end, COMMIT_PAUSE_MS);
    },
    [end, label],
  );

  useEffect(() => end, [end]);

  return { write, end };
}
