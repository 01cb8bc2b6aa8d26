// @vitest-environment node
// Every corpus record rendered with its defaults in headless Chromium: no script errors, text where text is
// promised, no sideways scrolling on a phone where the record says it is verified there, the validated record
// clean at each viewport its validation names, and no serious or critical accessibility faults as axe-core
// judges them. Nothing leaves the machine: every request is answered from here or refused.
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import type { AxeResults, RunOptions } from 'axe-core';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { compile } from '../../src/compiler/compile';
import { launchChromium } from '../../src/compiler/php/browserTestSupport';
import { standardMessages } from '../../src/compiler/testChecks';
import { exportDocument, siteOptions } from '../../src/compiler/testFixtures';
import { homeTree } from '../../src/compiler/testSite';
import type { SnippetRegistry, SnippetV2 } from '../../src/corpus/snippetRecord';
import { placeSnippetIn } from '../../src/ir/place';
import { needsService } from '../../src/util/needsService';
import { CORPUS_ROOT, readCorpus } from './corpusFiles';
import { PHONE_PAGE_WIDTH_PX, phoneFitFaults, placedWidths } from './placedFit';
import { VENDORED, renderWithDefaults } from './recordCheck';

const CHROMIUM = '/usr/bin/chromium';
const ORIGIN = 'http://127.0.0.1:9';
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const NAV_PAYLOAD = JSON.stringify({
  version: 1,
  tree: [
    { id: 'home', label: 'Home', route: '/', href: '/', children: [] },
    { id: 'services', label: 'Services', route: '/services/', href: '/services/', children: [] },
  ],
});

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
// Impacts that fail the check; "minor" and "moderate" findings (a lone snippet is not a whole page with its
// landmarks and headings) are left to the page that places it.
const BLOCKING_IMPACTS = new Set(['serious', 'critical']);

const records = readCorpus().map((entry) => entry.record);
const placeable = records.filter(
  (r) => r.code_scope !== 'fragment' && (r.code_blocks.html_code || r.code_blocks.javascript_code),
);

function slot(record: SnippetV2, name: string): string {
  const rendered = renderWithDefaults(record, name);
  if ('error' in rendered) throw new Error(`${record.id}: ${rendered.error}`);
  return rendered.text;
}

// The record's slots assembled by hand into one page; the last test below opens the site compiler's own page.
function pageFor(record: SnippetV2, withScript: boolean): string {
  const vendor = record.dependencies
    .filter((d) => d in VENDORED)
    .flatMap((d) => VENDORED[d].files.map((f) => `vendor/${d}/${VENDORED[d].version}/${f}`));
  const styles = vendor
    .filter((f) => f.endsWith('.css'))
    .map((f) => `<link rel="stylesheet" href="/${f}">`)
    .join('\n');
  const scripts = vendor
    .filter((f) => f.endsWith('.js'))
    .map((f) => `<script src="/${f}"></script>`)
    .join('\n');
  return `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>${record.id}</title>
<style>body { margin: 0; } ${slot(record, 'css_code')}</style>
${styles}
</head><body>
<main id="main">
${slot(record, 'html_code')}
</main>
${scripts}
<script>${withScript ? slot(record, 'javascript_code') : ''}</script>
</body></html>`;
}

async function openRecord(
  page: Page,
  record: SnippetV2,
  width: number,
  height: number,
  withScript = true,
  documentHtml: string | null = null,
): Promise<string[]> {
  const problems: string[] = [];
  page.removeAllListeners('pageerror');
  page.removeAllListeners('console');
  page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource'))
      problems.push(`console: ${message.text()}`);
  });
  await page.setViewportSize({ width, height });
  await page.unroute('**/*');
  await page.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    const path = url.pathname;
    if (path === '/' || path === '/index.html')
      return route.fulfill({ contentType: 'text/html', body: documentHtml ?? pageFor(record, withScript) });
    if (path.startsWith('/vendor/')) {
      const file = join(CORPUS_ROOT, path);
      if (existsSync(file))
        return route.fulfill({
          contentType: path.endsWith('.css') ? 'text/css' : 'text/javascript',
          body: readFileSync(file),
        });
    }
    if (/\.(jpe?g|png|webp|gif|svg)$/.test(path)) return route.fulfill({ contentType: 'image/png', body: PIXEL });
    if (path === '/site-nav.json') return route.fulfill({ contentType: 'application/json', body: NAV_PAYLOAD });
    if (record.code_blocks.data_code && path === `/${record.data_file_name ?? `${record.id}.json`}`) {
      return route.fulfill({ contentType: 'application/json', body: slot(record, 'data_code') });
    }
    return route.fulfill({ status: 404, body: '' });
  });
  await page.goto(`${ORIGIN}/index.html`, { waitUntil: 'load' });
  await page.waitForTimeout(50);
  return problems;
}

