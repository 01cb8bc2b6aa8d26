import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  children?: ReactNode;
}

interface State {
  failure: unknown;
  failed: boolean;
}

/**
 * Keeps one panel's render failure inside that panel: the rest of the frame, and with it the autosave, keeps
 * running, so a failing panel never costs the project its pending writes.
 */
export class PanelErrorBoundary extends Component<Props, State> {
  state: State = { failure: null, failed: false };

  static getDerivedStateFromError(failure: unknown): State {
    return { failure, failed: true };
  }

  componentDidCatch(failure: unknown, info: ErrorInfo): void {
    console.error('The application failed to render.', failure, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const message = this.state.failure instanceof Error ? this.state.failure.message : String(this.state.failure);
    return (
      <p className="notice notice-error" role="alert">
        {'A part of the interface failed to render: ' + message}
      </p>
    );
  }
}
