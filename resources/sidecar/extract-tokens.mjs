// Brand extraction sidecar: reads {url, dembrandtDir, timeoutMs} on standard input, drives the installed
// dembrandt package in the managed Chromium against the address, relays progress on standard error and
// prints one result line: {ok: true, raw, normalized, provenance} or {ok: false, error: {code, message}}.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { normalizeExtraction } from './lib/normalize.mjs';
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
      progress(message.trim());
    }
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
      if (message) progress(String(message).trim(), 'log');
      return self;
    },
    fail(message) {
      if (message) progress(String(message).trim(), 'log');
      return self;
    },
    info(message) {
      if (message) progress(String(message).trim(), 'log');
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
    const line = parts.map(String).join(' ').trim();
    if (line !== '') progress(line, 'log');
  };
  progress(`Starting the browser for ${url.href}`);
  let browser;
  try {
    browser = await launchChromium(chromium, executable);
  } catch (error) {
    return failure('browser_unavailable', `The browser could not be started: ${firstLine(error)}.`);
  }
  try {
    const raw = await extractBranding(url.href, spinner(), browser, {
      navigationTimeout: Math.max(1000, Math.min(90000, timeoutMs - 5000)),
      verbose: true,
      _version: version ?? undefined,
    });
    if (raw && typeof raw === 'object') {
      for (const key of Object.keys(raw)) if (key.startsWith('_')) delete raw[key];
    }
    progress('Design tokens extracted.');
    return {
      ok: true,
      raw,
      normalized: normalizeExtraction(raw),
      provenance: { url: url.href, dembrandtVersion: version, finishedAt: new Date().toISOString() },
    };
  } catch (error) {
    const reason = firstLine(error);
    const code = /net::ERR_|Timeout|timeout/.test(reason) ? 'fetch_failed' : 'extract_failed';
    const sentence =
      code === 'fetch_failed'
        ? `The page at ${url.href} could not be loaded: ${reason}.`
        : `The design tokens of ${url.href} could not be extracted: ${reason}.`;
    return failure(code, sentence);
  } finally {
    browser.close().catch(() => {});
  }
}

const result = await main().catch((error) =>
  failure('internal', `The extraction stopped on an unexpected fault: ${firstLine(error)}.`),
);
writeResult(result);
process.exit(0);
