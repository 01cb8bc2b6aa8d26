// Fills the boot page's placeholders at build (and dev-serve) time: the favicon as a data URL, and
// the two inline scripts compiled from src/boot/ with the theme table taken from the catalogue.
// The host hashes the inline scripts of the built page for its content-security policy, so the page
// must carry exactly these two and nothing else inline that runs.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { rolldown } from 'rolldown';
import { runnerImport, type Plugin } from 'vite';
import type { BootThemeTable } from '../src/boot/themeBootstrap';

export const FAVICON_PLACEHOLDER = '<!--mx:favicon-->';
export const THEME_SCRIPT_PLACEHOLDER = '<!--mx:theme-bootstrap-->';
export const WATCHDOG_SCRIPT_PLACEHOLDER = '<!--mx:splash-watchdog-->';

const PROJECT_ROOT = fileURLToPath(new URL('..', import.meta.url));
const BOOT_DIR = fileURLToPath(new URL('../src/boot/', import.meta.url));
const THEME_TABLE_MODULE = BOOT_DIR + 'themeTable.ts';
const FAVICON_FILE = fileURLToPath(new URL('../src/assets/mark/obverse-32.png', import.meta.url));

const ENTRY_ID = 'mx-boot-entry.js';

export interface BootScripts {
  /** The first inline script: holds MX_THEMES and paints the chosen theme. */
  readonly themeBootstrap: string;
  /** The second inline script: stills the coin when asked and arms the watchdog. */
  readonly splashWatchdog: string;
}

// MX_THEMES is declared by the wrapper around the compiled entry (see buildBootScripts), so the
// bundler sees a free name and leaves the table as one readable declaration.
const THEME_ENTRY = [
  `import { applyBootTheme } from ${JSON.stringify(BOOT_DIR + 'themeBootstrap.ts')};`,
  'applyBootTheme(MX_THEMES, window, document.documentElement);',
].join('\n');

const WATCHDOG_ENTRY = [
  `import { startSplash } from ${JSON.stringify(BOOT_DIR + 'splashWatchdog.ts')};`,
  'startSplash(window, document, window, function () { window.location.reload(); });',
].join('\n');

/**
 * Bundles one entry into plain statements with no imports or exports left, wrapped in a function
 * so that nothing leaks into the page's global scope; `prelude` goes first inside the wrapper.
 */
async function compileClassicScript(entry: string, prelude = ''): Promise<string> {
  const bundle = await rolldown({
    input: ENTRY_ID,
    platform: 'browser',
    logLevel: 'silent',
    plugins: [
      {
        name: 'mx-boot-entry',
        resolveId(id) {
          return id === ENTRY_ID ? id : null;
        },
        load(id) {
          return id === ENTRY_ID ? entry : null;
        },
      },
    ],
  });
  try {
    const { output } = await bundle.generate({
      format: 'esm',
      minify: false,
      comments: false,
      sourcemap: false,
    });
    if (output.length !== 1) throw new Error('A boot script compiled into more than one chunk.');
    const body = output[0].code.trim();
    if (/^\s*(import|export)\b/m.test(body)) {
      throw new Error('A boot script kept an import or export after bundling.');
    }
    const code = `(function () {\n"use strict";\n${prelude}${body}\n})();`;
    // Text that would end the script element or open a comment inside it must never appear.
    if (/<\/script|<!--/i.test(code)) {
      throw new Error('A boot script contains text that cannot stand inside an inline script.');
    }
    return code;
  } finally {
    await bundle.close();
  }
}

/**
 * The catalogue's inline table, loaded through Vite's module runner: the interface's sources are
 * imported the way the application imports them, and the config itself stays free of them.
 */
export async function loadBootThemeTable(): Promise<BootThemeTable> {
  const { module } = await runnerImport<{ BOOT_THEMES: BootThemeTable }>(THEME_TABLE_MODULE, {
    root: PROJECT_ROOT,
    configFile: false,
    logLevel: 'silent',
  });
  return module.BOOT_THEMES;
}

export async function buildBootScripts(): Promise<BootScripts> {
  const table = JSON.stringify(await loadBootThemeTable());
  const [themeBootstrap, splashWatchdog] = await Promise.all([
    compileClassicScript(THEME_ENTRY, `var MX_THEMES = ${table};\n`),
    compileClassicScript(WATCHDOG_ENTRY),
  ]);
  return { themeBootstrap, splashWatchdog };
}

export function faviconLink(): string {
  const data = readFileSync(FAVICON_FILE).toString('base64');
  return `<link rel="icon" type="image/png" sizes="32x32" href="data:image/png;base64,${data}">`;
}

function replaceOnce(html: string, placeholder: string, replacement: string): string {
  const at = html.indexOf(placeholder);
  if (at < 0 || html.indexOf(placeholder, at + placeholder.length) >= 0) {
    throw new Error(`The boot page must hold the placeholder ${placeholder} exactly once.`);
  }
  return html.slice(0, at) + replacement + html.slice(at + placeholder.length);
}

/** The boot page with its favicon and inline scripts in place of the placeholders. */
export async function fillBootPage(html: string): Promise<string> {
  const scripts = await buildBootScripts();
  let page = replaceOnce(html, FAVICON_PLACEHOLDER, faviconLink());
  page = replaceOnce(page, THEME_SCRIPT_PLACEHOLDER, `<script>\n${scripts.themeBootstrap}\n</script>`);
  page = replaceOnce(page, WATCHDOG_SCRIPT_PLACEHOLDER, `<script>\n${scripts.splashWatchdog}\n</script>`);
  return page;
}

export function bootPagePlugin(): Plugin {
  return {
    name: 'mx-boot-page',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) => fillBootPage(html),
    },
  };
}
