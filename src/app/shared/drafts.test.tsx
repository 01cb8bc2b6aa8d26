import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { projectStore } from '../../store/projectStore';
import { COMMIT_PAUSE_MS, useCommittedDraft, useLiveGesture, type PauseTimers } from './drafts';

/** A clock the test moves by hand: timers fire only when it is advanced past them. */
function manualClock() {
  let now = 0;
  let next = 1;
  const pending = new Map<number, { at: number; run: () => void }>();
  const timers: PauseTimers = {
    set(run, ms) {
      const id = next++;
      pending.set(id, { at: now + ms, run });
      return id;
    },
    clear(handle) {
      pending.delete(handle as number);
    },
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, timer] of [...pending]) {
      if (timer.at <= now) {
        pending.delete(id);
        act(() => timer.run());
      }
    }
  };
  return { timers, advance, pending: () => pending.size };
}

afterEach(cleanup);

describe('useCommittedDraft', () => {
  function field(value: string, options: Parameters<typeof useCommittedDraft>[2] = {}) {
    const writes: string[] = [];
    const clock = manualClock();
    const hook = renderHook(
      ({ held }) => useCommittedDraft(held, (text) => writes.push(text), { timers: clock.timers, ...options }),
      {
        initialProps: { held: value },
      },
    );
    const type = (text: string) => act(() => hook.result.current.onChange(text));
    return { writes, clock, hook, type };
  }

  it('writes once after the pause, and a keystroke within the pause re-arms it', () => {
    const { writes, clock, hook, type } = field('Send');
    type('Sen');
    clock.advance(COMMIT_PAUSE_MS - 1);
    type('Se');
    clock.advance(COMMIT_PAUSE_MS - 1);
    expect(writes).toEqual([]);
    expect(hook.result.current.draft).toBe('Se');
    clock.advance(1);
    expect(writes).toEqual(['Se']);
    expect(hook.result.current.typed).toBe(false);
  });

  it('Enter and blur commit once between them; leaving untouched writes nothing', () => {
    const { writes, clock, hook, type } = field('Send');
    act(() => hook.result.current.onBlur());
    type('Go');
    act(() => hook.result.current.onKeyDown({ key: 'Enter', preventDefault() {} } as never));
    act(() => hook.result.current.onBlur());
    clock.advance(COMMIT_PAUSE_MS * 2);
    expect(writes).toEqual(['Go']);
  });

  it('typing back the held value writes nothing', () => {
    const { writes, hook, type } = field('Send');
    type('Sen');
    type('Send');
    act(() => hook.result.current.onBlur());
    expect(writes).toEqual([]);
  });

  it('an untouched field follows the value, so a later focus and blur cannot restore a stale one', () => {
    const { writes, hook } = field('a\nb');
    hook.rerender({ held: 'a' });
    expect(hook.result.current.draft).toBe('a');
    act(() => hook.result.current.onBlur());
    expect(writes).toEqual([]);
  });

  it('Enter types a newline in a multi-line field, and without the pause only leaving commits', () => {
    const { writes, clock, hook, type } = field('', { commitOnEnter: false, commitOnPause: false });
    type('a');
    let prevented = false;
    act(() => hook.result.current.onKeyDown({ key: 'Enter', preventDefault: () => (prevented = true) } as never));
    clock.advance(COMMIT_PAUSE_MS * 3);
    expect(prevented).toBe(false);
    expect(writes).toEqual([]);
    expect(clock.pending()).toBe(0);
    act(() => hook.result.current.onBlur());
    expect(writes).toEqual(['a']);
  });

  it('cancel drops the draft and the pending pause; unmounting drops the pause without a write', () => {
    const { writes, clock, hook, type } = field('x');
    type('xy');
    act(() => hook.result.current.cancel());
    expect(hook.result.current.draft).toBe('x');
    clock.advance(COMMIT_PAUSE_MS);
    type('xyz');
    hook.unmount();
    expect(clock.pending()).toBe(0);
    expect(writes).toEqual([]);
  });
});

describe('useLiveGesture', () => {
  const initial = projectStore.getState();
  beforeEach(() => projectStore.setState(initial, true));

  it('a burst of live writes is one undo step, closed by the pause', () => {
    const clock = manualClock();
    const store = () => projectStore.getState();
    const root = store().tree.root;
    const form = store().insertElement(root, 'form', 0)!;
    const steps = store().past.length;
    const { result } = renderHook(() => useLiveGesture('edit form action', clock.timers));
    for (const text of ['/', '/s', '/su', '/sub'])
      act(() => result.current.write(() => store().setProps(form, { action: text })));
    expect(store().gesture?.label).toBe('edit form action');
    clock.advance(COMMIT_PAUSE_MS);
    expect(store().gesture).toBeNull();
    expect(store().past.length).toBe(steps + 1);
    store().undo();
    expect((store().tree.elements.get(form)!.props as { action: string }).action).toBe('');
  });

  it('joins a gesture opened elsewhere and never closes it', () => {
    const clock = manualClock();
    const store = () => projectStore.getState();
    const form = store().insertElement(store().tree.root, 'form', 0)!;
    store().beginGesture('drag');
    const { result } = renderHook(() => useLiveGesture('edit form action', clock.timers));
    act(() => result.current.write(() => store().setProps(form, { action: '/a' })));
    act(() => result.current.end());
    expect(store().gesture?.label).toBe('drag');
  });
});
