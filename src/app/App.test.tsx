import { act, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadBootPageBody } from '../boot/bootFixtures';
import { projectStore } from '../store/projectStore';
import { App, preloadTheRest } from './App';
import { LEFT_RAIL_TABS } from './shell/railPanels';
import { registerSaveVersion } from './menus/saveVersion';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let root: Root;

async function mount() {
  await act(async () =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
}

function press(key: string, init: KeyboardEventInit = {}, target: EventTarget = window) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

const status = () => document.querySelector('#root .app-footer')?.textContent;

describe('App', () => {
  // The panels' and dialogs' code loads apart from the frame's; here it is in before the frame renders, as the
  // entry and the first painted frame bring it in the application.
  beforeAll(() => preloadTheRest(), 60_000);

  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    vi.useFakeTimers();
    loadBootPageBody(document);
    localStorage.setItem('quindel.welcome', '{"version":1,"dismissed":true}');
    root = createRoot(document.getElementById('root')!);
  });

  afterEach(() => {
    act(() => root.unmount());
    vi.useRealTimers();
    document.body.innerHTML = '';
    localStorage.clear();
  });

  it('lays out the frame and, with no canvas answering, hands the splash over after 3,000 ms', async () => {
    await mount();
    expect(document.querySelector('#root h1')?.textContent).toBe('Marlix!');
    const lists = [...document.querySelectorAll('[role=tablist]')].map((l) => l.getAttribute('aria-label'));
    expect(lists).toEqual(['The building blocks', 'The inspector']);
    expect(document.querySelectorAll('[role=tabpanel]')).toHaveLength(13);
    expect(document.querySelector('[role=tab][aria-selected=true]')?.id).toBe('rail-tab-elements');
    const splash = document.getElementById('splash')!;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2999);
    });
    expect(splash.hasAttribute('data-done')).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(splash.getAttribute('data-done')).toBe('true');
    expect(splash.classList.contains('ui-splash-leaving')).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(320);
    });
    expect(document.getElementById('splash')).toBeNull();
    // Without the application shell the load finds nothing, the gate opens and the first write has no host.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(800);
    });
    expect(status()).toBe('Not autosaving: no desktop backend is running.');
    expect(document.querySelector('#root [role="alert"]')).toBeNull();
  });

  it('hands over at once when the canvas frame says "ready", and ignores its own messages', async () => {
    await mount();
    const splash = document.getElementById('splash')!;
    await act(async () => {
      window.dispatchEvent(
        new MessageEvent('message', { data: '{"channel":"quindel-canvas","kind":"ready"}', source: window }),
      );
    });
    expect(splash.hasAttribute('data-done')).toBe(false);
    await act(async () => {
      window.dispatchEvent(new MessageEvent('message', { data: '{"channel":"other","kind":"ready"}' }));
      window.dispatchEvent(new MessageEvent('message', { data: 'not json' }));
    });
    expect(splash.hasAttribute('data-done')).toBe(false);
    await act(async () => {
      window.dispatchEvent(new MessageEvent('message', { data: { channel: 'quindel-canvas', kind: 'ready' } }));
    });
    expect(splash.getAttribute('data-done')).toBe('true');
  });

  it('sends Ctrl+Z and Ctrl+Y to the store, except from a field that is being typed in', async () => {
    await mount();
    const state = projectStore.getState();
    act(() => state.renameElement(state.tree.root, 'Renamed'));
    expect(document.querySelector('.toolbar-depth')?.textContent).toBe('1 step to undo · 0 steps to redo');
    const input = document.createElement('input');
    document.querySelector('.rail-panel')!.appendChild(input);
    const typed = press('z', { ctrlKey: true }, input);
    expect(typed.defaultPrevented).toBe(false);
    expect(projectStore.getState().past).toHaveLength(1);
    const undone = press('z', { ctrlKey: true });
    expect(undone.defaultPrevented).toBe(true);
    expect(document.querySelector('.toolbar-depth')?.textContent).toBe('0 steps to undo · 1 step to redo');
    press('y', { ctrlKey: true });
    expect(projectStore.getState().past).toHaveLength(1);
    press('z', { ctrlKey: true, shiftKey: true });
    press('z', { ctrlKey: true, altKey: true });
    expect(projectStore.getState().past).toHaveLength(1);
    // The frame registers the version history's save on mount; Ctrl+S saves through whatever save is
    // registered, also while typing, whether or not its dialog is open.
    const save = vi.fn();
    const withdraw = registerSaveVersion(save);
    try {
      expect(press('s', { ctrlKey: true }, input).defaultPrevented).toBe(true);
      expect(press('s', { ctrlKey: true, shiftKey: true }).defaultPrevented).toBe(false);
      expect(save).toHaveBeenCalledTimes(1);
    } finally {
      withdraw();
    }
    // With no save registered, Ctrl+S is left to the web view.
    expect(press('s', { ctrlKey: true }).defaultPrevented).toBe(false);
    act(() => projectStore.getState().clearHistory());
  });

  it('writes the chosen tab, shows the first tab for an id the rail does not hold, and walks the strip by keys', async () => {
    localStorage.setItem('quindel.chrome', JSON.stringify({ version: 1, rightTab: 'gone', leftTab: 'layers' }));
    await mount();
    expect(document.querySelector('#rail-tab-properties')?.getAttribute('aria-selected')).toBe('true');
    expect(document.querySelector('#rail-tab-layers')?.getAttribute('aria-selected')).toBe('true');
    const first = document.querySelector<HTMLElement>('#rail-tab-elements')!;
    act(() => first.click());
    first.focus();
    press('ArrowLeft', {}, first);
    expect(document.activeElement?.id).toBe('rail-tab-assets');
    press('Home', {}, document.activeElement!);
    expect(document.activeElement?.id).toBe('rail-tab-elements');
    press('End', {}, document.activeElement!);
    expect(document.activeElement?.id).toBe(`rail-tab-${LEFT_RAIL_TABS.at(-1)!.id}`);
    expect(JSON.parse(localStorage.getItem('quindel.chrome')!).leftTab).toBe('assets');
    // Hidden panels stay mounted; only one of each rail shows.
    expect(document.querySelectorAll('[role=tabpanel]:not([hidden])')).toHaveLength(2);
  });

  it('resizes a rail from the keyboard within its bounds and keeps the moves that arrive between renders', async () => {
    Object.defineProperty(window, 'innerWidth', { value: 1600, configurable: true });
    await mount();
    const sep = document.querySelector<HTMLElement>('[aria-label="Resize the building blocks rail"]')!;
    for (let i = 0; i < 20; i++) press('ArrowRight', {}, sep);
    expect(sep.getAttribute('aria-valuenow')).toBe('460');
    // Two moves before the shell renders again both count.
    act(() => {
      for (let i = 0; i < 2; i++)
        sep.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true, cancelable: true }));
    });
    expect(sep.getAttribute('aria-valuenow')).toBe('428');
    expect(press('ArrowUp', {}, sep).defaultPrevented).toBe(false);
    const inspector = document.querySelector<HTMLElement>('[aria-label="Resize the inspector rail"]')!;
    press('ArrowLeft', {}, inspector);
    expect(inspector.getAttribute('aria-valuenow')).toBe('396');
    expect(JSON.parse(localStorage.getItem('quindel.chrome')!)).toMatchObject({
      leftRailWidth: 428,
      rightRailWidth: 396,
    });
  });

  it('opens Settings, applies a theme at once, and Escape closes only the dialog', async () => {
    await mount();
    const settings = [...document.querySelectorAll<HTMLButtonElement>('.toolbar button')].find(
      (b) => b.textContent?.trim() === 'Settings',
    )!;
    act(() => settings.click());
    const dialog = document.querySelector('[role=dialog][aria-label=Settings]')!;
    expect(dialog).not.toBeNull();
    expect(document.activeElement?.getAttribute('name')).toBe('settings-theme');
    act(() => dialog.querySelector<HTMLInputElement>('input[value=paper]')!.click());
    expect(document.documentElement.style.getPropertyValue('--ui-surface')).toBe('#f2f4f8');
    expect(document.documentElement.style.getPropertyValue('color-scheme')).toBe('light');
    press('Escape', {}, document);
    expect(document.querySelector('[role=dialog][aria-label=Settings]')).toBeNull();
    expect(document.querySelector('.toolbar')).not.toBeNull();
  });

  it('keeps a panel that fails to render inside its own tab, with the frame and the autosave running', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const original = LEFT_RAIL_TABS[2].panel;
    const Broken = () => {
      throw new Error('the layers fell over');
    };
    (LEFT_RAIL_TABS[2] as { panel: unknown }).panel = () => <Broken />;
    try {
      await mount();
      // A hidden tab's panel mounts once the project has loaded, a task after the panel before it.
      for (let turn = 0; turn < 5; turn += 1) {
        await act(async () => {
          await vi.advanceTimersByTimeAsync(200);
        });
      }
      expect(document.querySelector('#rail-panel-layers [role=alert]')?.textContent).toBe(
        'A part of the interface failed to render: the layers fell over',
      );
      expect(document.querySelector('.toolbar')).not.toBeNull();
      expect(status()).toBe('Not autosaving: no desktop backend is running.');
    } finally {
      (LEFT_RAIL_TABS[2] as { panel: unknown }).panel = original;
      spy.mockRestore();
    }
  });

  it('greets on first start; the library offer closes the welcome, remembers it and chooses the Library tab', async () => {
    localStorage.removeItem('quindel.welcome');
    await mount();
    expect(document.querySelector('.ui-welcome')).not.toBeNull();
    expect(document.activeElement?.textContent).toBe('Browse the snippet library');
    act(() => (document.activeElement as HTMLButtonElement).click());
    expect(document.querySelector('.ui-welcome')).toBeNull();
    expect(localStorage.getItem('quindel.welcome')).toBe('{"version":1,"dismissed":true}');
    expect(document.querySelector('#rail-tab-library')?.getAttribute('aria-selected')).toBe('true');
    // On the next tick the Library's search field, the first input of its region, has the focus.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    const region = document.querySelector('#rail-panel-library [aria-label="Snippet library"]');
    expect(region?.querySelector('input')?.getAttribute('aria-label')).toBe('Search snippets');
    expect(document.activeElement).toBe(region?.querySelector('input'));
  });
});
