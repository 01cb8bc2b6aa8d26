import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  CHROME_SETTINGS_EVENT,
  chromeSettingsText,
  defaultChromeSettings,
  onChromeSettingsChanged,
  readChromeSettings,
  writeChromeSettings,
  type ChromeSettings,
} from '../../services/chrome/chromeSettings';
import { motionStill } from '../marks/useMotionStillness';

const KEY = 'quindel.chrome';

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

function stored(text: string): ChromeSettings {
  localStorage.setItem(KEY, text);
  return readChromeSettings();
}

describe('reading the chrome settings', () => {
  it('reads an empty storage as the defaults', () => {
    expect(readChromeSettings()).toEqual({
      themeId: 'system',
      wallpaperStrength: 'ground',
      reducedMotion: 'system',
      leftTab: '',
      rightTab: '',
      leftRailWidth: 280,
      rightRailWidth: 380,
    });
  });

  it.each([
    ['not JSON', '{theme'],
    ['an array', '[{"themeId":"paper"}]'],
    ['a number', '7'],
    ['null', 'null'],
    ['version 2', '{"version":2,"themeId":"paper"}'],
    ['version "1"', '{"version":"1","themeId":"paper"}'],
  ])('reads %s as the defaults', (_name, text) => {
    expect(stored(text)).toEqual(defaultChromeSettings());
  });

  it('reads a record without a version', () => {
    expect(stored('{"themeId":"paper"}').themeId).toBe('paper');
  });

  // Each field narrowed alone: the rest of the record still reads.
  it.each([
    ['themeId', 'nope', 'system'],
    ['themeId', 3, 'system'],
    ['themeId', 'contrast', 'contrast'],
    ['wallpaperStrength', 'loud', 'ground'],
    ['wallpaperStrength', 'panels', 'panels'],
    ['reducedMotion', true, 'system'],
    ['reducedMotion', 'full', 'full'],
    ['leftTab', 5, ''],
    ['leftTab', 'layers', 'layers'],
    ['rightTab', null, ''],
    ['leftRailWidth', 100, 220],
    ['leftRailWidth', 9999, 460],
    ['leftRailWidth', '300', 280],
    ['leftRailWidth', 301.6, 302],
    ['rightRailWidth', 10, 280],
    ['rightRailWidth', 9999, 560],
    ['rightRailWidth', null, 380],
  ] as const)('%s %j reads as %j', (field, value, expected) => {
    const record = { version: 1, themeId: 'paper', rightTab: 'code', [field]: value };
    const read = stored(JSON.stringify(record));
    expect(read[field]).toBe(expected);
    if (field !== 'themeId') expect(read.themeId).toBe('paper');
    if (field !== 'rightTab') expect(read.rightTab).toBe('code');
  });

  it('reads the defaults when storage itself throws', () => {
    const blocked = {
      getItem: () => {
        throw new Error('blocked');
      },
      setItem: () => {},
    } as unknown as Storage;
    vi.spyOn(window, 'localStorage', 'get').mockReturnValue(blocked);
    expect(readChromeSettings()).toEqual(defaultChromeSettings());
  });
});

describe('writing the chrome settings', () => {
  it('stores the eight keys in order and announces what it wrote', () => {
    const heard: ChromeSettings[] = [];
    const stop = onChromeSettingsChanged((s) => heard.push(s));
    const settings = { ...defaultChromeSettings(), themeId: 'paper' as const, leftRailWidth: 300 };
    writeChromeSettings(settings);
    stop();
    writeChromeSettings(defaultChromeSettings());
    expect(Object.keys(JSON.parse(chromeSettingsText(settings)))).toEqual([
      'version',
      'themeId',
      'wallpaperStrength',
      'reducedMotion',
      'leftTab',
      'rightTab',
      'leftRailWidth',
      'rightRailWidth',
    ]);
    expect(heard).toEqual([settings]);
    expect(readChromeSettings()).toEqual(defaultChromeSettings());
  });

  it('drops a failed write without announcing it', () => {
    const kept = JSON.stringify({ version: 1, themeId: 'contrast' });
    const full = {
      getItem: () => kept,
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    } as unknown as Storage;
    vi.spyOn(window, 'localStorage', 'get').mockReturnValue(full);
    const listener = vi.fn();
    window.addEventListener(CHROME_SETTINGS_EVENT, listener);
    writeChromeSettings({ ...defaultChromeSettings(), themeId: 'paper' });
    window.removeEventListener(CHROME_SETTINGS_EVENT, listener);
    expect(listener).not.toHaveBeenCalled();
    expect(readChromeSettings().themeId).toBe('contrast');
  });
});

describe('motion stillness', () => {
  it.each([
    ['reduced', false, true],
    ['reduced', true, true],
    ['full', true, false],
    ['full', false, false],
    ['system', true, true],
    ['system', false, false],
  ] as const)('%s with the system asking for stillness %s is still: %s', (choice, system, still) => {
    expect(motionStill(choice, system)).toBe(still);
  });
});
