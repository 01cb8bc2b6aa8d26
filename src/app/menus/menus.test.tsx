import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Offer } from '../../store/actions/record';
import { offerOf, shortcutAction, shortcutMap } from '../../store/offers';
import { ACTIONS, projectStore } from '../../store/projectStore';
import { TRACKED_SIZE_PRESETS } from '../../viewports/sizes';
import { registerSaveVersion } from './saveVersion';
import { useUndoRedoShortcuts } from '../shell/shortcuts';
import { MenuBar } from './MenuBar';
import { depthLine, Toolbar } from './Toolbar';
import { stepIndex, useMenuKeyboard } from '../shared/useMenuKeyboard';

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

describe('the menus, the toolbar and the keys show what the action table holds', () => {
  const historyButtons = () =>
    [...host.querySelectorAll<HTMLButtonElement>('[aria-label=History] button')].map((button) => ({
      label: button.querySelector('span:last-child')!.textContent,
      shortcut: button.getAttribute('aria-keyshortcuts'),
      enabled: !button.disabled,
    }));
  const viewItems = () =>
    [...host.querySelectorAll('#view-menu [role=menuitemcheckbox]')].map((item) => ({
      label: item.querySelector('.menu-item-label')!.textContent,
      note: item.querySelector('.menu-item-note')!.textContent,
      checked: item.getAttribute('aria-checked') === 'true',
    }));
  const fromRows = () => {
    const view = projectStore.getState();
    return {
      history: (['undo', 'redo'] as const).map((name) => {
        const { label, shortcut, enabled } = offerOf(view, name);
        return { label, shortcut, enabled };
      }),
      sizes: [...TRACKED_SIZE_PRESETS.map(({ widthPx, heightPx }) => ({ widthPx, heightPx })), null].map((size) => {
        const { label, note, checked } = offerOf(view, 'setTrackedSize', size);
        return { label, note, checked };
      }),
    };
  };

  /** Swaps a row's offer for the length of `body`. */
  function withOffer(name: 'undo' | 'setTrackedSize', offer: object, body: () => void) {
    const record = ACTIONS[name] as { offer?: Offer<unknown[]> };
    const kept = record.offer;
    record.offer = { ...kept!, ...offer };
    try {
      body();
    } finally {
      record.offer = kept;
    }
  }

  afterEach(() => {
    act(() => {
      projectStore.getState().clearHistory();
      projectStore.getState().setTrackedSize(null);
    });
  });

  it('labels, keys and enables Undo and Redo from their rows, and a press runs the row', () => {
    act(() => root.render(<Toolbar onAbout={() => {}} />));
    expect(historyButtons()).toEqual([
      { label: 'Undo', shortcut: 'Control+Z', enabled: false },
      { label: 'Redo', shortcut: 'Control+Shift+Z Control+Y', enabled: false },
    ]);
    expect(historyButtons()).toEqual(fromRows().history);
    act(() => projectStore.getState().commitTree(projectStore.getState().tree, 'a step'));
    expect(historyButtons().map((button) => button.enabled)).toEqual([true, false]);
    expect(historyButtons()).toEqual(fromRows().history);
    act(() => host.querySelector<HTMLButtonElement>('[aria-keyshortcuts="Control+Z"]')!.click());
    expect([projectStore.getState().past.length, projectStore.getState().future.length]).toEqual([0, 1]);
    expect(historyButtons()).toEqual(fromRows().history);
    withOffer('undo', { label: 'Take back', shortcut: 'Control+U' }, () => {
      act(() => root.render(<Toolbar onAbout={() => {}} key="again" />));
      expect(historyButtons()[0]).toEqual({ label: 'Take back', shortcut: 'Control+U', enabled: false });
    });
  });

  it('lists the tracked sizes as their row offers them, and a label changed in the row changes the menu', () => {
    act(() => root.render(<MenuBar onOpenExport={() => {}} onOpenVersions={() => {}} onOpenSettings={() => {}} />));
    const view = host.querySelector<HTMLButtonElement>('#menubar-view')!;
    act(() => view.click());
    expect(viewItems()).toEqual(fromRows().sizes);
    act(() => projectStore.getState().setTrackedSize({ widthPx: 390, heightPx: 844 }));
    expect(viewItems()).toEqual(fromRows().sizes);
    expect(
      viewItems()
        .filter((item) => item.checked)
        .map((item) => item.label),
    ).toEqual(['Phone · 390 × 844']);
    act(() => view.click());
    withOffer(
      'setTrackedSize',
      { label: (_view: unknown, size: unknown) => (size === null ? 'No size' : 'A size') },
      () => {
        act(() => view.click());
        expect(viewItems().map((item) => item.label)).toEqual([...TRACKED_SIZE_PRESETS.map(() => 'A size'), 'No size']);
        act(() => view.click());
      },
    );
  });

  it('maps the keys the rows name to their actions, and the shell runs them outside typing fields', () => {
    expect(shortcutMap().map(({ name, chord }) => [name, chord])).toEqual([
      ['undo', { control: true, alt: false, shift: false, key: 'z' }],
      ['redo', { control: true, alt: false, shift: true, key: 'z' }],
      ['redo', { control: true, alt: false, shift: false, key: 'y' }],
    ]);
    const press = (key: string, mods: string) => ({
      key,
      ctrlKey: mods.includes('c'),
      metaKey: mods.includes('m'),
      altKey: mods.includes('a'),
      shiftKey: mods.includes('s'),
    });
    const cases: [string, string, string | null][] = [
      ['z', 'c', 'undo'],
      ['z', 'm', 'undo'],
      ['Z', 'cs', 'redo'],
      ['y', 'c', 'redo'],
      ['Y', 'cs', 'redo'],
      ['z', 'ca', null],
      ['z', '', null],
      ['s', 'c', null],
    ];
    for (const [key, mods, name] of cases) expect(shortcutAction(press(key, mods)), `${mods}+${key}`).toBe(name);

    function Keys() {
      useUndoRedoShortcuts();
      return <input />;
    }
    act(() => root.render(<Keys />));
    act(() => projectStore.getState().commitTree(projectStore.getState().tree, 'a step'));
    const key = (target: EventTarget, init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      act(() => void target.dispatchEvent(event));
      return event.defaultPrevented;
    };
    expect(key(host.querySelector('input')!, { key: 'z', ctrlKey: true })).toBe(false);
    expect(projectStore.getState().past.length).toBe(1);
    expect(key(document.body, { key: 'z', ctrlKey: true })).toBe(true);
    expect([projectStore.getState().past.length, projectStore.getState().future.length]).toEqual([0, 1]);
    expect(key(document.body, { key: 'Y', ctrlKey: true, shiftKey: true })).toBe(true);
    expect([projectStore.getState().past.length, projectStore.getState().future.length]).toEqual([1, 0]);
  });
});
