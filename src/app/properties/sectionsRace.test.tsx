// The sections' code arriving after the panel has rendered without it but before that render's effects run: the
// moment a busy window meets when a selection is made while the code is still loading.
import { startTransition, useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it, vi } from 'vitest';

let open: () => void = () => undefined;
const gate = new Promise<void>((resolve) => {
  open = resolve;
});

vi.mock('./sections', async () => {
  await gate;
  return { PROPERTY_SECTIONS: [{ id: 'only', render: () => null }] };
});

const { preloadPropertySections, usePropertySections } = await import('./sectionsCode');

function Probe() {
  const sections = usePropertySections(true);
  return <p data-testid="probe">{sections === null ? 'waiting' : `${sections.length} sections`}</p>;
}

// Runs in the commit, before the passive effects of the same render.
function ArriveInTheCommit() {
  useLayoutEffect(() => open(), []);
  return null;
}

const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
const wasAct = actEnvironment.IS_REACT_ACT_ENVIRONMENT;
afterEach(() => {
  actEnvironment.IS_REACT_ACT_ENVIRONMENT = wasAct;
});

it('shows the sections that arrived between the render and its effects', async () => {
  // React schedules as it does in the window, so effects run a task after the commit.
  actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
  const loading = preloadPropertySections();
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  startTransition(() =>
    root.render(
      <>
        <Probe />
        <ArriveInTheCommit />
      </>,
    ),
  );
  await loading;
  await vi.waitFor(() => expect(host.textContent).toBe('1 sections'), { timeout: 5_000 });
  root.unmount();
  host.remove();
});
