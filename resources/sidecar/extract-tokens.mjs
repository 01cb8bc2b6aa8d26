// Brand extraction sidecar: reads {url, dembrandtDir, timeoutMs} on standard input, drives the installed
// dembrandt package in the managed Chromium against the address, relays progress on standard error and
// prints one result line: {ok: true, raw, normalized, provenance} or {ok: false, error: {code, message}}.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { scanPageColours, wideGamutToHex } from './lib/colours.mjs';
import { normalizeExtraction } from './lib/normalize.mjs';
import { failureSentence, launchSentence, progressSentence } from './lib/sentences.mjs';
import {
  failure,
  firstLine,
  launchChromium,
  managedChromium,
  progress,
  readJob,
  writeResult,
} from './lib/protocol.mjs';

// dembrandt colours its console text unless told not to.
process.env.FORCE_COLOR = '0';

// A quiet stand-in for dembrandt's terminal spinner: each new text is a progress line.
function spinner() {
  let current = '';
  const say = (message) => {
    if (typeof message === 'string' && message.trim() !== '' && message !== current) {
      current = message;
      const sentence = progressSentence(message);
      if (sentence !== null) progress(sentence);
    }
  };
  const log = (message) => {
    const sentence = message ? progressSentence(String(message)) : null;
    if (sentence !== null) progress(sentence, 'log');
  };
  const self = {
    get text() {
      return current;
    },
    set text(message) {
      say(message);
    },
    start(message) {
      say(message);
      return self;
    },
    stop() {
      return self;
    },
    succeed(message) {
      say(message);
      return self;
    },
    warn(message) {
      log(message);
      return self;
    },
    fail(message) {
      log(message);
      return self;
    },
    info(message) {
      log(message);
      return self;
    },
  };
  return self;
}

