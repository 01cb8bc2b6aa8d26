// The pages of the canvas benchmark: the compile benchmark's generated pages (sections, text, images, lists,
// links, forms with a handler, placed library records with children in their regions, anchored badges),
// written as a project the application opens: a site record listing them and one file per page. Built and run
// by bench/canvas: node canvas_pages.mjs OUT_FOLDER.
//
// The generator is the compile benchmark's own (compile_pages.ts).

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';

import { mkdirSync, writeFileSync } from 'node:fs';
import { createTree } from '../src/ir/insert';
import { writeTree } from '../src/ir/treeDoor';
import { makePageMeta, makeSite } from '../src/ir/site';
import type { PageId } from '../src/ir/ids';
import { generatePage, TOKENS } from './compile_pages';

const ROOT = process.cwd();
function loadCorpus(): SnippetRegistry {
  const folder = join(ROOT, 'resources', 'corpus', 'v2');
  const registry: Record<string, SnippetV2> = {};
  for (const file of readdirSync(folder)
    .filter((name) => name.endsWith('.json'))
    .sort()) {
    const record = JSON.parse(readFileSync(join(folder, file), 'utf8')) as SnippetV2;
    registry[record.id] = record;
  }
  return registry;
}

function main(): void {
  const out = process.argv[2];
  if (!out) throw new Error('usage: canvas_pages.mjs OUT_FOLDER');
  const registry = loadCorpus();
  const now = '2026-01-01T00:00:00.000Z';
  const site = makeSite('Canvas benchmark', now);
  site.tokens = [...TOKENS].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  // A smoke run (--smoke) of the benchmarks that open these pages needs only the smaller one.
  const pages: Array<[string, number]> = process.argv.includes('--smoke')
    ? [['p2000', 2000]]
    : [
        ['p2000', 2000],
        ['p10000', 10000],
      ];
  site.pages = [
    makePageMeta('home' as PageId, 'Home', 'index', now),
    ...pages.map(([id, size]) => makePageMeta(id as PageId, `${size} elements`, id, now)),
  ];
  site.homePageId = 'home' as PageId;
  mkdirSync(join(out, 'pages'), { recursive: true });
  writeFileSync(join(out, 'site.json'), JSON.stringify(site));
  writeFileSync(join(out, 'pages', 'home.json'), JSON.stringify(writeTree(createTree('div'))));
  for (const [id, size] of pages) {
    const tree = generatePage(registry, size, 7);
    writeFileSync(join(out, 'pages', `${id}.json`), JSON.stringify(writeTree(tree)));
    console.log(`${id}: ${tree.elements.size} elements`);
  }
}

main();
