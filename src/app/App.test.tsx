import { StrictMode } from 'react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadBootPageBody } from '../boot/bootFixtures';
import { App } from './App';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

describe('App', () => {
  let root: Root;

  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    vi.useFakeTimers();
    loadBootPageBody(document);
    root = createRoot(document.getElementById('root')!);
  });

  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('names the product, hands the splash over, and in a browser tab says autosave has no backend', async () => {
    await act(async () =>
      root.render(
        <StrictMode>
          <App />
        </StrictMode>,
      ),
    );
    expect(document.querySelector('#root h1')?.textContent).toBe('Marlix!');
    const splash = document.getElementById('splash')!;
    expect(splash.getAttribute('data-done')).toBe('true');
    expect(splash.classList.contains('ui-splash-leaving')).toBe(true);
    expect(document.querySelector('#root [role="status"]')?.textContent).toBe('Saving…');

    await act(async () => {
      await vi.advanceTimersByTimeAsync(800);
    });
    expect(document.getElementById('splash')).toBeNull();
    // Without the application shell the load finds nothing, the gate opens and the first write has no host.
    expect(document.querySelector('#root [role="status"]')?.textContent).toBe(
      'Not autosaving: no desktop backend is running.',
    );
    expect(document.querySelector('#root [role="alert"]')).toBeNull();
  });
});