function checkUrl(value) {
  if (typeof value !== 'string') return null;
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

const SCAN_LIMITS = { cssChars: 2_000_000, distinct: 200, elements: 5000 };
const FORMS_NAMED = 'oklch(), oklab(), lch(), lab() or color()';

// The package skips colours written in the wide-gamut forms: they are read from the page it left open,
// converted to hex and added to the colours after the package's own, or named in a sentence when they cannot be.
async function wideGamutColours(context, normalized) {
  const page = context?.pages?.()[0];
  let scan = null;
  if (page && !page.isClosed()) {
    try {
      scan = await page.evaluate(scanPageColours, SCAN_LIMITS);
    } catch {
      scan = null;
    }
  }
  if (scan === null)
    return [
      `Colours written as ${FORMS_NAMED} could not be read from the page, so any such colours are missing from the candidates.`,
    ];
  const known = new Set(normalized.colors.map((c) => c.value));
  const added = new Map();
  const unread = [];
  for (const [text, count] of scan.colours) {
    const hex = wideGamutToHex(text);
    if (hex === null) {
      unread.push(text);
      continue;
    }
    if (known.has(hex)) continue;
    added.set(hex, (added.get(hex) ?? 0) + count);
  }
  for (const [value, usageCount] of added)
    normalized.colors.push({ value, usageCount, sourceGroup: 'colors.converted' });
  const notes = [];
  if (added.size > 0)
    notes.push(
      `${added.size} colour${added.size === 1 ? '' : 's'} written as ${FORMS_NAMED} ${added.size === 1 ? 'was' : 'were'} converted to hex (clipped to the sRGB range) and listed from colors.converted.`,
    );
  if (unread.length > 0)
    notes.push(
      `${unread.length} colour${unread.length === 1 ? '' : 's'} in a form this app cannot convert (${unread.slice(0, 3).join(', ')}${unread.length > 3 ? ', …' : ''}) ${unread.length === 1 ? 'was' : 'were'} not read.`,
    );
  if (scan.cut)
    notes.push(
      `The page's stylesheets are larger than ${SCAN_LIMITS.cssChars.toLocaleString('en')} characters, so colours written as ${FORMS_NAMED} were read only from the first part of them.`,
    );
  return notes;
}

async function main() {
  const job = await readJob();
  if (!job || typeof job.url !== 'string' || typeof job.dembrandtDir !== 'string') {
    return failure('invalid_job', 'The extraction job could not be read, so nothing was extracted.');
  }
  const url = checkUrl(job.url);
  if (!url) return failure('bad_url', `"${job.url}" is not an http or https address, so it cannot be extracted.`);
  const timeoutMs = Number.isFinite(job.timeoutMs) && job.timeoutMs > 0 ? job.timeoutMs : 120000;

  let extractBranding,
    chromium,
    version = null;
  try {
    const manifest = JSON.parse(readFileSync(join(job.dembrandtDir, 'package.json'), 'utf8'));
    version = typeof manifest.version === 'string' ? manifest.version : null;
    ({ extractBranding } = await import(
      pathToFileURL(join(job.dembrandtDir, 'dist', 'lib', 'extractors', 'index.js')).href
    ));
    ({ chromium } = createRequire(join(job.dembrandtDir, 'package.json'))('playwright-core'));
  } catch (error) {
    return failure(
      'tool_unavailable',
      `dembrandt could not be loaded from ${job.dembrandtDir}: ${firstLine(error)}. Install dembrandt again from the import dialog.`,
    );
  }
  const executable = managedChromium();
  if (!executable) {
    return failure(
      'browser_missing',
      'No browser is set up for the extraction. Install the browser from the import dialog, then try again.',
    );
  }

  // dembrandt writes its own progress with console.log: it goes to standard error as log lines, so standard
  // output carries nothing but the result.
  console.log = (...parts) => {
    const sentence = progressSentence(parts.map(String).join(' '));
    if (sentence !== null) progress(sentence, 'log');
  };
  console.warn = console.log;
  console.error = console.log;
  progress(`Starting the browser for ${url.href}.`);
  let browser;
  try {
    browser = await launchChromium(chromium, executable);
  } catch (error) {
    return failure('browser_unavailable', launchSentence(error));
  }
  // The package opens one context and leaves it open: it is kept, so the page it read can be read again.
  let context = null;
  const watched = new Proxy(browser, {
    get(target, property) {
      if (property === 'newContext')
        return async (...args) => {
          context = await target.newContext(...args);
          return context;
        };
      const value = Reflect.get(target, property);
      return typeof value === 'function' ? value.bind(target) : value;
    },
  });
  try {
    const raw = await extractBranding(url.href, spinner(), watched, {
      navigationTimeout: Math.max(1000, Math.min(90000, timeoutMs - 5000)),
      verbose: true,
      _version: version ?? undefined,
    });
    if (raw && typeof raw === 'object') {
      for (const key of Object.keys(raw)) if (key.startsWith('_')) delete raw[key];
    }
    // The address the tokens came from: where the page ended up after any redirect.
    const landed = raw && typeof raw === 'object' ? checkUrl(raw.url) : null;
    const finalUrl = landed ? landed.href : url.href;
    if (finalUrl !== url.href) progress(`The page redirected to ${finalUrl}; the tokens come from there.`);
    const normalized = normalizeExtraction(raw);
    const notes = await wideGamutColours(context, normalized);
    progress('Design tokens extracted.');
    return {
      ok: true,
      raw,
      normalized,
      provenance: {
        url: finalUrl,
        ...(finalUrl !== url.href ? { requestedUrl: url.href } : {}),
        dembrandtVersion: version,
        finishedAt: new Date().toISOString(),
        ...(notes.length > 0 ? { notes } : {}),
      },
    };
  } catch (error) {
    const { code, message } = failureSentence(error, url.href);
    return failure(code, message);
  } finally {
    browser.close().catch(() => {});
  }
}

const result = await main().catch((error) =>
  failure('internal', `The extraction stopped on an unexpected fault: ${firstLine(error)}.`),
);
writeResult(result);
process.exit(0);
