// The wallpapers the chrome can show, and the check that may refuse to show one through translucent panels.
// The luminance table is written by scripts/wallpapers/measure.mjs from the shipping images themselves.

import measured from './wallpaperLuminance.json';
import { contrastRatio, parseHexColour, resolveValue, type Rgb } from '../../theme/contrast';
import type { ChromeTheme, WallpaperId } from './themes';

export type WallpaperStrength = 'off' | 'ground' | 'panels';

/** Wallpaper identifier to the file stem it uses. */
export const WALLPAPER_STEMS: Readonly<Record<WallpaperId, string>> = {
  halloween: 'halloween-overlay',
  flowers: 'flowers',
  'flowers-2': 'flowers-2',
  'flowers-2-blue': 'flowers-2-blue',
  'flowers-2-pastel': 'flowers-2-pastel',
  'flowers-defiance': 'flowers-defiance',
  'halloween-muted-gray': 'halloween-muted-gray',
  'halloween-muted-gray-light': 'halloween-muted-gray-light',
  'halloween-royal': 'halloween-royal',
  'halloween-tropical': 'halloween-tropical',
};

/** Stem to the mean relative luminance of its image composited over black. */
export const WALLPAPER_LUMINANCE: Readonly<Record<string, number>> = measured;

/** A translucent panel keeps 85 % of its own colour, the proportion of --ui-panel-translucent. */
export const PANEL_TRANSPARENCY = 0.15;

const TRANSLUCENT_SURFACE = '--ui-surface-raised';

function hasOwn(record: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

export function wallpaperStem(id: string | null): string | null {
  if (id === null || !hasOwn(WALLPAPER_STEMS, id)) return null;
  return WALLPAPER_STEMS[id as WallpaperId];
}

/** The grey whose luminance is L: the exact inverse of the sRGB curve. */
export function greyForLuminance(luminance: number): Rgb {
  const v = luminance <= 0.03928 / 12.92 ? 12.92 * luminance : 1.055 * luminance ** (1 / 2.4) - 0.055;
  const channel = Math.round(Math.min(1, Math.max(0, v)) * 255);
  return [channel, channel, channel];
}

/** Whether the theme's raised-surface text stays readable with its wallpaper showing through. */
export function translucentAllowed(
  theme: ChromeTheme | null,
  luminanceTable: Readonly<Record<string, number>> = WALLPAPER_LUMINANCE,
): boolean {
  if (!theme || !theme.values || theme.wallpaper === null) return false;
  const stem = wallpaperStem(theme.wallpaper);
  if (stem === null || !hasOwn(luminanceTable, stem)) return false;
  const luminance = luminanceTable[stem];
  if (typeof luminance !== 'number' || !Number.isFinite(luminance)) return false;
  const grey = greyForLuminance(luminance);
  for (const pair of theme.pairs) {
    if (pair.surface !== TRANSLUCENT_SURFACE) continue;
    const surfaceText = resolveValue(theme.values, pair.surface);
    const inkText = resolveValue(theme.values, pair.ink);
    const surface = surfaceText === null ? null : parseHexColour(surfaceText.trim());
    const ink = inkText === null ? null : parseHexColour(inkText.trim());
    if (!surface || !ink) return false;
    const keep = 1 - PANEL_TRANSPARENCY;
    const composite: Rgb = [0, 1, 2].map((i) =>
      Math.round(keep * surface[i] + PANEL_TRANSPARENCY * grey[i]),
    ) as unknown as Rgb;
    if (contrastRatio(ink, composite) < pair.minimum) return false;
  }
  return true;
}

/** "off" and "ground" show as asked; "panels" only when the translucent check allows it. */
export function effectiveWallpaperStrength(requested: WallpaperStrength, theme: ChromeTheme | null): WallpaperStrength {
  if (requested !== 'panels') return requested;
  return translucentAllowed(theme) ? 'panels' : 'ground';
}

const IMAGE_URLS = import.meta.glob<string>('../../assets/wallpapers/*.webp', {
  eager: true,
  query: '?url',
  import: 'default',
});

/** The built address of a stem's image, or null when the build carries none. */
export function wallpaperUrl(stem: string): string | null {
  return IMAGE_URLS[`../../assets/wallpapers/${stem}.webp`] ?? null;
}
