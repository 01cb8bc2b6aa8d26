// Isolation render sidecar (built into resources/sidecar/dist/render-snippet.mjs by scripts/sidecar/build.mjs).
// Reads {snippet, screenshotDir, playwrightDir} on standard input, renders the record's code slots with their
// defaults in the managed Chromium at three viewports, and prints one result line: script errors, resources that
// failed to load and sideways overflow, per viewport; what it could not exercise; a screenshot.
// Nothing leaves the machine: the page is served from a local stand-in origin and every other request is
// answered from here or refused.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Browser, Page } from 'playwright-core';
import { render, snippetDefaultsContext, type TemplateLanguage } from '../../src/corpus/templateLanguage';
import type { SnippetV2 } from '../../src/corpus/snippetRecord';
import { VENDORED } from '../corpus/recordCheck';
import {
  failure,
  firstLine,
  launchChromium,
  managedChromium,
  progress,
  readJob,
  writeResult,
  // @ts-expect-error a plain module shared with the other sidecar
} from '../../resources/sidecar/lib/protocol.mjs';

const ORIGIN = 'http://127.0.0.1:9';
const VIEWPORTS: Array<[number, number]> = [
  [375, 667],
  [768, 1024],
  [1280, 800],
];
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const SLOT_LANGUAGE: Record<string, TemplateLanguage> = {
  html_code: 'html',
  css_code: 'css',
  javascript_code: 'js',
  data_code: 'text',
};
// The corpus's pinned library files sit beside the application: <app>/corpus/vendor.
const VENDOR_ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'corpus', 'vendor');

interface Finding {
  severity: 'error' | 'warning';
  message: string;
}

function slot(record: SnippetV2, name: string): string {
  const blocks = (record as unknown as { code_blocks?: unknown }).code_blocks as Record<string, unknown> | undefined;
  const source = blocks && typeof blocks === 'object' ? blocks[name] : null;
  if (typeof source !== 'string' || source === '') return '';
  return render(source, snippetDefaultsContext(record), SLOT_LANGUAGE[name] ?? 'text').text;
}

