// Components whose code loads apart from the frame's own: the module is fetched when first rendered or when
// preloaded, and a component whose module has already arrived renders at once, with no fallback frame.

import { lazy, Suspense, useState, type ComponentType, type ReactNode } from 'react';

export interface DeferredComponent<P extends object> {
  (props: P): ReactNode;
  /** Starts loading the module (later calls share the load); settles once it can render without waiting. */
  preload(): Promise<void>;
  /** Whether the module has arrived. */
  loaded(): boolean;
}

/**
 * A component loaded by `load`. While the module is on its way the component shows `fallback` in place (nothing
 * by default), inside a boundary of its own, so the rest of the frame never waits for it. A failed load is
 * thrown at render, to the nearest error boundary; a later mount or preload tries again.
 */
export function deferred<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: ReactNode = null,
): DeferredComponent<P> {
  let component: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const start = (): Promise<ComponentType<P>> => {
    loading ??= load().then(
      (arrived) => {
        component = arrived;
        return arrived;
      },
      (error: unknown) => {
        // React keeps a rejected lazy's error for good: the next mount waits on a fresh one.
        loading = null;
        waiting = wait();
        throw error;
      },
    );
    return loading;
  };
  const wait = () => lazy(async () => ({ default: await start() }));
  let waiting = wait();

  function Deferred(props: P): ReactNode {
    // Chosen once per mount, so the element type under it never changes and its state is never lost.
    const [Shown] = useState(() => component ?? waiting);
    if (Shown === component) return <Shown {...props} />;
    return (
      <Suspense fallback={fallback}>
        <Shown {...props} />
      </Suspense>
    );
  }
  return Object.assign(Deferred, {
    preload: () =>
      start().then(
        () => undefined,
        () => undefined,
      ),
    loaded: () => component !== null,
  });
}
