import { describe, expect, it } from 'vitest';
import { THEMES } from '../services/theme/themes';
import { DARK, fakeWindow, type FakeWindowOptions } from './bootFixtures';
import { applyBootTheme, chooseBootTheme } from './themeBootstrap';
import { BOOT_THEMES } from './themeTable';

const dark = { matching: [DARK] };
const light = { matching: [] };

describe('theme choice of the boot page', () => {
  it.each<[string, FakeWindowOptions, string]>([
    ['nothing stored, dark system', dark, 'graphite'],
    ['nothing stored, light system', light, 'paper'],
    ['a readable record', { ...dark, stored: '{"version":1,"themeId":"paper"}' }, 'paper'],
    ['a record without version', { ...light, stored: '{"themeId":"contrast"}' }, 'contrast'],
    ["Hallowe'en chosen", { ...light, stored: '{"version":1,"themeId":"halloween"}' }, 'halloween'],
    ['"system" under dark', { ...dark, stored: '{"version":1,"themeId":"system"}' }, 'graphite'],
    ['"system" under light', { ...light, stored: '{"version":1,"themeId":"system"}' }, 'paper'],
    ['version 2 is not readable', { ...dark, stored: '{"version":2,"themeId":"paper"}' }, 'graphite'],
    ['version as text', { ...dark, stored: '{"version":"1","themeId":"paper"}' }, 'graphite'],
    ['version null', { ...dark, stored: '{"version":null,"themeId":"paper"}' }, 'graphite'],
    ['unreadable JSON', { ...dark, stored: '{"themeId":"paper"' }, 'graphite'],
    ['an array', { ...light, stored: '["contrast"]' }, 'paper'],
    ['a JSON string', { ...dark, stored: '"paper"' }, 'graphite'],
    ['JSON null', { ...dark, stored: 'null' }, 'graphite'],
    ['a number', { ...light, stored: '42' }, 'paper'],
    ['themeId not a string', { ...dark, stored: '{"themeId":7}' }, 'graphite'],
    ['unknown themeId "sepia", dark', { ...dark, stored: '{"themeId":"sepia"}' }, 'graphite'],
    ['unknown themeId "sepia", light', { ...light, stored: '{"themeId":"sepia"}' }, 'paper'],
    ['an inherited name', { ...dark, stored: '{"themeId":"toString"}' }, 'graphite'],
    ['__proto__', { ...light, stored: '{"themeId":"__proto__"}' }, 'paper'],
    ['getItem throws', { ...dark, stored: '{"themeId":"paper"}', storageThrows: true }, 'graphite'],
    ['storage blocked', { ...light, storageBlocked: true }, 'paper'],
    ['matchMedia missing', { matching: null, stored: '{"themeId":"sepia"}' }, 'paper'],
    ['matchMedia throws', { matching: 'throws' }, 'paper'],
    ['a stored choice needs no matchMedia', { matching: null, stored: '{"themeId":"contrast"}' }, 'contrast'],
  ])('%s paints %s', (_name, options, expected) => {
    expect(chooseBootTheme(BOOT_THEMES, fakeWindow(options))).toBe(expected);
  });
});

describe('applyBootTheme', () => {
  it('writes every custom property of the chosen theme and its colour scheme on the root', () => {
    const written = new Map<string, string>();
    const root = { style: { setProperty: (name: string, value: string) => written.set(name, value) } };
    const id = applyBootTheme(BOOT_THEMES, fakeWindow({ ...light, stored: '{"themeId":"contrast"}' }), root);
    const contrast = THEMES.find((t) => t.id === 'contrast')!;
    expect(id).toBe('contrast');
    expect(Object.fromEntries(written)).toEqual({ ...contrast.values, 'color-scheme': 'dark' });
  });

  it('paints the real document root', () => {
    const root = document.documentElement;
    applyBootTheme(BOOT_THEMES, fakeWindow(light), root);
    expect(root.style.getPropertyValue('--ui-surface')).toBe('#f2f4f8');
    expect(root.style.getPropertyValue('color-scheme')).toBe('light');
    root.removeAttribute('style');
  });
});
