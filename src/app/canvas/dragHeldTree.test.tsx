import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createTree } from '../../ir/insert';
import type { ElementTree } from '../../ir/types';
import { PointerDrag, type GestureDoor } from '../selection/pointerDrag';
import { DRAG_PAUSE_MS, DROP_ANSWER_WAIT_MS, notePreviewBoxesDrawn, useDragHeldTree } from './compiledPage';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

function Probe({ tree, seen }: { tree: ElementTree; seen: ElementTree[] }) {
  seen.push(useDragHeldTree(tree));
  return null;
}

const door = (): GestureDoor => {
  let open = false;
  return {
    beginGesture: () => (open = true),
    endGesture: () => (open = false),
    gestureOpen: () => open,
    watch: () => () => {},
  };
};

describe('the tree the preview compiles during an overlay drag', () => {
  let root: Root;
  let host: HTMLDivElement;
  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    vi.useFakeTimers();
    host = document.createElement('div');
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
  });

  it('follows the store at once without a drag, holds while the pointer moves, catches up on a rest and at the end', () => {
    const seen: ElementTree[] = [];
    const trees = [createTree(), createTree(), createTree(), createTree()];
    const last = () => seen[seen.length - 1];
    act(() => root.render(<Probe tree={trees[0]} seen={seen} />));
    act(() => root.render(<Probe tree={trees[1]} seen={seen} />));
    expect(last()).toBe(trees[1]);

    const drag = new PointerDrag(door());
    const handlers = { move: () => {}, stop: () => {} };
    act(() => void drag.start({ pointerId: 1, clientX: 0, clientY: 0 }, null, 'move free box', handlers));
    act(() => root.render(<Probe tree={trees[2]} seen={seen} />));
    expect(last()).toBe(trees[1]);
    // A step before the pause is over keeps the held tree.
    act(() => {
      vi.advanceTimersByTime(DRAG_PAUSE_MS - 10);
    });
    act(() => root.render(<Probe tree={trees[3]} seen={seen} />));
    act(() => {
      vi.advanceTimersByTime(DRAG_PAUSE_MS - 10);
    });
    expect(last()).toBe(trees[1]);
    // The pointer rests: the newest tree is compiled.
    act(() => {
      vi.advanceTimersByTime(20);
    });
    expect(last()).toBe(trees[3]);
    act(() => root.render(<Probe tree={trees[2]} seen={seen} />));
    expect(last()).toBe(trees[3]);
    // The drag ends: the drop is painted, and the marker drawn from the boxes the preview then reports, before
    // the store's tree is compiled.
    act(() => drag.end({ pointerId: 1 }));
    expect(last()).toBe(trees[3]);
    act(() => {
      vi.advanceTimersByTime(DROP_ANSWER_WAIT_MS / 2);
    });
    expect(last()).toBe(trees[3]);
    act(() => notePreviewBoxesDrawn());
    expect(last()).toBe(trees[3]);
    act(() => {
      vi.advanceTimersByTime(20);
    });
    expect(last()).toBe(trees[2]);
    // Settled, the store is followed at once again.
    act(() => root.render(<Probe tree={trees[0]} seen={seen} />));
    expect(last()).toBe(trees[0]);

    // A preview that reports nothing holds the compile back only for a while.
    act(() => void drag.start({ pointerId: 1, clientX: 0, clientY: 0 }, null, 'move free box', handlers));
    act(() => root.render(<Probe tree={trees[1]} seen={seen} />));
    act(() => drag.end({ pointerId: 1 }));
    expect(last()).toBe(trees[0]);
    act(() => {
      vi.advanceTimersByTime(DROP_ANSWER_WAIT_MS + 20);
    });
    expect(last()).toBe(trees[1]);
  });

  it('follows at once the end of a drag that left the tree as it was', () => {
    const seen: ElementTree[] = [];
    const tree = createTree();
    const next = createTree();
    act(() => root.render(<Probe tree={tree} seen={seen} />));
    const drag = new PointerDrag(door());
    act(
      () =>
        void drag.start({ pointerId: 1, clientX: 0, clientY: 0 }, null, 'move free box', {
          move: () => {},
          stop: () => {},
        }),
    );
    act(() => drag.end({ pointerId: 1 }));
    act(() => root.render(<Probe tree={next} seen={seen} />));
    expect(seen[seen.length - 1]).toBe(next);
  });
});
