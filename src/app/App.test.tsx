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

  it('names the product and hands the splash over once mounted, under strict mode', () => {
    act(() =>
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
    act(() => vi.advanceTimersByTime(320));
    expect(document.getElementById('splash')).toBeNull();
  });
});
