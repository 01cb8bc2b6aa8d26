// The shell's hold on the chrome settings: read at launch, re-read on every announced write, the resolved
// theme written onto the document's root, and the operating system's colour preference followed live.

import { useCallback, useEffect, useRef, useState } from 'react';
import { resolveTheme, type ChromeTheme, type ColorScheme } from '../../services/theme/themes';
import {
  onChromeSettingsChanged,
  readChromeSettings,
  writeChromeSettings,
  type ChromeSettings,
} from '../../services/chrome/chromeSettings';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemScheme(): ColorScheme {
  try {
    if (typeof window.matchMedia !== 'function') return 'light';
    return window.matchMedia(DARK_QUERY).matches ? 'dark' : 'light';
  } catch {
    return 'light';
  }
}

function useSystemScheme(): ColorScheme {
  const [scheme, setScheme] = useState(systemScheme);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    let query: MediaQueryList;
    try {
      query = window.matchMedia(DARK_QUERY);
    } catch {
      return;
    }
    const changed = () => setScheme(query.matches ? 'dark' : 'light');
    query.addEventListener?.('change', changed);
    return () => query.removeEventListener?.('change', changed);
  }, []);
  return scheme;
}

/** Writes a theme's values and scheme on the root; a theme without values writes nothing. */
export function applyTheme(theme: ChromeTheme | null, root: HTMLElement): void {
  if (!theme || !theme.values) return;
  for (const [name, value] of Object.entries(theme.values)) root.style.setProperty(name, value);
  if (theme.colorScheme) root.style.setProperty('color-scheme', theme.colorScheme);
}

export interface Chrome {
  settings: ChromeSettings;
  theme: ChromeTheme | null;
  /** Merges a change into the latest settings and writes them at once. */
  update: (change: (latest: ChromeSettings) => Partial<ChromeSettings>) => void;
}

export function useChrome(): Chrome {
  const [settings, setSettings] = useState(readChromeSettings);
  // The latest settings, ahead of rendering, so moves that arrive faster than renders accumulate.
  const latest = useRef(settings);
  const scheme = useSystemScheme();

  useEffect(
    () =>
      onChromeSettingsChanged(() => {
        const read = readChromeSettings();
        latest.current = read;
        setSettings(read);
      }),
    [],
  );

  const theme = resolveTheme(settings.themeId, scheme);
  useEffect(() => applyTheme(theme, document.documentElement), [theme]);

  const update = useCallback((change: (latest: ChromeSettings) => Partial<ChromeSettings>) => {
    const next = { ...latest.current, ...change(latest.current) };
    latest.current = next;
    setSettings(next);
    writeChromeSettings(next);
  }, []);

  return { settings, theme, update };
}
