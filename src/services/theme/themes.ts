// The chrome theme catalogue. This file is the one source of the theme values: the boot page's
// inline theme table is generated from it at build time, so the two can never drift apart.

export type ThemeId = 'graphite' | 'paper' | 'contrast' | 'system' | 'halloween';

export type ColorScheme = 'dark' | 'light';

export type WallpaperId =
  | 'halloween'
  | 'flowers'
  | 'flowers-2'
  | 'flowers-2-blue'
  | 'flowers-2-pastel'
  | 'flowers-defiance'
  | 'halloween-muted-gray'
  | 'halloween-muted-gray-light'
  | 'halloween-royal'
  | 'halloween-tropical';

/** An ink that must stay readable on a surface, both named by custom property. */
export interface TextPair {
  readonly ink: string;
  readonly surface: string;
  readonly minimum: number;
}

export type ThemeValues = Readonly<Record<string, string>>;

export interface ChromeTheme {
  readonly id: ThemeId;
  readonly name: string;
  readonly description: string;
  /** Custom property name to CSS value; null for the entry that follows the system. */
  readonly values: ThemeValues | null;
  readonly wallpaper: WallpaperId | null;
  readonly colorScheme: ColorScheme | null;
  readonly pairs: readonly TextPair[];
}

// The 24 properties whose value is the same in every value set.
const SHARED_VALUES = {
  '--ui-muted': 'var(--ui-text-dim)',
  '--ui-focus': 'var(--ui-accent)',
  '--ui-panel': 'var(--ui-surface-raised)',
  '--ui-code-bg': 'var(--surface-sunken)',
  '--ui-accent-tint': 'color-mix(in srgb, var(--ui-accent) 18%, transparent)',
  '--ui-accent-tint-soft': 'color-mix(in srgb, var(--ui-accent) 8%, transparent)',
  '--ui-overlay-chip-fill': '#0b0d11',
  '--ui-overlay-chip-ink': '#e6e8ec',
  '--ui-overlay-chip-border': '#f0f3f7',
  '--ui-overlay-edge': '#06101c',
  '--ui-overlay-handle-fill': '#ffffff',
  '--ui-overlay-handle-locked': '#cfd3da',
  '--ui-preview-ground': '#ffffff',
  '--ui-pale-surface': '#ffffff',
  '--ui-pale-ink': '#16181d',
  '--ui-pale-danger': '#a33a3a',
  '--ui-pale-dim': '#5a6372',
  '--ui-toast-warn-fill': '#f2c230',
  '--ui-toast-warn-ink': '#241d00',
  '--ui-diff-before-fill': 'color-mix(in srgb, var(--ui-danger) 12%, transparent)',
  '--ui-diff-after-fill': 'color-mix(in srgb, var(--ui-accent) 12%, transparent)',
  '--ui-panel-translucent': 'color-mix(in srgb, var(--ui-surface-raised) 85%, transparent)',
  '--ui-primary-fill-hover': 'color-mix(in srgb, var(--ui-primary-fill) 88%, var(--ui-primary-ink))',
  '--ui-coin-sheen': 'radial-gradient(circle at 32% 28%, rgb(255 255 255 / 0.3), rgb(255 255 255 / 0) 58%)',
} as const;

const GRAPHITE_VALUES: ThemeValues = {
  '--ui-surface': '#16181d',
  '--ui-surface-raised': '#1e2128',
  '--surface-raised-2': '#1b1f26',
  '--surface-sunken': '#12141a',
  '--surface-row': '#21252d',
  '--surface-control': '#262a33',
  '--surface-canvas': '#0f1116',
  '--surface-hover': '#2e333d',
  '--ui-border': '#2c313a',
  '--border-strong': '#3a4150',
  '--ui-text': '#e6e8ec',
  '--ui-text-dim': '#9aa1ad',
  '--ui-accent': '#5aa9ff',
  '--selected': '#5aa9ff',
  '--primary': '#5aa9ff',
  '--link': '#8cc8ff',
  '--provenance': '#cba6f7',
  '--ui-danger': '#ff6b6b',
  '--warning': '#f0c674',
  '--success': '#7ddc9a',
  '--ui-generated': '#2a2f3a',
  '--ui-primary-fill': '#e6e8ec',
  '--ui-primary-ink': '#16181d',
  '--ui-selected-fill': '#1d2a38',
  '--ui-on-accent': '#06101c',
  '--ui-badge-pass-border': '#2c6b41',
  '--ui-badge-danger-ink': '#f2a0a0',
  '--ui-badge-danger-border': '#7a2f2f',
  '--ui-badge-danger-fill': '#2a1d20',
  '--ui-badge-warn-fill': '#4a3a1f',
  '--ui-owner-canvas-fill': '#2b3038',
  '--ui-owner-editor-fill': '#17384f',
  '--ui-hatch-tone': '#22262e',
  '--ui-scrim': 'rgb(0 0 0 / 55%)',
  '--ui-shadow-float': '0 12px 32px rgb(0 0 0 / 55%)',
  ...SHARED_VALUES,
};

