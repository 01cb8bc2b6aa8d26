// The boot page's first inline script: paint the chosen chrome theme before the first frame, so
// the window never flashes the wrong colours while the application loads.

import { mediaMatches, readChromeRecord, type BootWindow } from './chromeRecord';

export interface BootTheme {
  readonly scheme: 'dark' | 'light';
  readonly values: Readonly<Record<string, string>>;
}

/** Theme id to scheme and custom properties: the table the inline script carries as MX_THEMES. */
export type BootThemeTable = Readonly<Record<string, BootTheme>>;

/** The part of the root element the bootstrap writes to. */
export interface BootRoot {
  readonly style: { setProperty(name: string, value: string): void };
}

export function systemScheme(win: BootWindow): 'dark' | 'light' {
  return mediaMatches(win, '(prefers-color-scheme: dark)') ? 'dark' : 'light';
}

/** The id of the theme to paint; always one the table holds when it holds graphite and paper. */
export function chooseBootTheme(table: BootThemeTable, win: BootWindow): string {
  const record = readChromeRecord(win);
  const stored = record && typeof record.themeId === 'string' ? record.themeId : 'system';
  if (stored !== 'system' && Object.prototype.hasOwnProperty.call(table, stored)) return stored;
  return systemScheme(win) === 'dark' ? 'graphite' : 'paper';
}

/** Writes the chosen theme's custom properties and colour scheme on the root; answers its id. */
export function applyBootTheme(table: BootThemeTable, win: BootWindow, root: BootRoot): string {
  const id = chooseBootTheme(table, win);
  const theme = table[id];
  if (!theme) return id;
  for (const name of Object.keys(theme.values)) root.style.setProperty(name, theme.values[name]);
  root.style.setProperty('color-scheme', theme.scheme);
  return id;
}
