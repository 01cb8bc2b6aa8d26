// @vitest-environment node
// The boot page as the build writes it: the inline scripts are compiled text, so they are run here
// as the browser runs them, against a document of the page's own markup.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { Window } from 'happy-dom';
import { HtmlValidate } from 'html-validate';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { THEMES } from '../src/services/theme/themes';
import { buildBootScripts, fillBootPage, type BootScripts } from './bootPage';

const SOURCE_PAGE = readFileSync(fileURLToPath(new URL('../index.html', import.meta.url)), 'utf8');

let scripts: BootScripts;
let page: string;

beforeAll(async () => {
  scripts = await buildBootScripts();
  page = await fillBootPage(SOURCE_PAGE);
}, 60_000);

/** Runs a classic script text with the given window and document as its globals. */
function run(script: string, win: object, doc: object): void {
  new Function('window', 'document', script)(win, doc);
}

function storageHolding(text: string | null) {
  return { getItem: (key: string) => (key === 'quindel.chrome' ? text : null) };
}

function media(matching: readonly string[]) {
  return (query: string) => ({ matches: matching.includes(query) });
}

describe('theme bootstrap script', () => {
  it('carries MX_THEMES equal to the catalogue values and schemes', () => {
    const declared = /^var MX_THEMES = (.*);$/m.exec(scripts.themeBootstrap);
    expect(declared).not.toBeNull();
    const expected = Object.fromEntries(
      THEMES.filter((t) => t.values).map((t) => [t.id, { scheme: t.colorScheme, values: t.values }]),
    );
    expect(JSON.parse(declared![1])).toEqual(expected);
    expect(Object.keys(expected)).toEqual(['graphite', 'paper', 'contrast', 'halloween']);
  });

  it.each([
    ['graphite', '{"version":1,"themeId":"graphite"}', [], 'graphite'],
    ['paper', '{"themeId":"paper"}', ['(prefers-color-scheme: dark)'], 'paper'],
    ['contrast', '{"version":1,"themeId":"contrast"}', [], 'contrast'],
    ['halloween', '{"version":1,"themeId":"halloween"}', [], 'halloween'],
    ['system, dark', '{"version":1,"themeId":"system"}', ['(prefers-color-scheme: dark)'], 'graphite'],
    ['version 2', '{"version":2,"themeId":"paper"}', ['(prefers-color-scheme: dark)'], 'graphite'],
    ['sepia, light', '{"themeId":"sepia"}', [], 'paper'],
  ] as const)('paints %s on the root as the catalogue gives it', (_name, stored, matching, id) => {
    const written = new Map<string, string>();
    const root = { style: { setProperty: (name: string, value: string) => written.set(name, value) } };
    const win = { localStorage: storageHolding(stored), matchMedia: media(matching) };
    run(scripts.themeBootstrap, win, { documentElement: root });
    const theme = THEMES.find((t) => t.id === id)!;
    expect(Object.fromEntries(written)).toEqual({ ...theme.values, 'color-scheme': theme.colorScheme });
  });

  it('survives a window without storage or media queries', () => {
    const written = new Map<string, string>();
    const root = { style: { setProperty: (name: string, value: string) => written.set(name, value) } };
    const win = {};
    Object.defineProperty(win, 'localStorage', {
      get() {
        throw new Error('Access to storage is denied.');
      },
    });
    run(scripts.themeBootstrap, win, { documentElement: root });
    expect(written.get('--ui-surface')).toBe('#f2f4f8');
    expect(written.get('color-scheme')).toBe('light');
  });

  it('declares nothing on the page global scope', () => {
    const win: Record<string, unknown> = { localStorage: storageHolding(null) };
    const root = { style: { setProperty: () => {} } };
    const before = Object.keys(globalThis);
    run(scripts.themeBootstrap, win, { documentElement: root });
    expect(Object.keys(globalThis)).toEqual(before);
    expect(Object.keys(win)).toEqual(['localStorage']);
  });
});