const PAPER_VALUES: ThemeValues = {
  '--ui-surface': '#f2f4f8',
  '--ui-surface-raised': '#ffffff',
  '--surface-raised-2': '#f7f9fc',
  '--surface-sunken': '#e4e8ef',
  '--surface-row': '#eef1f6',
  '--surface-control': '#e6e9f0',
  '--surface-canvas': '#dadde4',
  '--surface-hover': '#e5e8ef',
  '--ui-border': '#c9cfd9',
  '--border-strong': '#9aa3b2',
  '--ui-text': '#1d2430',
  '--ui-text-dim': '#5a6372',
  '--ui-accent': '#2563c4',
  '--selected': '#2563c4',
  '--primary': '#2563c4',
  '--link': '#1a5fb4',
  '--provenance': '#6b3fa0',
  '--ui-danger': '#c22f2f',
  '--warning': '#7a4f0d',
  '--success': '#166338',
  '--ui-generated': '#e8ebf1',
  '--ui-primary-fill': '#1d2430',
  '--ui-primary-ink': '#ffffff',
  '--ui-selected-fill': '#e0eaf9',
  '--ui-on-accent': '#ffffff',
  '--ui-badge-pass-border': '#2f7d4d',
  '--ui-badge-danger-ink': '#a33a3a',
  '--ui-badge-danger-border': '#d9a3a3',
  '--ui-badge-danger-fill': '#f7e6e6',
  '--ui-badge-warn-fill': '#f5ecd4',
  '--ui-owner-canvas-fill': '#e2e6ee',
  '--ui-owner-editor-fill': '#d8e7f6',
  '--ui-hatch-tone': '#d4d9e2',
  '--ui-scrim': 'rgb(0 0 0 / 40%)',
  '--ui-shadow-float': '0 12px 32px rgb(0 0 0 / 18%)',
  ...SHARED_VALUES,
};

const CONTRAST_VALUES: ThemeValues = {
  '--ui-surface': '#0b0d11',
  '--ui-surface-raised': '#14171d',
  '--surface-raised-2': '#10131a',
  '--surface-sunken': '#07090d',
  '--surface-row': '#171b23',
  '--surface-control': '#1b202a',
  '--surface-canvas': '#04060a',
  '--surface-hover': '#232936',
  '--ui-border': '#565e6d',
  '--border-strong': '#6b7484',
  '--ui-text': '#ffffff',
  '--ui-text-dim': '#c8cdd6',
  '--ui-accent': '#7cc0ff',
  '--selected': '#7cc0ff',
  '--primary': '#7cc0ff',
  '--link': '#a5d5ff',
  '--provenance': '#dcc2ff',
  '--ui-danger': '#ff8585',
  '--warning': '#ffd27a',
  '--success': '#93e8af',
  '--ui-generated': '#1a1e26',
  '--ui-primary-fill': '#ffffff',
  '--ui-primary-ink': '#0b0d11',
  '--ui-selected-fill': '#1c3a5c',
  '--ui-on-accent': '#06101c',
  '--ui-badge-pass-border': '#4aa06b',
  '--ui-badge-danger-ink': '#ffb0b0',
  '--ui-badge-danger-border': '#a04a4a',
  '--ui-badge-danger-fill': '#33202a',
  '--ui-badge-warn-fill': '#4d3d1a',
  '--ui-owner-canvas-fill': '#232a36',
  '--ui-owner-editor-fill': '#1c4059',
  '--ui-hatch-tone': '#20242e',
  '--ui-scrim': 'rgb(0 0 0 / 70%)',
  '--ui-shadow-float': '0 12px 32px rgb(0 0 0 / 70%)',
  ...SHARED_VALUES,
};

