import { act, cleanup, render } from '@testing-library/react';
import { useState, type ComponentType } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { deferred } from './deferred';
import { PanelErrorBoundary } from '../shell/PanelErrorBoundary';
import { RailTabs, type RailTab } from '../shell/RailTabs';

afterEach(cleanup);

/** A module load the test settles by hand. */
function gate<T>() {
  let open!: (value: T) => void;
  let fail!: (error: unknown) => void;
  const promise = new Promise<T>((resolve, reject) => {
    open = resolve;
    fail = reject;
  });
  return { promise, open, fail };
}

function Counter({ name }: { name: string }) {
  const [clicks, setClicks] = useState(0);
  return (
    <button type="button" data-testid={name} onClick={() => setClicks((c) => c + 1)}>
      {name} {clicks}
    </button>
  );
}

/** Lets the settled load reach React and the render it schedules. */
async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe('deferred', () => {
  it('shows its fallback until the module arrives, then the component; once arrived it mounts with no fallback', async () => {
    const load = gate<ComponentType<{ name: string }>>();
    let asked = 0;
    const Later = deferred(
      () => {
        asked += 1;
        return load.promise;
      },
      <p>waiting</p>,
    );
    const first = render(<Later name="a" />);
    expect(first.container.textContent).toBe('waiting');
    expect(Later.loaded()).toBe(false);
    load.open(Counter);
    await settle();
    expect(first.container.textContent).toBe('a 0');
    // A mount that waited keeps its state when its parent renders again.
    act(() => first.getByTestId('a').click());
    first.rerender(<Later name="a" />);
    expect(first.container.textContent).toBe('a 1');
    // Arrived: the next mount shows the component in its first commit, and nothing loads again.
    const second = render(<Later name="b" />);
    expect(second.container.textContent).toBe('b 0');
    await Later.preload();
    expect(asked).toBe(1);
  });

  it('loads once for a preload and the renders that follow it', async () => {
    const load = gate<ComponentType<{ name: string }>>();
    let asked = 0;
    const Later = deferred(() => {
      asked += 1;
      return load.promise;
    });
    const preloaded = Later.preload();
    const view = render(<Later name="c" />);
    expect(view.container.textContent).toBe('');
    load.open(Counter);
    await preloaded;
    await settle();
    expect(view.container.textContent).toBe('c 0');
    expect(asked).toBe(1);
  });

  it('gives a failed load to the error boundary, and a later mount loads again', async () => {
    const loads = [gate<ComponentType<{ name: string }>>(), gate<ComponentType<{ name: string }>>()];
    let asked = 0;
    const Later = deferred(() => loads[asked++].promise);
    const failing = render(
      <PanelErrorBoundary>
        <Later name="d" />
      </PanelErrorBoundary>,
    );
    const quiet = console.error;
    console.error = () => {};
    try {
      loads[0].fail(new Error('the chunk could not be fetched'));
      await settle();
    } finally {
      console.error = quiet;
    }
    expect(failing.container.textContent).toBe(
      'A part of the interface failed to render: the chunk could not be fetched',
    );
    const again = render(<Later name="e" />);
    loads[1].open(Counter);
    await settle();
    expect(again.container.textContent).toBe('e 0');
    expect(asked).toBe(2);
  });

  it('leaves a rail of held-back panels loaded apart the same as a rail of panels at hand', async () => {
    const loads = ['a', 'b', 'c'].map(() => gate<ComponentType<{ name: string }>>());
    const Deferred = loads.map((load) => deferred(() => load.promise));
    const tabs = (kinds: readonly ComponentType<{ name: string }>[]): RailTab[] =>
      ['a', 'b', 'c'].map((id, i) => {
        const Panel = kinds[i];
        return { id, label: id.toUpperCase(), panel: <Panel name={id} /> };
      });
    const panels = (container: HTMLElement) =>
      [...container.querySelectorAll('[role=tabpanel]')].map((p) => [p.id, p.hasAttribute('hidden'), p.textContent]);

    let release: (held: boolean) => void = () => undefined;
    function HeldRail() {
      const [held, setHeld] = useState(true);
      release = setHeld;
      return <RailTabs label="Rail" tabs={tabs(Deferred)} activeId="b" onActivate={() => {}} deferHidden={held} />;
    }
    const held = render(<HeldRail />);
    // The shown panel's code arrives first; the others' after the frame, in any order.
    loads[1].open(Counter);
    await settle();
    expect(panels(held.container)).toEqual([
      ['rail-panel-a', true, ''],
      ['rail-panel-b', false, 'b 0'],
      ['rail-panel-c', true, ''],
    ]);
    act(() => release(false));
    loads[2].open(Counter);
    loads[0].open(Counter);
    for (let turn = 0; turn < 4; turn += 1) await settle();

    const plain = render(
      <RailTabs label="Rail" tabs={tabs([Counter, Counter, Counter])} activeId="b" onActivate={() => {}} />,
    );
    expect(panels(held.container)).toEqual(panels(plain.container));
    expect(panels(held.container).map(([, , text]) => text)).toEqual(['a 0', 'b 0', 'c 0']);
  });
});
