// @vitest-environment node
// The pinned library files as they ship: every file of the catalogue committed with the SHA-256 recorded when
// it was taken from its npm package, its library's licence beside it, the export's copy the same text, and a
// compiled page placing a record of every library loading them all in headless Chromium without an error.

import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { compile } from '../compiler/compile';
import { buildDocumentHtml } from '../compiler/document';
import { launchChromium } from '../compiler/php/browserTestSupport';
import { startPhpServer, writeCompiledSite, type CompiledSite, type PhpServer } from '../compiler/php/serverSupport';
import { node, pageTree, snippetNode } from '../compiler/testSite';
import { snippetRecord } from '../ir/testSupport';
import { loadVendoredFilesFor, vendoredExtraFiles, vendoredFileContent } from './vendoredContent';
import { VENDORED_DEPENDENCIES } from './vendored';
import recorded from './vendorFiles.json';

const RESOURCES = join(import.meta.dirname, '..', '..', 'resources');
const sha256 = (bytes: Buffer) => createHash('sha256').update(bytes).digest('hex');
const sums: Record<string, { sha256: string; bytes: number }> = recorded.files;

const ALL_LIBRARIES = VENDORED_DEPENDENCIES.map((dependency) => dependency.name);
const CATALOGUE_FILES = VENDORED_DEPENDENCIES.flatMap((dependency) => dependency.files);

// One record depending on every pinned library, placed once.
const EVERYTHING = snippetRecord('every-library', { dependencies: [...ALL_LIBRARIES, 'not-a-pinned-library'] });
const REGISTRY = { 'every-library': EVERYTHING };
const TREE = pageTree(node('D-1', 'div', { children: ['D-1-S-1'] as never }), snippetNode('D-1-S-1', 'every-library'));

describe('the pinned library files on disk', () => {
  it('holds every catalogue file with its recorded sum, and nothing the catalogue does not list', () => {
    expect(CATALOGUE_FILES).toHaveLength(55);
    const mismatched = CATALOGUE_FILES.filter((file) => {
      const path = join(RESOURCES, file.repoPath);
      return !existsSync(path) || sha256(readFileSync(path)) !== sums[file.repoPath]?.sha256;
    });
    expect(mismatched.map((file) => file.repoPath)).toEqual([]);
    expect(Object.keys(sums).sort()).toEqual(CATALOGUE_FILES.map((file) => file.repoPath).sort());
  });

  it("keeps each library's licence beside its copy and names the release it came from", () => {
    for (const dependency of VENDORED_DEPENDENCIES) {
      const licence = readFileSync(join(RESOURCES, 'corpus', 'vendor', dependency.name, 'LICENCE.txt'), 'utf8');
      expect(licence, dependency.name).toMatch(
        dependency.licence === 'MIT' ? /MIT License|Permission is hereby granted/ : /Apache License/,
      );
      const release = (recorded.releases as Record<string, string>)[dependency.name];
      expect(release, dependency.name).toMatch(/@\d+\.\d+\.\d+$/);
      if (dependency.version !== 'unstated')
        expect(release, dependency.name).toMatch(new RegExp(`@${dependency.version.replace(/\./g, '\\.')}$`));
    }
  });
});

describe('the export copy of the pinned files', () => {
  it('answers nothing before the files are loaded, then every needed file byte for byte, in catalogue order', async () => {
    const exportPath = 'vendor/chart.js/4.6.1/dist/chart.umd.js';
    expect(vendoredFileContent('vendor/not-pinned/1.0.0/x.js')).toBeNull();
    await loadVendoredFilesFor([TREE], REGISTRY);
    const files = vendoredExtraFiles([TREE], REGISTRY);
    expect(files.map((file) => file.fileName)).toEqual(CATALOGUE_FILES.map((file) => file.exportPath));
    for (const [file, catalogue] of files.map((f, i) => [f, CATALOGUE_FILES[i]!] as const)) {
      expect(sha256(Buffer.from(file.content, 'utf8')), file.fileName).toBe(sums[catalogue.repoPath]!.sha256);
    }
    expect(vendoredFileContent(exportPath)).toBe(files.find((file) => file.fileName === exportPath)?.content);
  });

  it('writes no pinned file for a page whose records depend on none', async () => {
    const plain = { plain: snippetRecord('plain') };
    const tree = pageTree(node('D-1', 'div', { children: ['D-1-S-1'] as never }), snippetNode('D-1-S-1', 'plain'));
    await loadVendoredFilesFor([tree], plain);
    expect(vendoredExtraFiles([tree], plain)).toEqual([]);
  });
});

describe('a compiled page carrying every pinned library in a browser', () => {
  let site: CompiledSite;
  let server: PhpServer;
  let browser: Browser;

  beforeAll(async () => {
    site = writeCompiledSite(TREE, { snippets: REGISTRY });
    await loadVendoredFilesFor([TREE], REGISTRY);
    for (const file of vendoredExtraFiles([TREE], REGISTRY)) {
      const path = join(site.folder, file.fileName);
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, file.content);
    }
    server = await startPhpServer(site.folder, {});
    browser = await launchChromium();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    site?.remove();
  }, 120_000);

  it('loads every file without a console error and defines each library global', async () => {
    const html = buildDocumentHtml(compile(TREE, { snippets: REGISTRY }), { title: 'Contact' });
    for (const file of CATALOGUE_FILES) expect(html).toContain(`"${file.exportPath}"`);

    const page = await browser.newPage();
    page.setDefaultTimeout(60_000);
    const errors: string[] = [];
    const failed: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    page.on('response', (response) => {
      if (response.status() >= 400) failed.push(`${response.status()} ${response.url()}`);
    });
    await page.goto(`${server.url}/index.html`, { waitUntil: 'load' });
    expect(failed).toEqual([]);
    expect(errors).toEqual([]);
    const globals = VENDORED_DEPENDENCIES.map((dependency) => dependency.global);
    const missing = await page.evaluate(
      (names) =>
        names.filter(
          (name) =>
            name
              .split('.')
              .reduce<unknown>((at, part) => (at as Record<string, unknown> | undefined)?.[part], window) === undefined,
        ),
      globals,
    );
    expect(missing).toEqual([]);
    // Every pinned stylesheet arrived whole: none is empty once parsed.
    const emptySheets = await page.evaluate(() =>
      [...document.styleSheets]
        .filter((sheet) => sheet.href?.includes('/vendor/') === true && sheet.cssRules.length === 0)
        .map((sheet) => sheet.href),
    );
    expect(emptySheets).toEqual([]);
    await page.close();
  });
});
