import type { ChromeTheme } from '../../services/theme/themes';
import {
  effectiveWallpaperStrength,
  wallpaperStem,
  wallpaperUrl,
  type WallpaperStrength,
} from '../../services/theme/wallpapers';

interface WallpaperProps {
  theme: ChromeTheme | null;
  strength: WallpaperStrength;
}

/** The decorative layer below every surface; nothing when the theme names no wallpaper or it is off. */
export function Wallpaper({ theme, strength }: WallpaperProps) {
  if (!theme || theme.wallpaper === null) return null;
  const stem = wallpaperStem(theme.wallpaper);
  const url = stem === null ? null : wallpaperUrl(stem);
  if (url === null || effectiveWallpaperStrength(strength, theme) === 'off') return null;
  return <div className="ui-wallpaper" aria-hidden="true" style={{ backgroundImage: `url("${url}")` }} />;
}
