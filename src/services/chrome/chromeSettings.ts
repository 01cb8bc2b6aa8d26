// The chrome's settings: one record in browser storage under "quindel.chrome", read field by field and
// never trusted, and written whole. Only a landed write is announced, so every reader that follows the
// announcements holds what storage holds.

import { openStorage } from '../../store/storage';
import { CHROME_STORAGE_KEY, type ReducedMotionChoice } from '../../boot/chromeRecord';
import { clampRailWidth, LEFT_RAIL_WIDTH, RIGHT_RAIL_WIDTH } from '../shell/panelSizes';
import { DEFAULT_THEME_ID, isThemeId, type ThemeId } from '../theme/themes';
import type { WallpaperStrength } from '../theme/wallpapers';

export { CHROME_STORAGE_KEY, type ReducedMotionChoice };
export const CHROME_SETTINGS_EVENT = 'quindel:chrome-settings';

export interface ChromeSettings {
  themeId: ThemeId;
  wallpaperStrength: WallpaperStrength;
  reducedMotion: ReducedMotionChoice;
  leftTab: string;
  rightTab: string;
  leftRailWidth: number;
  rightRailWidth: number;
}

export function defaultChromeSettings(): ChromeSettings {
  return {
    themeId: DEFAULT_THEME_ID,
    wallpaperStrength: 'ground',
    reducedMotion: 'system',
    leftTab: '',
    rightTab: '',
    leftRailWidth: LEFT_RAIL_WIDTH.DEFAULT,
    rightRailWidth: RIGHT_RAIL_WIDTH.DEFAULT,
  };
}

function oneOf<T extends string>(value: unknown, options: readonly T[], fallback: T): T {
  return typeof value === 'string' && (options as readonly string[]).includes(value) ? (value as T) : fallback;
}

/** Narrows a parsed value; anything but a plain object of version 1 (or none) gives the defaults. */
export function narrowChromeSettings(parsed: unknown): ChromeSettings {
  const defaults = defaultChromeSettings();
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return defaults;
  const record = parsed as Record<string, unknown>;
  if (Object.prototype.hasOwnProperty.call(record, 'version') && record.version !== 1) return defaults;
  return {
    themeId: isThemeId(record.themeId) ? record.themeId : defaults.themeId,
    wallpaperStrength: oneOf(
      record.wallpaperStrength,
      ['off', 'ground', 'panels'] as const,
      defaults.wallpaperStrength,
    ),
    reducedMotion: oneOf(record.reducedMotion, ['system', 'reduced', 'full'] as const, defaults.reducedMotion),
    leftTab: typeof record.leftTab === 'string' ? record.leftTab : '',
    rightTab: typeof record.rightTab === 'string' ? record.rightTab : '',
    leftRailWidth:
      typeof record.leftRailWidth === 'number'
        ? clampRailWidth(record.leftRailWidth, LEFT_RAIL_WIDTH)
        : LEFT_RAIL_WIDTH.DEFAULT,
    rightRailWidth:
      typeof record.rightRailWidth === 'number'
        ? clampRailWidth(record.rightRailWidth, RIGHT_RAIL_WIDTH)
        : RIGHT_RAIL_WIDTH.DEFAULT,
  };
}

export function readChromeSettings(): ChromeSettings {
  const storage = openStorage();
  if (!storage) return defaultChromeSettings();
  try {
    const text = storage.getItem(CHROME_STORAGE_KEY);
    if (text === null) return defaultChromeSettings();
    return narrowChromeSettings(JSON.parse(text));
  } catch {
    return defaultChromeSettings();
  }
}

/** The stored text: the eight keys in their fixed order, version first. */
export function chromeSettingsText(settings: ChromeSettings): string {
  return JSON.stringify({
    version: 1,
    themeId: settings.themeId,
    wallpaperStrength: settings.wallpaperStrength,
    reducedMotion: settings.reducedMotion,
    leftTab: settings.leftTab,
    rightTab: settings.rightTab,
    leftRailWidth: settings.leftRailWidth,
    rightRailWidth: settings.rightRailWidth,
  });
}

/** Stores and announces; a missing or failing storage drops the write and announces nothing. */
export function writeChromeSettings(settings: ChromeSettings): void {
  const text = chromeSettingsText(settings);
  const storage = openStorage();
  if (!storage) return;
  try {
    storage.setItem(CHROME_STORAGE_KEY, text);
  } catch {
    return;
  }
  window.dispatchEvent(new CustomEvent<ChromeSettings>(CHROME_SETTINGS_EVENT, { detail: { ...settings } }));
}

/** Follows announcements; answers the function that stops following. */
export function onChromeSettingsChanged(listener: (settings: ChromeSettings) => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const handler = (event: Event) => listener((event as CustomEvent<ChromeSettings>).detail);
  window.addEventListener(CHROME_SETTINGS_EVENT, handler);
  return () => window.removeEventListener(CHROME_SETTINGS_EVENT, handler);
}
