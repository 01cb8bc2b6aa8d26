// @vitest-environment node
// The shared adoption samples read by headless Chromium's own HTML parser: the adoption bundled for the browser,
// loaded into a blank page, and every sample's elements and what was not adopted compared with the table; then the
// paste's scripts and handlers given time to run, and found not to have run.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { launchChromium } from '../compiler/php/browserTestSupport';

interface Sample {
  name: string;
  markup: string;
  elements: unknown[];
  notAdopted: unknown[];
}

const SAMPLES = (
  JSON.parse(readFileSync(resolve(process.cwd(), 'testdata/shared/adoption-samples.json'), 'utf8')) as {
    cases: Sample[];
  }
).cases;

describe('adoption in Chromium', () => {
  let browser: Browser;
  let folder: string;
  let bundle: string;

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'marlix-adopt-'));
    const entry = join(folder, 'entry.ts');
    writeFileSync(
      entry,
      `export { adoptFromBody } from ${JSON.stringify(resolve(process.cwd(), 'src/import/adopt.ts'))};\n` +
        `export { createTree } from ${JSON.stringify(resolve(process.cwd(), 'src/ir/insert.ts'))};\n`,
    );
    await build({
      configFile: false,
      logLevel: 'silent',
      build: {
        lib: { entry, name: 'MarlixAdopt', formats: ['iife'], fileName: () => 'adopt.js' },
        outDir: join(folder, 'out'),
        emptyOutDir: true,
        minify: false,
        write: true,
      },
    });
    bundle = readFileSync(join(folder, 'out', 'adopt.js'), 'utf8');
    browser = await launchChromium();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  it('reads every shared sample as the table says, and runs nothing of the paste', async () => {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><html><body></body></html>');
    await page.addScriptTag({ content: bundle });
    const results = await page.evaluate((samples: Sample[]) => {
      const api = (
        window as unknown as Record<string, { adoptFromBody: (...args: unknown[]) => any; createTree: () => unknown }>
      ).MarlixAdopt;
      return samples.map((sample) => {
        const draft = api.adoptFromBody(sample.markup, api.createTree());
        const tree = draft.tree;
        const rows: unknown[] = [];
        const walk = (id: string) => {
          const e = tree.elements.get(id);
          if (id !== tree.root) rows.push([e.id, e.type, e.name, e.props, e.style ?? {}]);
          for (const child of e.children) walk(child);
        };
        walk(tree.root);
        return {
          rows,
          not: draft.notAdopted.map((i: { tag: string; excerpt: string; reason: string }) => [
            i.tag,
            i.excerpt,
            i.reason,
          ]),
        };
      });
    }, SAMPLES);
    SAMPLES.forEach((sample, i) => {
      expect([sample.name, results[i].rows]).toEqual([sample.name, sample.elements]);
      expect([sample.name, results[i].not]).toEqual([sample.name, sample.notAdopted]);
    });
    await page.waitForTimeout(500);
    expect(await page.evaluate(() => typeof (window as unknown as Record<string, unknown>).__adopted)).toBe(
      'undefined',
    );
    await page.close();
  });
});
