// One pointer drag of an overlay control, tied to one store gesture. It ends exactly once: on release or cancel
// of its own pointer, when the store's gesture is closed under it (an undo), when its control unmounts, or when
// no event has come for the death timeout (a release the window never saw). Every end but the undo commits what
// the drag holds and closes the gesture it opened; events of a second pointer are ignored while it runs.

import { useEffect, useRef } from 'react';

import { backgroundDaemon } from '../../llm/review/daemon';
import { projectStore } from '../../store/projectStore';

/** A drag that has heard nothing for this long is over; the canvas's drag sessions use the same limit. */
export const POINTER_DRAG_DEATH_TIMEOUT_MS = 10_000;

// Whether an overlay drag runs anywhere, for work that can wait until the pointer pauses (the preview's
// compile): a drag writes the store on every pointer step.
let runningDrags = 0;
const dragListeners = new Set<() => void>();

function countDrag(delta: number): void {
  runningDrags += delta;
  for (const listener of [...dragListeners]) listener();
}

export function pointerDragRunning(): boolean {
  return runningDrags > 0;
}

export function subscribePointerDrag(listener: () => void): () => void {
  dragListeners.add(listener);
  return () => dragListeners.delete(listener);
}

export interface GestureDoor {
  beginGesture(label: string): void;
  endGesture(): void;
  gestureOpen(): boolean;
  /** Calls back on every store change; answers the unsubscribe. */
  watch(listener: () => void): () => void;
}

export const storeGestureDoor: GestureDoor = {
  beginGesture: (label) => projectStore.getState().beginGesture(label),
  endGesture: () => projectStore.getState().endGesture(),
  gestureOpen: () => projectStore.getState().gesture !== null,
  watch: (listener) => projectStore.subscribe(listener),
};

export interface PointerLike {
  pointerId: number;
  clientX: number;
  clientY: number;
  ctrlKey?: boolean;
}

export interface DragHandlers {
  move(event: PointerLike): void;
  /**
   * Writes what the drag holds into its still open gesture, for a drag that shows its steps without writing
   * them; called when the drag ends every way but an undo under it, just before the gesture is closed.
   */
  commit?(): void;
  /** Feedback is removed here; called once per drag, however it ended. */
  stop(): void;
}

interface Running {
  owner: object | null;
  pointerId: number;
  target: Element | null;
  captured: boolean;
  timer: ReturnType<typeof setTimeout> | null;
  unwatch: () => void;
  handlers: DragHandlers;
}

export class PointerDrag {
  private running: Running | null = null;

  constructor(
    private readonly door: GestureDoor = storeGestureDoor,
    private readonly timeoutMs: number = POINTER_DRAG_DEATH_TIMEOUT_MS,
  ) {}

  get active(): boolean {
    return this.running !== null;
  }

  ownedBy(owner: object): boolean {
    return this.running !== null && this.running.owner === owner;
  }

  /** Opens the gesture and starts listening; a press while any drag runs answers false. */
  start(
    event: PointerLike,
    target: Element | null,
    label: string,
    handlers: DragHandlers,
    owner: object | null = null,
  ): boolean {
    if (this.running !== null) return false;
    let captured = false;
    if (target !== null && typeof (target as HTMLElement).setPointerCapture === 'function') {
      try {
        (target as HTMLElement).setPointerCapture(event.pointerId);
        captured = (target as HTMLElement).hasPointerCapture?.(event.pointerId) ?? true;
      } catch {
        // A refused capture: the drag runs while the pointer stays over the control.
        captured = false;
      }
    }
    this.door.beginGesture(label);
    const running: Running = {
      owner,
      pointerId: event.pointerId,
      target,
      captured,
      timer: null,
      unwatch: () => {},
      handlers,
    };
    this.running = running;
    countDrag(1);
    running.unwatch = this.door.watch(() => {
      if (this.running === running && !this.door.gestureOpen()) this.finish(false);
    });
    this.arm();
    return true;
  }

  move(event: PointerLike): void {
    const running = this.running;
    if (running === null || event.pointerId !== running.pointerId) return;
    if (!this.door.gestureOpen()) {
      this.finish(false);
      return;
    }
    this.arm();
    // The background review stands down while the user drags.
    backgroundDaemon()?.noteTyping();
    running.handlers.move(event);
  }

  /** Release or cancel of the drag's own pointer. */
  end(event: Pick<PointerLike, 'pointerId'>): void {
    if (this.running === null || event.pointerId !== this.running.pointerId) return;
    this.finish(true);
  }

  /** The control is going away: the gesture is closed so later edits are not folded into it. */
  dispose(): void {
    if (this.running !== null) this.finish(true);
  }

  /** As `dispose`, for the drag of one control only. */
  release(owner: object): void {
    if (this.ownedBy(owner)) this.finish(true);
  }

  private arm(): void {
    const running = this.running;
    if (running === null) return;
    if (running.timer !== null) clearTimeout(running.timer);
    running.timer = setTimeout(() => {
      if (this.running === running) this.finish(true);
    }, this.timeoutMs);
  }

  private finish(closeGesture: boolean): void {
    const running = this.running;
    if (running === null) return;
    this.running = null;
    if (running.timer !== null) clearTimeout(running.timer);
    running.unwatch();
    if (running.captured && running.target !== null) {
      try {
        (running.target as HTMLElement).releasePointerCapture(running.pointerId);
      } catch {
        // Already released by the platform.
      }
    }
    if (closeGesture && this.door.gestureOpen()) {
      running.handlers.commit?.();
      this.door.endGesture();
    }
    countDrag(-1);
    running.handlers.stop();
  }
}

/** The layer's one drag: a second drag cannot start while one runs, whichever control it would start from. */
export interface OverlayDrag {
  drag: PointerDrag;
  begin(event: PointerLike, target: Element | null, label: string, handlers: DragHandlers, owner: object): boolean;
}

/**
 * The layer's `PointerDrag`, with window listeners while it runs (a captured pointer's events reach the window
 * through the control), disposed when the layer unmounts.
 */
export function useOverlayDrag(door: GestureDoor = storeGestureDoor): OverlayDrag {
  const ref = useRef<OverlayDrag | null>(null);
  if (ref.current === null) {
    const drag = new PointerDrag(door);
    const onMove = (e: PointerEvent) => drag.move(e);
    const onEnd = (e: PointerEvent) => drag.end(e);
    const detach = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onEnd);
      window.removeEventListener('pointercancel', onEnd);
    };
    ref.current = {
      drag,
      begin: (event, target, label, handlers, owner) => {
        const started = drag.start(
          event,
          target,
          label,
          {
            move: handlers.move,
            commit: handlers.commit,
            stop: () => {
              detach();
              handlers.stop();
            },
          },
          owner,
        );
        if (!started) return false;
        window.addEventListener('pointermove', onMove);
        window.addEventListener('pointerup', onEnd);
        window.addEventListener('pointercancel', onEnd);
        return true;
      },
    };
  }
  const overlayDrag = ref.current;
  useEffect(() => () => overlayDrag.drag.dispose(), [overlayDrag]);
  return overlayDrag;
}

/** A control's identity in the layer's drag: its drag ends (and closes the gesture) when it unmounts. */
export function useDragOwner(drag: PointerDrag): object {
  const owner = useRef<object>({});
  useEffect(() => {
    const me = owner.current;
    return () => drag.release(me);
  }, [drag]);
  return owner.current;
}
