// The theme table the boot page carries inline, derived from the catalogue. The page build reads
// BOOT_THEMES from here, so the inline copy is never written by hand.

import { THEMES, type ChromeTheme } from '../services/theme/themes';
import type { BootTheme, BootThemeTable } from './themeBootstrap';

/** Every catalogue entry that has values and a scheme, keyed by id. */
export function bootThemeTable(themes: readonly ChromeTheme[]): BootThemeTable {
  const table: Record<string, BootTheme> = {};
  for (const theme of themes) {
    if (theme.values && theme.colorScheme) {
      table[theme.id] = { scheme: theme.colorScheme, values: { ...theme.values } };
    }
  }
  return table;
}

export const BOOT_THEMES: BootThemeTable = bootThemeTable(THEMES);
