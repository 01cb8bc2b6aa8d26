import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { contrastRatio, parseHexColour, relativeLuminance, resolveValue } from '../../theme/contrast';
import { THEMES } from './themes';
import {
  effectiveWallpaperStrength,
  greyForLuminance,
  translucentAllowed,
  WALLPAPER_LUMINANCE,
  WALLPAPER_STEMS,
} from './wallpapers';

const themed = THEMES.filter((theme) => theme.values !== null);

describe('contrast arithmetic', () => {
  it('follows the WCAG definitions at the ends of the scale', () => {
    expect(contrastRatio([0, 0, 0], [255, 255, 255])).toBe(21);
    expect(contrastRatio([90, 169, 255], [90, 169, 255])).toBe(1);
    expect(relativeLuminance([255, 255, 255])).toBeCloseTo(1, 10);
    expect(contrastRatio([255, 255, 255], [0, 0, 0])).toBe(contrastRatio([0, 0, 0], [255, 255, 255]));
  });

  it.each([
    ['#fff', [255, 255, 255]],
    ['#0a0', [0, 170, 0]],
    ['#16181D', [22, 24, 29]],
    ['16181d', null],
    ['#1234', null],
    ['rgb(0 0 0)', null],
  ] as const)('reads %s', (text, rgb) => {
    expect(parseHexColour(text)).toEqual(rgb);
  });

  it('follows one level of var() to a value of the same set, and no further', () => {
    const values = { '--a': '#fff', '--b': 'var(--a)', '--c': 'var(--b)', '--d': 'var(--gone)' };
    expect(resolveValue(values, '--b')).toBe('#fff');
    expect(resolveValue(values, '--c')).toBe('var(--a)');
    expect(resolveValue(values, '--d')).toBeNull();
  });
});

describe('the theme catalogue keeps every pair it declares', () => {
  const rows = themed.flatMap((theme) =>
    theme.pairs.map((pair) => [theme.id, pair.ink, pair.surface, pair.minimum, theme.values!] as const),
  );
  it.each(rows)('%s: %s on %s at %s', (_id, ink, surface, minimum, values) => {
    const inkRgb = parseHexColour(resolveValue(values, ink) ?? '');
    const surfaceRgb = parseHexColour(resolveValue(values, surface) ?? '');
    expect(inkRgb, ink).not.toBeNull();
    expect(surfaceRgb, surface).not.toBeNull();
    expect(contrastRatio(inkRgb!, surfaceRgb!)).toBeGreaterThanOrEqual(minimum);
  });
});

describe('the translucency check', () => {
  const byId = (id: string) => THEMES.find((theme) => theme.id === id)!;

  it('inverts the luminance curve exactly', () => {
    for (const channel of [0, 3, 10, 64, 128, 200, 255]) {
      const [grey] = greyForLuminance(relativeLuminance([channel, channel, channel]));
      expect(grey).toBe(channel);
    }
  });

  it.each([
    ['graphite names no wallpaper', 'graphite', 'panels', 'ground'],
    ['the system entry has no values', 'system', 'panels', 'ground'],
    ["Hallowe'en passes over its dark overlay", 'halloween', 'panels', 'panels'],
    ['off stays off', 'halloween', 'off', 'off'],
    ['ground stays ground', 'graphite', 'ground', 'ground'],
  ] as const)('%s', (_name, id, requested, shown) => {
    expect(effectiveWallpaperStrength(requested, byId(id))).toBe(shown);
  });

  it('refuses when no theme, an unmeasured stem, or a too-bright wallpaper', () => {
    expect(effectiveWallpaperStrength('panels', null)).toBe('ground');
    const halloween = byId('halloween');
    expect(translucentAllowed(halloween, {})).toBe(false);
    expect(translucentAllowed(halloween, { 'halloween-overlay': Number.NaN })).toBe(false);
    // A white wallpaper through 15 % of the panel takes the dim ink below its minimum.
    expect(translucentAllowed(halloween, { 'halloween-overlay': 1 })).toBe(false);
    expect(translucentAllowed(halloween, { 'halloween-overlay': 0 })).toBe(true);
  });

  it('refuses a surface value that is not a hexadecimal colour', () => {
    const halloween = byId('halloween');
    const odd = { ...halloween, values: { ...halloween.values, '--ui-surface-raised': 'rgb(30 33 40)' } };
    expect(translucentAllowed(odd)).toBe(false);
  });

  it('has a measured luminance for every wallpaper stem, and a file for each', () => {
    for (const stem of Object.values(WALLPAPER_STEMS)) {
      expect(WALLPAPER_LUMINANCE[stem], stem).toBeGreaterThanOrEqual(0);
      expect(WALLPAPER_LUMINANCE[stem], stem).toBeLessThanOrEqual(1);
    }
    expect(Object.keys(WALLPAPER_LUMINANCE).sort()).toEqual(Object.values(WALLPAPER_STEMS).sort());
  });
});

describe('the stylesheet', () => {
  it("carries Graphite's values on its root, so the document shows Graphite before a theme is applied", () => {
    const css = readFileSync(resolve('src/styles/index.css'), 'utf8');
    const root = /:root\s*\{([^}]*)\}/.exec(css)![1];
    const declared = Object.fromEntries([...root.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
    for (const [name, value] of Object.entries(byIdValues('graphite'))) expect(declared[name], name).toBe(value);
    expect(/color-scheme:\s*dark/.test(root)).toBe(true);
  });
});

function byIdValues(id: string): Record<string, string> {
  return { ...THEMES.find((theme) => theme.id === id)!.values! };
}
