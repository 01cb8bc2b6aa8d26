import { Component, type ErrorInfo, type ReactNode } from 'react';

interface ShellErrorBoundaryProps {
  children?: ReactNode;
}

interface ShellErrorBoundaryState {
  failure: unknown;
  failed: boolean;
}

function failureMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

/** Replaces the whole shell with a failure surface when anything below it fails to render. */
export class ShellErrorBoundary extends Component<ShellErrorBoundaryProps, ShellErrorBoundaryState> {
  state: ShellErrorBoundaryState = { failure: null, failed: false };

  static getDerivedStateFromError(failure: unknown): ShellErrorBoundaryState {
    return { failure, failed: true };
  }

  componentDidCatch(failure: unknown, info: ErrorInfo): void {
    console.error('The application failed to render.', failure, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <section className="shell-failure" aria-labelledby="shell-failure-title">
        <h1 id="shell-failure-title">The application stopped</h1>
        <p role="alert">{'A part of the interface failed to render: ' + failureMessage(this.state.failure)}</p>
        <button type="button" onClick={() => window.location.reload()}>
          Reload the application
        </button>
      </section>
    );
  }
}