function pageFor(record: SnippetV2, html: string, css: string, js: string, vendor: string[]): string {
  const styles = vendor
    .filter((f) => f.endsWith('.css'))
    .map((f) => `<link rel="stylesheet" href="/${f}">`)
    .join('\n');
  const scripts = vendor
    .filter((f) => f.endsWith('.js'))
    .map((f) => `<script src="/${f}"></script>`)
    .join('\n');
  const title = String((record as unknown as { name?: unknown }).name ?? 'snippet').replace(/[<&]/g, '');
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${title}</title>
<style>body { margin: 0; } ${css}</style>
${styles}
</head><body>
<main id="main">
${html}
</main>
${scripts}
<script>${js}</script>
</body></html>`;
}

async function renderAt(page: Page, width: number, height: number) {
  const label = `${width}x${height}`;
  const findings: Finding[] = [];
  page.removeAllListeners('pageerror');
  page.removeAllListeners('requestfailed');
  page.removeAllListeners('console');
  page.on('pageerror', (error) =>
    findings.push({ severity: 'error', message: `At ${label} a script failed: ${firstLine(error)}` }),
  );
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) {
      findings.push({ severity: 'warning', message: `At ${label} the console reported an error: ${message.text()}` });
    }
  });
  page.on('requestfailed', (request) => {
    findings.push({
      severity: 'error',
      message: `At ${label} a resource failed to load: ${request.url()} (${request.failure()?.errorText ?? 'refused'})`,
    });
  });
  await page.setViewportSize({ width, height });
  await page.goto(`${ORIGIN}/index.html`, { waitUntil: 'load', timeout: 30000 });
  // Scripts that start on a timer or after the first frame get a moment to fail.
  await page.waitForTimeout(150);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  if (overflow > 1)
    findings.push({
      severity: 'error',
      message: `At ${label} the element is ${overflow}px wider than the viewport, so the page scrolls sideways.`,
    });
  return { label, findings };
}

async function main() {
  const job = await readJob();
  if (!job || !('snippet' in job) || typeof job.screenshotDir !== 'string') {
    return failure('invalid_job', 'The render job could not be read.');
  }
  const record = job.snippet as SnippetV2;
  if (record === null || typeof record !== 'object' || Array.isArray(record)) {
    return failure('invalid_snippet', 'The element to render is not a snippet record.');
  }

  const skipped: string[] = [];
  let html = '',
    css = '',
    js = '',
    data = '';
  try {
    html = slot(record, 'html_code');
    css = slot(record, 'css_code');
    js = slot(record, 'javascript_code');
    data = slot(record, 'data_code');
  } catch (error) {
    return failure('invalid_snippet', `The element's code could not be filled with its defaults: ${firstLine(error)}.`);
  }
  if (html === '' && js === '')
    return failure('invalid_snippet', 'The element has neither markup nor a script to render.');
  const blocks = (record as unknown as { code_blocks?: Record<string, unknown> }).code_blocks ?? {};
  if (typeof blocks.php_code === 'string' && blocks.php_code !== '')
    skipped.push('The PHP code is not run by the isolation render.');
  if (typeof blocks.sql_code === 'string' && blocks.sql_code !== '')
    skipped.push('The SQL code is not run by the isolation render.');
  const vendor: string[] = [];
  for (const dependency of Array.isArray(record.dependencies) ? record.dependencies : []) {
    const pinned = VENDORED[dependency];
    const files = pinned ? pinned.files.map((f) => `vendor/${dependency}/${pinned.version}/${f}`) : [];
    if (files.length === 0 || !files.every((f) => existsSync(join(VENDOR_ROOT, f.slice('vendor/'.length))))) {
      skipped.push(`The dependency ${dependency} is not available to the isolation render.`);
    } else {
      vendor.push(...files);
    }
  }

  if (typeof job.playwrightDir !== 'string') {
    return failure(
      'no_browser',
      'The browser driver is not installed, so no browser could be launched. Install dembrandt and the browser from the import dialog.',
    );
  }
  let chromium;
  try {
    ({ chromium } = createRequire(join(job.playwrightDir, 'package.json'))(job.playwrightDir));
  } catch (error) {
    return failure(
      'no_browser',
      `The browser driver at ${job.playwrightDir} could not be loaded: ${firstLine(error)}.`,
    );
  }
  const executable = managedChromium();
  if (!executable)
    return failure(
      'no_browser',
      'No browser is set up in the managed browser folder. Install the browser from the import dialog.',
    );
  let browser: Browser;
  try {
    browser = await launchChromium(chromium, executable);
  } catch (error) {
    return failure('no_browser', `The browser could not be started: ${firstLine(error)}.`);
  }

  const dataFile =
    typeof record.data_file_name === 'string' && record.data_file_name !== ''
      ? record.data_file_name
      : `${record.id}.json`;
  const document = pageFor(record, html, css, js, vendor);
  const findings: Finding[] = [];
  const viewports: string[] = [];
  let screenshotPath: string | null = null;
  try {
    const context = await browser.newContext({ serviceWorkers: 'block' });
    const page = await context.newPage();
    await page.route('**/*', async (route) => {
      const url = new URL(route.request().url());
      if (url.origin !== ORIGIN) return route.abort('blockedbyclient');
      const path = url.pathname;
      if (path === '/' || path === '/index.html') return route.fulfill({ contentType: 'text/html', body: document });
      if (path.startsWith('/vendor/')) {
        const file = join(VENDOR_ROOT, path.slice('/vendor/'.length));
        if (existsSync(file))
          return route.fulfill({
            contentType: path.endsWith('.css') ? 'text/css' : 'text/javascript',
            body: readFileSync(file),
          });
      }
      if (/\.(jpe?g|png|webp|gif|svg|avif)$/i.test(path))
        return route.fulfill({ contentType: 'image/png', body: PIXEL });
      if (data !== '' && path === `/${dataFile}`) return route.fulfill({ contentType: 'application/json', body: data });
      return route.fulfill({ status: 404, body: '' });
    });
    for (const [width, height] of VIEWPORTS) {
      progress(`Rendering at ${width}x${height}`);
      const seen = await renderAt(page, width, height);
      viewports.push(seen.label);
      findings.push(...seen.findings);
    }
    screenshotPath = join(job.screenshotDir, 'render.png');
    await page.screenshot({ path: screenshotPath, fullPage: true });
  } catch (error) {
    return failure('render_failed', `The browser could not render the element: ${firstLine(error)}.`);
  } finally {
    browser.close().catch(() => {});
  }
  return {
    ok: true,
    result: {
      findings,
      skipped,
      viewports,
      screenshotPath,
      passedAllViewports: viewports.length === VIEWPORTS.length && !findings.some((f) => f.severity === 'error'),
    },
  };
}

const result = await main().catch((error) =>
  failure('render_failed', `The render stopped on an unexpected fault: ${firstLine(error)}.`),
);
writeResult(result);
process.exit(0);
