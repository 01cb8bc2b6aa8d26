// Test helpers for the boot scripts: a window whose storage and media queries a case controls,
// and the boot page's own body markup loaded into the test document.

import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { BootWindow } from './chromeRecord';

export interface FakeWindowOptions {
  /** The stored "quindel.chrome" text; undefined stores nothing. */
  stored?: string;
  /** Throw from getItem. */
  storageThrows?: boolean;
  /** Throw from reading the localStorage property itself, as a blocked storage does. */
  storageBlocked?: boolean;
  /** The media queries that match; null leaves matchMedia out; 'throws' makes it throw. */
  matching?: readonly string[] | null | 'throws';
}

export const DARK = '(prefers-color-scheme: dark)';
export const REDUCE = '(prefers-reduced-motion: reduce)';

export function fakeWindow(options: FakeWindowOptions = {}): BootWindow {
  const storage = {
    getItem(key: string): string | null {
      if (options.storageThrows) throw new Error('The storage is unavailable.');
      return key === 'quindel.chrome' && options.stored !== undefined ? options.stored : null;
    },
  };
  const matching = options.matching === undefined ? [] : options.matching;
  const win: { localStorage?: typeof storage; matchMedia?: (q: string) => { matches: boolean } } = {};
  if (options.storageBlocked) {
    Object.defineProperty(win, 'localStorage', {
      get() {
        throw new Error('Access to storage is denied.');
      },
    });
  } else {
    win.localStorage = storage;
  }
  if (matching === 'throws') {
    win.matchMedia = () => {
      throw new Error('No media queries here.');
    };
  } else if (matching !== null) {
    win.matchMedia = (query) => ({ matches: matching.includes(query) });
  }
  return win;
}

// A path, not a URL object: under the test DOM the global URL is not Node's.
const BOOT_PAGE = resolve(dirname(fileURLToPath(import.meta.url)), '../../index.html');

/** Puts the boot page's body (splash and root) into the test document. */
export function loadBootPageBody(doc: Document): void {
  const page = readFileSync(BOOT_PAGE, 'utf8');
  const body = /<body>([\s\S]*)<\/body>/.exec(page);
  if (!body) throw new Error('The boot page has no body.');
  // Scripts are left out: the cases run the boot code themselves.
  doc.body.innerHTML = body[1].replace(/<script\b[\s\S]*?<\/script>/g, '');
}
