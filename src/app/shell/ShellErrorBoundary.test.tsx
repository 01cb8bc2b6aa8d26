import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ShellErrorBoundary } from './ShellErrorBoundary';

function Broken(): never {
  throw new Error('The panel list was empty.');
}

describe('ShellErrorBoundary', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it('renders its children while nothing fails', () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const container = document.body.appendChild(document.createElement('div'));
    const root = createRoot(container);
    act(() =>
      root.render(
        <ShellErrorBoundary>
          <p>All well.</p>
        </ShellErrorBoundary>,
      ),
    );
    expect(container.textContent).toBe('All well.');
    act(() => root.unmount());
  });

  it('replaces the shell with the failure notice, logs the failure and offers a reload', () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const container = document.body.appendChild(document.createElement('div'));
    const root = createRoot(container);
    act(() =>
      root.render(
        <ShellErrorBoundary>
          <Broken />
        </ShellErrorBoundary>,
      ),
    );
    const section = container.querySelector('section')!;
    const heading = section.querySelector('h1')!;
    expect(heading.textContent).toBe('The application stopped');
    expect(section.getAttribute('aria-labelledby')).toBe(heading.id);
    expect(section.querySelector('[role="alert"]')?.textContent).toBe(
      'A part of the interface failed to render: The panel list was empty.',
    );
    expect(logged.mock.calls.some((call) => call[0] === 'The application failed to render.')).toBe(true);

    const reload = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload });
    const button = section.querySelector('button')!;
    expect(button.textContent).toBe('Reload the application');
    act(() => button.click());
    expect(reload).toHaveBeenCalledTimes(1);
    act(() => root.unmount());
  });
});