// Graphite with the ground and the accent swapped for the season.
const HALLOWEEN_VALUES: ThemeValues = {
  ...GRAPHITE_VALUES,
  '--ui-surface': '#1a1410',
  '--ui-accent': '#ffa94d',
};

const BODY_INKS = [
  '--ui-text',
  '--ui-text-dim',
  '--ui-accent',
  '--ui-danger',
  '--link',
  '--provenance',
  '--warning',
  '--success',
] as const;

// The canvas surface carries no shell text, so it declares no pairs.
const TEXT_SURFACES = [
  '--ui-surface',
  '--ui-surface-raised',
  '--surface-raised-2',
  '--surface-sunken',
  '--surface-row',
  '--surface-control',
  '--surface-hover',
  '--ui-generated',
  '--ui-selected-fill',
] as const;

const INK_ON_FILL: readonly (readonly [ink: string, surface: string])[] = [
  ['--ui-primary-ink', '--ui-primary-fill'],
  ['--ui-on-accent', '--ui-accent'],
  ['--ui-overlay-chip-ink', '--ui-overlay-chip-fill'],
  ['--ui-pale-ink', '--ui-pale-surface'],
  ['--ui-pale-danger', '--ui-pale-surface'],
  ['--ui-pale-dim', '--ui-pale-surface'],
  ['--ui-badge-danger-ink', '--ui-badge-danger-fill'],
  ['--ui-accent', '--ui-owner-editor-fill'],
  ['--ui-text-dim', '--ui-owner-canvas-fill'],
  ['--warning', '--ui-badge-warn-fill'],
  ['--ui-toast-warn-ink', '--ui-toast-warn-fill'],
];

/** The pairs every value set keeps readable; the same list for each entry with values. */
function declaredPairs(): readonly TextPair[] {
  const pairs: TextPair[] = [];
  for (const surface of TEXT_SURFACES) {
    for (const ink of BODY_INKS) pairs.push({ ink, surface, minimum: 4.5 });
    pairs.push({ ink: '--ui-text', surface, minimum: 3.0 });
  }
  for (const [ink, surface] of INK_ON_FILL) pairs.push({ ink, surface, minimum: 4.5 });
  return pairs;
}

/** The catalogue, in picker order. */
export const THEMES: readonly ChromeTheme[] = [
  {
    id: 'graphite',
    name: 'Graphite',
    description: 'The dark scheme the application has always worn.',
    values: GRAPHITE_VALUES,
    wallpaper: null,
    colorScheme: 'dark',
    pairs: declaredPairs(),
  },
  {
    id: 'paper',
    name: 'Paper',
    description: 'A light scheme for daylight and bright rooms.',
    values: PAPER_VALUES,
    wallpaper: null,
    colorScheme: 'light',
    pairs: declaredPairs(),
  },
  {
    id: 'contrast',
    name: 'Contrast',
    description: 'A high-contrast dark scheme whose body text clears WCAG AAA.',
    values: CONTRAST_VALUES,
    wallpaper: null,
    colorScheme: 'dark',
    pairs: declaredPairs(),
  },
  {
    id: 'system',
    name: 'Follow the system',
    description: 'Follows the operating system: Graphite when it asks for dark, Paper when it asks for light.',
    values: null,
    wallpaper: null,
    colorScheme: null,
    pairs: [],
  },
  {
    id: 'halloween',
    name: "Hallowe'en",
    description: 'Graphite with the ground and the accent swapped for the season.',
    values: HALLOWEEN_VALUES,
    wallpaper: 'halloween',
    colorScheme: 'dark',
    pairs: declaredPairs(),
  },
];

export const DEFAULT_THEME_ID: ThemeId = 'system';

export const THEME_IDS: readonly ThemeId[] = THEMES.map((theme) => theme.id);

export function isThemeId(value: unknown): value is ThemeId {
  return typeof value === 'string' && (THEME_IDS as readonly string[]).includes(value);
}

/**
 * The entry to paint for a chosen id: "system" follows the operating system's scheme,
 * any other id answers its own entry, and an id the catalogue does not hold answers null.
 */
export function resolveTheme(id: string, scheme: ColorScheme): ChromeTheme | null {
  const wanted = id === 'system' ? (scheme === 'dark' ? 'graphite' : 'paper') : id;
  return THEMES.find((theme) => theme.id === wanted) ?? null;
}
