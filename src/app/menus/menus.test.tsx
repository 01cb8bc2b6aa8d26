import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { projectStore } from '../../store/projectStore';
import { registerSaveVersion } from '../shell/saveVersion';
import { MenuBar } from './MenuBar';
import { depthLine } from './Toolbar';
import { stepIndex, useMenuKeyboard } from './useMenuKeyboard';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let root: Root;
let host: HTMLElement;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function press(key: string, target: Element | null = document.activeElement) {
  act(() => {
    target!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  });
}

const focusedLabel = () =>
  document.activeElement?.querySelector('.menu-item-label')?.textContent ?? document.activeElement?.textContent;

describe('the menu bar', () => {
  const handlers = { onOpenExport: vi.fn(), onOpenVersions: vi.fn(), onOpenSettings: vi.fn() };

  function renderBar() {
    act(() => root.render(<MenuBar {...handlers} />));
    return {
      file: host.querySelector<HTMLButtonElement>('#menubar-file')!,
      view: host.querySelector<HTMLButtonElement>('#menubar-view')!,
    };
  }

  it('offers "Import…" before "Export…" when the frame gives it, and opens it', () => {
    const onOpenImport = vi.fn();
    act(() => root.render(<MenuBar {...handlers} onOpenImport={onOpenImport} />));
    act(() => host.querySelector<HTMLButtonElement>('#menubar-file')!.click());
    const labels = [...host.querySelectorAll('#file-menu .menu-item-label')].map((label) => label.textContent);
    expect(labels.indexOf('Import…')).toBe(labels.indexOf('Export…') - 1);
    act(() => host.querySelectorAll<HTMLButtonElement>('#file-menu .menu-item')[labels.indexOf('Import…')].click());
    expect(onOpenImport).toHaveBeenCalledTimes(1);
    expect(host.querySelector('#file-menu')).toBeNull();
  });

  it('opens File from the keyboard at "Save version", walks with wrap-around, and jumps to the ends', () => {
    const { file } = renderBar();
    file.focus();
    press('Enter');
    expect(host.querySelector('#file-menu')).not.toBeNull();
    expect(file.getAttribute('aria-expanded')).toBe('true');
    expect(focusedLabel()).toBe('Save version');
    press('ArrowUp');
    expect(focusedLabel()).toBe('Settings…');
    press('ArrowDown');
    expect(focusedLabel()).toBe('Save version');
    press('End');
    expect(focusedLabel()).toBe('Settings…');
    press('Home');
    expect(focusedLabel()).toBe('Save version');
    press('ArrowDown');
    expect(focusedLabel()).toBe('Export…');
    press('Enter');
    act(() => (document.activeElement as HTMLElement).click());
    expect(handlers.onOpenExport).toHaveBeenCalledTimes(1);
    expect(host.querySelector('#file-menu')).toBeNull();
    expect(document.activeElement).toBe(file);
  });

  it('moves the roving stop between the buttons and closes View with Escape back on its button', () => {
    const { file, view } = renderBar();
    expect([file.tabIndex, view.tabIndex]).toEqual([0, -1]);
    file.focus();
    press('ArrowRight');
    expect(document.activeElement).toBe(view);
    expect([file.tabIndex, view.tabIndex]).toEqual([-1, 0]);
    press('ArrowRight');
    expect(document.activeElement).toBe(view);
    press('ArrowDown');
    expect(host.querySelector('#view-menu')).not.toBeNull();
    press('Escape');
    expect(host.querySelector('#view-menu')).toBeNull();
    expect(document.activeElement).toBe(view);
    press('ArrowLeft');
    expect(document.activeElement).toBe(file);
  });

  it('closes on a press outside the bar, and a second click on the button closes too', () => {
    const { file } = renderBar();
    act(() => file.click());
    expect(host.querySelector('#file-menu')).not.toBeNull();
    act(() => {
      document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(host.querySelector('#file-menu')).toBeNull();
    act(() => file.click());
    act(() => file.click());
    expect(host.querySelector('#file-menu')).toBeNull();
  });

  it('keeps "Save version" disabled until the version history registers its save, then saves through it', () => {
    const { file } = renderBar();
    act(() => file.click());
    const save = () => host.querySelector<HTMLElement>('#file-menu [role=menuitem]')!;
    expect(save().getAttribute('aria-disabled')).toBe('true');
    const saved = vi.fn();
    let withdraw = () => {};
    act(() => {
      withdraw = registerSaveVersion(saved);
    });
    expect(save().getAttribute('aria-disabled')).toBeNull();
    act(() => save().click());
    expect(saved).toHaveBeenCalledTimes(1);
    act(() => withdraw());
  });

  it('marks the tracked size that matches the store, compared by the box, and sets or clears it', () => {
    const { view } = renderBar();
    act(() => projectStore.getState().setTrackedSize({ widthPx: 1366, heightPx: 768 }));
    act(() => view.click());
    const checked = () =>
      [...host.querySelectorAll('#view-menu [role=menuitemcheckbox]')]
        .filter((el) => el.getAttribute('aria-checked') === 'true')
        .map((el) => el.querySelector('.menu-item-label')!.textContent);
    expect(checked()).toEqual(['Desktop · 1366 × 768']);
    act(() => [...host.querySelectorAll<HTMLElement>('#view-menu [role=menuitemcheckbox]')].at(-1)!.click());
    expect(projectStore.getState().trackedSize).toBeNull();
    act(() => view.click());
    expect(checked()).toEqual(['No tracked size']);
    act(() => host.querySelector<HTMLElement>('#view-menu [role=menuitemcheckbox]')!.click());
    expect(projectStore.getState().trackedSize).toEqual({ widthPx: 1920, heightPx: 1080 });
    act(() => projectStore.getState().setTrackedSize(null));
  });
});

describe('useMenuKeyboard', () => {
  function Menu({ onClose }: { onClose: () => void }) {
    const [open] = useState(true);
    const opener = { focus: vi.fn() };
    const { containerRef, onKeyDown } = useMenuKeyboard({ open, close: onClose, restoreFocus: () => opener.focus() });
    return (
      <div ref={(el) => void (containerRef.current = el)} role="menu" onKeyDown={onKeyDown}>
        <button role="menuitem" disabled>
          a
        </button>
        <button role="menuitem">b</button>
        <button role="menuitem" aria-disabled="true">
          c
        </button>
        <button role="menuitem">d</button>
      </div>
    );
  }

  it('skips disabled items, wraps, and closes on Escape and Tab', () => {
    const onClose = vi.fn();
    act(() => root.render(<Menu onClose={onClose} />));
    expect(document.activeElement?.textContent).toBe('b');
    press('ArrowDown');
    expect(document.activeElement?.textContent).toBe('d');
    press('ArrowDown');
    expect(document.activeElement?.textContent).toBe('b');
    press('ArrowUp');
    expect(document.activeElement?.textContent).toBe('d');
    press('Home');
    expect(document.activeElement?.textContent).toBe('b');
    press('End');
    expect(document.activeElement?.textContent).toBe('d');
    press('Escape');
    press('Tab');
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('walks from an unreachable position as the contract says', () => {
    const items = ['x', 'y', 'z'].map((t, i) => {
      const b = document.createElement('button');
      b.textContent = t;
      if (i === 1) b.setAttribute('aria-disabled', 'true');
      return b;
    });
    expect(stepIndex(items, 1, 1)).toBe(0);
    expect(stepIndex(items, 1, -1)).toBe(2);
    expect(stepIndex(items, -1, 1)).toBe(0);
    expect(stepIndex([], -1, 1)).toBe(-1);
  });
});

describe('the toolbar depth line', () => {
  it.each([
    [0, 0, '0 steps to undo · 0 steps to redo'],
    [1, 1, '1 step to undo · 1 step to redo'],
    [3, 2, '3 steps to undo · 2 steps to redo'],
  ])('%s and %s', (undo, redo, line) => {
    expect(depthLine(undo, redo)).toBe(line);
  });
});
