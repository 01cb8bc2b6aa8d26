import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';

import { createReviewDaemon, registerBackgroundDaemon } from '../../llm/review/daemon';
import type { Tier1Context } from '../../llm/review/tier1Rules';
import { projectStore } from '../../store/projectStore';
import { AdoptionDialog } from '../import/AdoptionDialog';
import { PointerDrag, type GestureDoor } from '../selection/pointerDrag';
import { useHoldReview } from './useHoldReview';

/** A registered daemon whose page always holds a due batch, so a tick answers whether it is held back. */
function registered() {
  const clock = { t: 100_000 };
  let count = 0;
  const daemon = createReviewDaemon({
    now: () => clock.t,
    progress: () => ({ changeCount: (count += 10), pageId: 'home' }),
    context: () => ({}) as Tier1Context,
    run: () => ({ findings: [] }),
    applyFix: () => false,
    surface: () => {},
    recordFix: () => {},
    timings: { gapMs: 0 },
  });
  registerBackgroundDaemon(daemon);
  const runs = async () => (await daemon.tick()).ran;
  return { clock, runs };
}

afterEach(() => {
  cleanup();
  registerBackgroundDaemon(null);
});

describe('who holds the background review back', () => {
  it('the adoption dialog, from the confirm until the adoption settled, whether it failed or not', async () => {
    const { runs } = registered();
    const user = userEvent.setup();
    const during: boolean[] = [];
    render(
      <AdoptionDialog
        markup="<p>a</p>"
        onBeforeApply={async () => void during.push(await runs())}
        onClose={() => {}}
      />,
    );
    await user.click(screen.getByRole('button', { name: 'Adopt' }));
    await waitFor(() => expect(during).toEqual([false]));
    expect(await runs()).toBe(true);
    cleanup();
    render(
      <AdoptionDialog
        markup="<p>b</p>"
        onBeforeApply={async () => {
          during.push(await runs());
          throw new Error('the version could not be saved');
        }}
        onClose={() => {}}
      />,
    );
    await user.click(screen.getByRole('button', { name: 'Adopt' }));
    expect(await screen.findByText('The adoption could not be applied: the version could not be saved')).toBeTruthy();
    expect(during).toEqual([false, false]);
    expect(await runs()).toBe(true);
    projectStore.getState().undo();
  });

  it('a holder such as the export panel, while its run lasts', async () => {
    const { runs } = registered();
    function Holder({ held }: { held: boolean }) {
      useHoldReview('export', held);
      return null;
    }
    const { rerender, unmount } = render(<Holder held />);
    expect(await runs()).toBe(false);
    rerender(<Holder held={false} />);
    expect(await runs()).toBe(true);
    rerender(<Holder held />);
    unmount();
    expect(await runs()).toBe(true);
  });

  it('a drag on the canvas, for 800 ms after each move', async () => {
    const { clock, runs } = registered();
    let open = false;
    const door: GestureDoor = {
      beginGesture: () => void (open = true),
      endGesture: () => void (open = false),
      gestureOpen: () => open,
      watch: () => () => {},
    };
    const drag = new PointerDrag(door);
    drag.start({ pointerId: 1, clientX: 0, clientY: 0 }, null, 'move', { move: () => {}, stop: () => {} });
    drag.move({ pointerId: 1, clientX: 5, clientY: 5 });
    clock.t += 799;
    expect(await runs()).toBe(false);
    clock.t += 1;
    expect(await runs()).toBe(true);
    drag.end({ pointerId: 1 });
  });
});
