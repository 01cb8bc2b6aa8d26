// Whether the records that declare their mobile state "verified" fit a phone once placed: each is placed alone on
// a page as the Library places it, the page compiled as an export writes it, and the document opened in Chromium
// at a 320-pixel viewport. A record can fit on its own and still widen the page it is placed on (the page's
// columns are flex boxes), so the placed page is what counts. The corpus build (render.mjs) and the corpus tests
// both run it; nothing leaves the machine.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { compile } from '../../src/compiler/compile';
import { exportDocument, siteOptions } from '../../src/compiler/testFixtures';
import type { SnippetRegistry, SnippetV2 } from '../../src/corpus/snippetRecord';
import { createTree } from '../../src/ir/insert';
import { placeSnippetIn } from '../../src/ir/place';

export const PHONE_PAGE_WIDTH_PX = 320;
const ORIGIN = 'http://127.0.0.1:9';
const PIXEL = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);

/** The records the check holds to a phone's width: declared verified, and with markup a page can show. */
export function declaredVerified(records: readonly SnippetV2[]): SnippetV2[] {
  return records.filter(
    (r) => r.mobile.state === 'verified' && r.code_scope !== 'fragment' && Boolean(r.code_blocks.html_code),
  );
}

/** The exported document of a page that holds the record alone, or the placement's refusal. */
export function placedPage(record: SnippetV2, registry: SnippetRegistry): { doc: string } | { refused: string } {
  const tree = createTree('div');
  const placed = placeSnippetIn(tree, { snippet: record, parentId: tree.root, registry });
  if (placed.refused !== '') return { refused: placed.refused };
  const options = siteOptions('home');
  const result = compile(placed.tree, { ...options, snippets: { ...options.snippets, ...registry } });
  return { doc: exportDocument(result, 'home', 'inline') };
}

/** The sentence the check fails with for a record whose placed page is too wide. */
export function tooWideSentence(record: SnippetV2, widthPx: number): string {
  return (
    `The record ${record.id} ("${record.name}") declares its mobile state verified, but placed on a page it makes ` +
    `the page ${widthPx} px wide at a ${PHONE_PAGE_WIDTH_PX} px viewport. Make its stylesheet fit a ` +
    `${PHONE_PAGE_WIDTH_PX} px page, or declare its mobile state assumed.`
  );
}

/**
 * The document width of each record's placed page at a 320-pixel viewport, measured in `browser`; `vendorRoot`
 * is the folder the pinned library files are served from.
 */
export async function placedWidths(
  browser: Browser,
  records: readonly SnippetV2[],
  registry: SnippetRegistry,
  vendorRoot: string,
): Promise<{ record: SnippetV2; widthPx: number | null; refused: string }[]> {
  const page = await browser.newPage({ viewport: { width: PHONE_PAGE_WIDTH_PX, height: 640 } });
  const measures: { record: SnippetV2; widthPx: number | null; refused: string }[] = [];
  try {
    for (const record of records) {
      const placed = placedPage(record, registry);
      if ('refused' in placed) {
        measures.push({ record, widthPx: null, refused: placed.refused });
        continue;
      }
      await page.unroute('**/*');
      await page.route('**/*', async (route) => {
        const url = new URL(route.request().url());
        if (url.origin !== ORIGIN) return route.abort();
        if (url.pathname === '/' || url.pathname === '/index.html')
          return route.fulfill({ contentType: 'text/html', body: placed.doc });
        const vendored = join(vendorRoot, url.pathname);
        if (url.pathname.startsWith('/vendor/') && existsSync(vendored))
          return route.fulfill({
            contentType: url.pathname.endsWith('.css') ? 'text/css' : 'text/javascript',
            body: readFileSync(vendored),
          });
        if (/\.(jpe?g|png|webp|gif|svg)$/.test(url.pathname))
          return route.fulfill({ contentType: 'image/png', body: PIXEL });
        return route.fulfill({ status: 404, body: '' });
      });
      await page.goto(`${ORIGIN}/index.html`, { waitUntil: 'load' });
      const widthPx = await page.evaluate(() => document.documentElement.scrollWidth);
      measures.push({ record, widthPx, refused: '' });
    }
  } finally {
    await page.close();
  }
  return measures;
}

/** Every fault of the check, one sentence each: a placed page wider than a phone, or a record that cannot be placed. */
export async function phoneFitFaults(
  browser: Browser,
  records: readonly SnippetV2[],
  registry: SnippetRegistry,
  vendorRoot: string,
): Promise<string[]> {
  const faults: string[] = [];
  for (const { record, widthPx, refused } of await placedWidths(
    browser,
    declaredVerified(records),
    registry,
    vendorRoot,
  )) {
    if (refused !== '') faults.push(`The record ${record.id} could not be placed on a page: ${refused}`);
    else if (widthPx !== null && widthPx > PHONE_PAGE_WIDTH_PX) faults.push(tooWideSentence(record, widthPx));
  }
  return faults;
}