const chromiumNeed = needsService("Debian's Chromium", existsSync(CHROMIUM) ? null : `${CHROMIUM} is not installed`);

describe.skipIf(chromiumNeed.skip)('the corpus in a browser', () => {
  let browser: Browser;
  let page: Page;
  beforeAll(async () => {
    chromiumNeed.check();
    browser = await launchChromium();
    page = await browser.newPage();
  }, 30000);
  afterAll(async () => {
    await browser?.close();
  });

  it('renders every placeable record without script errors, with text where it promises text', async () => {
    const problems: string[] = [];
    const shownText = () => page.evaluate(() => document.body.innerText.trim() !== '');
    for (const record of placeable) {
      // Scripts waiting for consent have not run when the page first shows.
      const gated = record.consent !== undefined && record.consent.category !== 'necessary';
      const seen = await openRecord(page, record, 1280, 800, !gated);
      problems.push(...seen.map((p) => `${record.id}: ${p}`));
      if (record.code_blocks.html_code && record.renders_no_visible_text !== true) {
        const text =
          (await shownText()) ||
          ((await openRecord(page, record, 375, 667, !gated)).length === 0 && (await shownText()));
        if (!text) problems.push(`${record.id}: shows no text at a desktop or a phone width`);
      }
      if (record.renders_no_visible_text === true && record.code_blocks.html_code && (await shownText())) {
        problems.push(`${record.id}: says it shows no text, but it does`);
      }
      // Once the visitor consents the script runs: it must run cleanly too.
      if (gated)
        problems.push(
          ...(await openRecord(page, record, 1280, 800, true)).map((p) => `${record.id} after consent: ${p}`),
        );
    }
    expect(problems).toEqual([]);
  }, 120000);

  it('does not scroll sideways on a 375-pixel phone where its mobile state is verified', async () => {
    const wide: string[] = [];
    for (const record of placeable.filter((r) => r.mobile.state === 'verified' && r.code_blocks.html_code)) {
      await openRecord(page, record, 375, 667);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      if (overflow > 1) wide.push(`${record.id}: ${overflow}px too wide`);
    }
    expect(wide).toEqual([]);
  }, 120000);

  it('has no serious or critical accessibility violations at a desktop or a phone width', async () => {
    // A page of its own that carries axe-core from the start of every document, so the checker is not sent
    // over again for each record.
    const checked = await browser.newPage();
    await checked.addInitScript({ content: AXE_SOURCE });
    const faults: string[] = [];
    try {
      for (const record of placeable.filter((r) => r.code_blocks.html_code)) {
        // As the visitor first sees it: scripts waiting for consent have not run.
        const gated = record.consent !== undefined && record.consent.category !== 'necessary';
        await openRecord(checked, record, 1280, 800, !gated);
        for (const [width, height] of [
          [1280, 800],
          [375, 667],
        ]) {
          await checked.setViewportSize({ width, height });
          const violations = await checked.evaluate(async () => {
            const axe = (window as unknown as { axe: { run: (c: Document, o: RunOptions) => Promise<AxeResults> } })
              .axe;
            const result = await axe.run(document, { resultTypes: ['violations'] });
            return result.violations.map((v) => ({
              id: v.id,
              impact: v.impact,
              nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${(n.failureSummary ?? '').replace(/\s+/g, ' ')}`),
            }));
          });
          for (const v of violations.filter((v) => BLOCKING_IMPACTS.has(v.impact ?? ''))) {
            faults.push(`${record.id} at ${width}px: ${v.impact} ${v.id}: ${v.nodes.join(' | ')}`);
          }
        }
      }
    } finally {
      await checked.close();
    }
    expect(faults).toEqual([]);
  }, 240000);

  it('holds every validated record to every viewport its validation names', async () => {
    for (const record of records.filter((r) => r.validation)) {
      let shown = 0;
      for (const viewport of record.validation!.viewports) {
        const [width, height] = viewport.split('x').map(Number);
        const problems = await openRecord(page, record, width, height);
        expect(problems, `${record.id} at ${viewport}`).toEqual([]);
        const state = await page.evaluate(() => ({
          overflow: document.documentElement.scrollWidth - window.innerWidth,
          text: document.body.innerText.trim().length,
        }));
        expect(state.overflow, `${record.id} at ${viewport}`).toBeLessThanOrEqual(1);
        shown += state.text;
      }
      // A record may show itself at some widths only (a phone's call button); it shows text at one of them.
      if (record.renders_no_visible_text !== true) expect(shown, record.id).toBeGreaterThan(0);
    }
  }, 300000);

  it('renders every placeable record through the site compiler and passes the HTML validator', async () => {
    // Each record placed on the home page as the Library places it, the page compiled as an export writes it.
    const registry: SnippetRegistry = Object.fromEntries(records.map((r) => [r.id, r]));
    const options = siteOptions('home');
    const problems: string[] = [];
    for (const record of placeable) {
      const home = homeTree();
      const placed = placeSnippetIn(home, { snippet: record, parentId: home.root, registry });
      if (placed.refused !== '') {
        problems.push(`${record.id}: could not be placed: ${placed.refused}`);
        continue;
      }
      const result = compile(placed.tree, { ...options, snippets: { ...options.snippets, ...registry } });
      const doc = exportDocument(result, 'home', 'inline');
      problems.push(...(await standardMessages(doc)).map((m) => `${record.id}: ${m}`));
      // The compiled page holds back what waits for consent itself.
      problems.push(...(await openRecord(page, record, 1280, 800, true, doc)).map((p) => `${record.id}: ${p}`));
    }
    expect(problems).toEqual([]);
  }, 240000);

  it('keeps every record declared verified, placed on a page and exported, within a 320-pixel page', async () => {
    const registry: SnippetRegistry = Object.fromEntries(records.map((r) => [r.id, r]));
    expect(await phoneFitFaults(browser, records, registry, CORPUS_ROOT)).toEqual([]);
  }, 120000);

  it('fails the phone check, naming the record, for a stylesheet wider than any phone', async () => {
    const cards = records.find((r) => r.id === 'service-cards')!;
    const css = cards.code_blocks.css_code!;
    const cases: [string, string][] = [
      // The section's auto margins without a full width: placed in the page's flex column, its three columns
      // stand side by side.
      ['service-cards', css.replace('box-sizing: border-box; width: 100%; margin: 0 auto;', 'margin: 0 auto;')],
      ['wide-card', `${css}\n.sn-services { min-width: 40rem; }`],
    ];
    for (const [id, wideCss] of cases) {
      expect(wideCss, id).not.toBe(css);
      const record: SnippetV2 = {
        ...cards,
        id: id as SnippetV2['id'],
        code_blocks: { ...cards.code_blocks, css_code: wideCss },
      };
      const registry: SnippetRegistry = { ...Object.fromEntries(records.map((r) => [r.id, r])), [id]: record };
      const [measure] = await placedWidths(browser, [record], registry, CORPUS_ROOT);
      expect(measure.widthPx, id).toBeGreaterThan(PHONE_PAGE_WIDTH_PX);
      const faults = await phoneFitFaults(browser, [record], registry, CORPUS_ROOT);
      expect(faults, id).toEqual([
        `The record ${id} ("Service cards") declares its mobile state verified, but placed on a page it makes the ` +
          `page ${measure.widthPx} px wide at a 320 px viewport. Make its stylesheet fit a 320 px page, or declare ` +
          'its mobile state assumed.',
      ]);
    }
  }, 60000);
});