describe('splash watchdog script', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function bootWindow(stored: string | null, matching: readonly string[] = []) {
    const dom = new Window();
    const body = /<body>([\s\S]*)<\/body>/.exec(page)![1].replace(/<script\b[\s\S]*?<\/script>/g, '');
    dom.document.body.innerHTML = body;
    const reload = vi.fn();
    const win = {
      localStorage: storageHolding(stored),
      matchMedia: media(matching),
      setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
      location: { reload },
    };
    return { doc: dom.document, win, reload, close: () => dom.happyDOM.close() };
  }

  it('stills the coin when motion is reduced, and leaves it turning otherwise', () => {
    vi.useFakeTimers();
    for (const [stored, matching, still] of [
      ['{"version":1,"reducedMotion":"reduced"}', [], true],
      ['{"version":1,"reducedMotion":"full"}', ['(prefers-reduced-motion: reduce)'], false],
      [null, ['(prefers-reduced-motion: reduce)'], true],
      [null, [], false],
    ] as const) {
      const boot = bootWindow(stored, matching);
      run(scripts.splashWatchdog, boot.win, boot.doc);
      const coin = boot.doc.querySelector('#splash .ui-splash-coin')!;
      expect(coin.classList.contains('ui-splash-still')).toBe(still);
      void boot.close();
    }
  });

  it('shows the failure notice at 30,000 ms and its Retry reloads the window', () => {
    vi.useFakeTimers();
    const boot = bootWindow(null);
    run(scripts.splashWatchdog, boot.win, boot.doc);
    vi.advanceTimersByTime(29_999);
    expect(boot.doc.querySelector('#splash [role="status"]')?.textContent).toBe('Starting the application.');
    vi.advanceTimersByTime(1);
    const splash = boot.doc.getElementById('splash')!;
    expect(splash.getAttribute('data-done')).toBe('true');
    expect(splash.querySelector('p[role="alert"]')?.textContent).toBe(
      'The application did not finish starting. A load failed before the interface could appear.',
    );
    const retry = splash.querySelector('button')!;
    expect(retry.textContent).toBe('Retry');
    retry.click();
    expect(boot.reload).toHaveBeenCalledTimes(1);
    void boot.close();
  });

  it('stands down once the application has set data-done', () => {
    vi.useFakeTimers();
    const boot = bootWindow(null);
    run(scripts.splashWatchdog, boot.win, boot.doc);
    vi.advanceTimersByTime(29_999);
    boot.doc.getElementById('splash')!.setAttribute('data-done', 'true');
    vi.advanceTimersByTime(1);
    expect(boot.doc.querySelector('[role="alert"]')).toBeNull();
    expect(boot.doc.querySelector('#splash .ui-splash-coin')).not.toBeNull();
    void boot.close();
  });
});

describe('the filled boot page', () => {
  it('carries exactly the two inline scripts, in the head and at the end of the body', () => {
    const inline = [...page.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/g)].filter(
      (m) => !/\ssrc=/.test(m[1] ?? ''),
    );
    expect(inline.map((m) => m[2].trim())).toEqual([scripts.themeBootstrap, scripts.splashWatchdog]);
    expect(inline.every((m) => !/type=/.test(m[1] ?? ''))).toBe(true);
    const head = page.slice(0, page.indexOf('</head>'));
    expect(head).toContain(scripts.themeBootstrap);
    expect(page.indexOf(scripts.splashWatchdog)).toBeGreaterThan(page.indexOf('id="splash"'));
    expect(page).not.toMatch(/<!--mx:/);
    expect(page).not.toMatch(/\son[a-z]+\s*=/i);
  });

  it('names the product, loads the entry module and holds the splash contract', () => {
    expect(page).toContain('<title>Marlix!</title>');
    expect(page).toContain('<script type="module" src="/src/app/main.tsx"></script>');
    expect(page).toContain('<div id="root"></div>');
    expect(page).toContain('src="/src/assets/mark/obverse-128.png"');
    expect(page).toContain('src="/src/assets/mark/reverse-128.png"');
    expect(page).toContain('<p class="ui-splash-status" role="status">Starting the application.</p>');
  });

  it('inlines the favicon as a 32 by 32 PNG', () => {
    const link = /<link rel="icon" type="image\/png" sizes="32x32" href="data:image\/png;base64,([^"]+)">/.exec(page);
    expect(link).not.toBeNull();
    const png = Buffer.from(link![1], 'base64');
    expect(png.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    expect(png.subarray(12, 16).toString('ascii')).toBe('IHDR');
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual([32, 32]);
  });

  it('is valid HTML', async () => {
    const report = await new HtmlValidate().validateString(page);
    expect(report.results.flatMap((r) => r.messages.map((m) => `${m.ruleId}: ${m.message}`))).toEqual([]);
  });

  it('refuses a page whose placeholder is missing or doubled', async () => {
    await expect(fillBootPage(SOURCE_PAGE.replace('<!--mx:favicon-->', ''))).rejects.toThrow(
      'The boot page must hold the placeholder <!--mx:favicon--> exactly once.',
    );
    const doubled = SOURCE_PAGE.replace('<!--mx:splash-watchdog-->', '<!--mx:splash-watchdog-->'.repeat(2));
    await expect(fillBootPage(doubled)).rejects.toThrow('exactly once');
  });
});
