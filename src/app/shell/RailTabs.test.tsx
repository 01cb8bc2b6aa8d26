import { act, cleanup, render } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { RailTabs, type RailTab } from './RailTabs';

// Each panel counts its mounts and keeps a state of its own, so a remount would show.
let mounts: string[] = [];
function Panel({ name }: { name: string }) {
  const [clicks, setClicks] = useState(0);
  useEffect(() => {
    mounts.push(name);
  }, [name]);
  return (
    <button type="button" data-testid={`panel-${name}`} onClick={() => setClicks((c) => c + 1)}>
      {name} {clicks}
    </button>
  );
}

const TABS: RailTab[] = [
  { id: 'a', label: 'A', panel: <Panel name="a" /> },
  { id: 'b', label: 'B', panel: <Panel name="b" /> },
  { id: 'lazy', label: 'Lazy', panel: <Panel name="lazy" />, mountOnFirstShow: true },
  { id: 'c', label: 'C', panel: <Panel name="c" /> },
];

let choose: (id: string) => void = () => undefined;
let release: (defer: boolean) => void = () => undefined;
function Rail({ defer }: { defer?: boolean }) {
  const [active, setActive] = useState('a');
  const [held, setHeld] = useState(defer);
  choose = setActive;
  release = setHeld;
  return (
    <RailTabs
      label="Rail"
      tabs={TABS}
      activeId={active}
      onActivate={setActive}
      {...(held === undefined ? {} : { deferHidden: held })}
    />
  );
}

/** Every panel as the rail holds it: tab id, hidden or not, and the panel's text (empty when not mounted). */
function panels(container: HTMLElement) {
  return [...container.querySelectorAll('[role=tabpanel]')].map((p) => [p.id, p.hasAttribute('hidden'), p.textContent]);
}

beforeEach(() => {
  mounts = [];
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('RailTabs with hidden panels held back', () => {
  it('mounts the shown panel first, the others one per task once released, and ends as a rail that never held back', () => {
    const held = render(<Rail defer />);
    expect(panels(held.container)).toEqual([
      ['rail-panel-a', false, 'a 0'],
      ['rail-panel-b', true, ''],
      ['rail-panel-lazy', true, ''],
      ['rail-panel-c', true, ''],
    ]);
    // A tab chosen while held mounts at once and keeps its panel (and state) when left.
    act(() => choose('c'));
    act(() => held.getByTestId('panel-c').click());
    act(() => choose('a'));
    expect(mounts).toEqual(['a', 'c']);
    act(() => {
      vi.advanceTimersByTime(100);
    });
    expect(mounts).toEqual(['a', 'c']);

    act(() => release(false));
    expect(mounts).toEqual(['a', 'c']);
    act(() => {
      vi.advanceTimersToNextTimer();
    });
    expect(mounts).toEqual(['a', 'c', 'b']);
    act(() => {
      vi.runAllTimers();
    });
    expect(mounts).toEqual(['a', 'c', 'b']);

    const plain = render(<Rail />);
    act(() => choose('a'));
    // The same panels mounted, in the same order and hidden the same way; the panel used while held kept its state.
    const heldPanels = panels(held.container);
    expect(heldPanels).toEqual([
      ['rail-panel-a', false, 'a 0'],
      ['rail-panel-b', true, 'b 0'],
      ['rail-panel-lazy', true, ''],
      ['rail-panel-c', true, 'c 1'],
    ]);
    expect(panels(plain.container)).toEqual(
      heldPanels.map(([id, hidden, text]) => [id, hidden, id === 'rail-panel-c' ? 'c 0' : text]),
    );
  });

  it('mounts a panel that waits for its first show only when shown, held back or not', () => {
    const held = render(<Rail defer />);
    act(() => release(false));
    act(() => {
      vi.runAllTimers();
    });
    expect(held.container.querySelector('#rail-panel-lazy')!.textContent).toBe('');
    act(() => choose('lazy'));
    act(() => choose('b'));
    expect(held.container.querySelector('#rail-panel-lazy')!.textContent).toBe('lazy 0');
    expect(mounts.filter((m) => m === 'lazy')).toHaveLength(1);
  });
});
