// The canvas column's stage: the live canvas, inside a boundary of its own, whose selected elements carry the
// layers panel's element menu.

import { Component, useEffect, type ErrorInfo, type ReactNode } from 'react';

import { projectStore } from '../../store/projectStore';
import { Canvas } from '../canvas/Canvas';
import { ElementMenu } from '../panels/ElementMenu';

/** The element the shell pings during start-up; the canvas's own frame carries the same test id. */
export const CANVAS_FRAME_TEST_ID = 'canvas-frame';

export const canvasFailedSentence = (message: string) =>
  `The canvas could not show the page: ${message} Your edits are kept, and the canvas tries again at your next edit.`;

/** Calls `retry` at the next edit of the page. */
function RetryAtNextEdit({ retry }: { retry: () => void }) {
  useEffect(
    () =>
      projectStore.subscribe((state, previous) => {
        if (state.tree !== previous.tree || state.activePageId !== previous.activePageId) retry();
      }),
    [retry],
  );
  return null;
}

interface State {
  failure: unknown;
  failed: boolean;
}

/**
 * A page the canvas cannot compile or show takes the canvas alone down, never the shell: the panels stay as they
 * are, with the field being typed into and what it holds, and every edit still reaches the store and the autosave.
 * The canvas is tried again at the next edit.
 */
class CanvasBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { failure: null, failed: false };

  static getDerivedStateFromError(failure: unknown): State {
    return { failure, failed: true };
  }

  componentDidCatch(failure: unknown, info: ErrorInfo): void {
    console.error('The canvas failed to render.', failure, info.componentStack);
  }

  private readonly retry = () => this.setState({ failure: null, failed: false });

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const { failure } = this.state;
    const message = failure instanceof Error ? failure.message : String(failure);
    return (
      <>
        <p className="notice notice-error canvas-failed" role="alert">
          {canvasFailedSentence(/[.!?]$/.test(message) ? message : `${message}.`)}
        </p>
        <RetryAtNextEdit retry={this.retry} />
      </>
    );
  }
}

export function CanvasSlot() {
  return (
    <div className="canvas-slot panel">
      <CanvasBoundary>
        <Canvas elementMenu={ElementMenu} />
      </CanvasBoundary>
    </div>
  );
}
