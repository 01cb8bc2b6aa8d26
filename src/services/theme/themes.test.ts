import { describe, expect, it } from 'vitest';
import { DEFAULT_THEME_ID, THEME_IDS, THEMES, resolveTheme, type ChromeTheme } from './themes';

const withValues = THEMES.filter((theme) => theme.values !== null);

function byId(id: string): ChromeTheme {
  const theme = THEMES.find((entry) => entry.id === id);
  if (!theme) throw new Error(`no theme ${id}`);
  return theme;
}

// WCAG 2 arithmetic, kept here on purpose: the catalogue invariant is checked independently of
// the application's own implementation.
function channel(c: number): number {
  const s = c / 255;
  return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
}
function luminance(hex: string): number {
  const m = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!m) throw new Error(`not a #rrggbb colour: ${hex}`);
  const n = parseInt(m[1], 16);
  return 0.2126 * channel(n >> 16) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255);
}
function ratio(a: string, b: string): number {
  const [x, y] = [luminance(a), luminance(b)];
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}
function resolved(theme: ChromeTheme, name: string): string {
  const value = theme.values?.[name];
  if (value === undefined) throw new Error(`${theme.id} has no ${name}`);
  const ref = /^var\((--[\w-]+)\)$/.exec(value);
  return ref ? resolved(theme, ref[1]) : value;
}

describe('chrome theme catalogue', () => {
  it('lists the five entries in picker order with their texts, schemes and wallpapers', () => {
    expect(THEMES.map((t) => [t.id, t.name, t.colorScheme, t.wallpaper])).toEqual([
      ['graphite', 'Graphite', 'dark', null],
      ['paper', 'Paper', 'light', null],
      ['contrast', 'Contrast', 'dark', null],
      ['system', 'Follow the system', null, null],
      ['halloween', "Hallowe'en", 'dark', 'halloween'],
    ]);
    expect(THEME_IDS).toEqual(['graphite', 'paper', 'contrast', 'system', 'halloween']);
    expect(DEFAULT_THEME_ID).toBe('system');
    expect(byId('system').values).toBeNull();
    expect(byId('system').pairs).toEqual([]);
    expect(byId('contrast').description).toBe('A high-contrast dark scheme whose body text clears WCAG AAA.');
  });

  it('declares the same 59 custom properties in every value set', () => {
    const names = Object.keys(byId('graphite').values!).sort();
    expect(names).toHaveLength(59);
    for (const theme of withValues) expect(Object.keys(theme.values!).sort()).toEqual(names);
  });

  it('shares exactly 24 values between the four sets', () => {
    const graphite = byId('graphite').values!;
    const shared = Object.keys(graphite).filter((name) =>
      withValues.every((theme) => theme.values![name] === graphite[name]),
    );
    expect(shared).toHaveLength(24);
    expect(graphite['--ui-coin-sheen']).toBe(
      'radial-gradient(circle at 32% 28%, rgb(255 255 255 / 0.3), rgb(255 255 255 / 0) 58%)',
    );
  });

  it("makes Hallowe'en Graphite with only the ground and the accent changed", () => {
    const graphite = byId('graphite').values!;
    const halloween = byId('halloween').values!;
    const changed = Object.keys(graphite).filter((name) => graphite[name] !== halloween[name]);
    expect(changed.sort()).toEqual(['--ui-accent', '--ui-surface']);
    expect(halloween['--ui-surface']).toBe('#1a1410');
    expect(halloween['--ui-accent']).toBe('#ffa94d');
  });

  it('declares the same 92 pairs for every value set, starting with the body inks', () => {
    const pairs = byId('graphite').pairs;
    expect(pairs).toHaveLength(9 * 9 + 11);
    expect(pairs[0]).toEqual({ ink: '--ui-text', surface: '--ui-surface', minimum: 4.5 });
    expect(pairs[8]).toEqual({ ink: '--ui-text', surface: '--ui-surface', minimum: 3.0 });
    expect(pairs.some((p) => p.surface === '--surface-canvas')).toBe(false);
    expect(pairs.at(-1)).toEqual({
      ink: '--ui-toast-warn-ink',
      surface: '--ui-toast-warn-fill',
      minimum: 4.5,
    });
    for (const theme of withValues) expect(theme.pairs).toEqual(pairs);
  });

  it.each(withValues.map((theme) => [theme.id, theme] as const))('%s meets every pair it declares', (_id, theme) => {
    const failing = theme.pairs
      .map((p) => ({ ...p, ratio: ratio(resolved(theme, p.ink), resolved(theme, p.surface)) }))
      .filter((p) => p.ratio < p.minimum);
    expect(failing).toEqual([]);
  });
});

describe('resolveTheme', () => {
  it.each([
    ['system', 'dark', 'graphite'],
    ['system', 'light', 'paper'],
    ['paper', 'dark', 'paper'],
    ['graphite', 'light', 'graphite'],
    ['halloween', 'light', 'halloween'],
    ['nope', 'dark', null],
    ['', 'light', null],
    ['toString', 'dark', null],
  ] as const)('(%s, %s) answers %s', (id, scheme, expected) => {
    expect(resolveTheme(id, scheme)?.id ?? null).toBe(expected);
  });
});
