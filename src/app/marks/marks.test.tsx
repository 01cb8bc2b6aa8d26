import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { writeChromeSettings, defaultChromeSettings } from '../../services/chrome/chromeSettings';
import { Icon, iconPaths } from './Icon';
import { ICON_NAMES } from '../../services/marks/iconNames';
import { ThinkingIndicator } from './ThinkingIndicator';
import { readWelcomeDismissed, writeWelcomeDismissed } from '../../services/marks/welcomeRecord';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const iconFolder = join(dirname(createRequire(import.meta.url).resolve('@tabler/icons/outline/x.svg')));

describe('the icons', () => {
  it('are the 71 outline icons of the package, their elements byte for byte', () => {
    expect(ICON_NAMES).toHaveLength(71);
    expect(new Set(ICON_NAMES).size).toBe(71);
    for (const name of ICON_NAMES) {
      const file = readFileSync(join(iconFolder, `${name}.svg`), 'utf8');
      const shape = iconPaths[name];
      expect(shape.viewBox).toBe('0 0 24 24');
      expect(shape.fillMode).toBe('stroke');
      expect(shape.elements.length).toBeGreaterThan(0);
      expect(file).toContain(shape.elements);
      expect(file.indexOf(shape.elements)).toBe(
        file.indexOf('>', file.indexOf('<svg')) +
          1 +
          /^\s*/.exec(file.slice(file.indexOf('>', file.indexOf('<svg')) + 1))![0].length,
      );
    }
  });
});

describe('component marks', () => {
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
    localStorage.clear();
    vi.useRealTimers();
  });

  it('hides a decorative icon and names a labelled one', () => {
    act(() =>
      root.render(
        <>
          <Icon name="trash" decorative />
          <Icon name="x" decorative={false} label="Close" size={20} />
        </>,
      ),
    );
    const [decorative, labelled] = host.querySelectorAll('svg');
    expect(decorative.getAttribute('aria-hidden')).toBe('true');
    expect(decorative.getAttribute('width')).toBe('16');
    expect(decorative.innerHTML).toContain('<path');
    expect(labelled.getAttribute('role')).toBe('img');
    expect(labelled.getAttribute('aria-label')).toBe('Close');
    expect(labelled.getAttribute('width')).toBe('20');
    expect(labelled.getAttribute('stroke')).toBe('currentColor');
  });

  it('shows the waiting sentence at once and the coin only after 150 ms', () => {
    vi.useFakeTimers();
    act(() => root.render(<ThinkingIndicator label="Reviewing your script…" />));
    expect(host.textContent).toBe('Reviewing your script…');
    expect(host.querySelector('.ui-coin')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(100);
    });
    expect(host.querySelector('.ui-coin')).toBeNull();
    act(() => {
      vi.advanceTimersByTime(50);
    });
    expect(host.querySelector('.ui-coin-indicator')).not.toBeNull();
    expect(host.textContent).toBe('Reviewing your script…');
  });

  it('holds every coin still when reduced motion is chosen, and lets it turn again when motion is allowed', () => {
    vi.useFakeTimers();
    act(() => root.render(<ThinkingIndicator label="Waiting." />));
    act(() => {
      vi.advanceTimersByTime(200);
    });
    act(() => writeChromeSettings({ ...defaultChromeSettings(), reducedMotion: 'reduced' }));
    expect(host.querySelector('.ui-coin')!.classList.contains('ui-coin-still')).toBe(true);
    act(() => writeChromeSettings({ ...defaultChromeSettings(), reducedMotion: 'full' }));
    expect(host.querySelector('.ui-coin')!.classList.contains('ui-coin-still')).toBe(false);
  });
});

describe('the welcome record', () => {
  afterEach(() => localStorage.clear());

  it.each([
    ['nothing stored', null, false],
    ['version 2', '{"version":2,"dismissed":true}', false],
    ['no version', '{"dismissed":true}', true],
    ['not dismissed', '{"version":1,"dismissed":"yes"}', false],
    ['an array', '[{"dismissed":true}]', false],
    ['not JSON', '{dismissed', false],
  ])('%s reads as dismissed: %s', (_name, text, dismissed) => {
    if (text !== null) localStorage.setItem('quindel.welcome', text);
    expect(readWelcomeDismissed()).toBe(dismissed);
  });

  it('writes the dismissal it then reads', () => {
    writeWelcomeDismissed();
    expect(localStorage.getItem('quindel.welcome')).toBe('{"version":1,"dismissed":true}');
    expect(readWelcomeDismissed()).toBe(true);
  });
});
