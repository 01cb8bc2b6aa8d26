import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EVENT_TOPICS, listen, onWindowCloseRequested, subscribe, WINDOW_CLOSE_REQUESTED } from './events';
import { installFakeShell, type FakeShell } from './fakeShell';

describe('event subscriptions without the shell', () => {
  it('are no-ops that can be released', () => {
    const handler = vi.fn();
    const release = subscribe(EVENT_TOPICS.deployProgress, 'deploy-1', handler);
    expect(() => release()).not.toThrow();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('event subscriptions with the shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it.each(Object.values(EVENT_TOPICS))('deliver "%s" events of one id only, until released', (topic) => {
    const received: unknown[] = [];
    const release = subscribe(topic, 'job-1', (payload) => received.push(payload));
    shell.emit(`${topic}job-1`, { uploaded: 1 });
    shell.emit(`${topic}job-2`, 'another job');
    shell.emit(`${topic}job-1`, 'second');
    release();
    shell.emit(`${topic}job-1`, 'after release');
    expect(received).toEqual([{ uploaded: 1 }, 'second']);
    expect(shell.listenerCount(`${topic}job-1`)).toBe(0);
    expect(() => release()).not.toThrow();
  });

  it('drops an event the shell delivers after release', () => {
    const handler = vi.fn();
    // A shell whose own release is late: the event queued before it still arrives.
    let deliver: (payload: unknown) => void = () => {};
    window.__MARLIX_SHELL__ = {
      invoke: async () => null,
      facility: async () => null,
      listen: (_name: string, h: (payload: unknown) => void) => {
        deliver = h;
        return () => {};
      },
    };
    const release = listen('llm-chunk-call-1', handler);
    release();
    deliver('late piece');
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps delivering to other listeners when one handler throws', () => {
    const report = vi.fn();
    vi.stubGlobal('reportError', report);
    const second = vi.fn();
    const releaseFirst = listen('import-progress-j', () => {
      throw new Error('broken panel');
    });
    const releaseSecond = listen('import-progress-j', second);
    shell.emit('import-progress-j', { type: 'log', message: 'm', at: '2025-01-01T00:00:00Z' });
    expect(second).toHaveBeenCalledOnce();
    expect(report).toHaveBeenCalledOnce();
    releaseFirst();
    releaseSecond();
    vi.unstubAllGlobals();
  });
});

describe('the window close request', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it('awaits every handler, even a failing one, before destroying the window', async () => {
    const order: string[] = [];
    let finishSave: () => void = () => {};
    const releaseSave = onWindowCloseRequested(
      () =>
        new Promise<void>((resolve) => {
          finishSave = () => {
            order.push('saved');
            resolve();
          };
        }),
    );
    const releaseFailing = onWindowCloseRequested(async () => {
      order.push('failing handler ran');
      throw new Error('could not flush');
    });
    shell.answer('window.destroy', () => {
      order.push('destroyed');
      return null;
    });

    shell.emit(WINDOW_CLOSE_REQUESTED, null);
    await vi.waitFor(() => expect(order).toContain('failing handler ran'));
    expect(shell.facilityCalls).toEqual([]);
    finishSave();
    await vi.waitFor(() => expect(order).toEqual(['failing handler ran', 'saved', 'destroyed']));
    expect(shell.facilityCalls).toEqual([{ op: 'window.destroy', args: {} }]);

    releaseSave();
    releaseFailing();
    expect(shell.listenerCount(WINDOW_CLOSE_REQUESTED)).toBe(0);
  });

  it('listens to the shell only while a handler is registered', () => {
    const release = onWindowCloseRequested(() => {});
    const releaseOther = onWindowCloseRequested(() => {});
    expect(shell.listenerCount(WINDOW_CLOSE_REQUESTED)).toBe(1);
    release();
    expect(shell.listenerCount(WINDOW_CLOSE_REQUESTED)).toBe(1);
    releaseOther();
    expect(shell.listenerCount(WINDOW_CLOSE_REQUESTED)).toBe(0);
  });
});
