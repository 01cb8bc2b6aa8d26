// The site of the export benchmark: ten generated pages of 2,000 elements each (the compile benchmark's own
// generator), written as a project the application opens. Built and run by bench/export:
// node export_pages.mjs OUT_FOLDER [PAGES] (ten unless told).
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import type { SnippetRegistry, SnippetV2 } from '../src/corpus/snippetRecord';
import type { PageId } from '../src/ir/ids';
import { makePageMeta, makeSite } from '../src/ir/site';
import { writeTree } from '../src/ir/treeDoor';
import type { DesignToken } from '../src/ir/types';
import { generatePage } from './compile_pages';

function loadCorpus(): SnippetRegistry {
  const folder = join(process.cwd(), 'resources', 'corpus', 'v2');
  const registry: Record<string, SnippetV2> = {};
  for (const file of readdirSync(folder)
    .filter((name) => name.endsWith('.json'))
    .sort()) {
    const record = JSON.parse(readFileSync(join(folder, file), 'utf8')) as SnippetV2;
    registry[record.id] = record;
  }
  return registry;
}

const token = (id: string, kind: DesignToken['kind'], value: string): DesignToken => ({
  id,
  cssName: `--mx-${id}`,
  name: id,
  kind,
  value,
});

const out = process.argv[2];
if (!out) throw new Error('usage: export_pages.mjs OUT_FOLDER');
const registry = loadCorpus();
const now = '2026-01-01T00:00:00.000Z';
const site = makeSite('Export benchmark', now);
site.tokens = [
  token('accent', 'color', '#2f6f62'),
  token('brand', 'color', '#8a4b2a'),
  token('font-body', 'font-family', '"Inter", sans-serif'),
  token('space', 'length', '16px'),
];
const ids = Array.from({ length: Number(process.argv[3] ?? 10) }, (_, i) => `page${String(i + 1).padStart(2, '0')}`);
site.pages = ids.map((id, i) => makePageMeta(id as PageId, `Page ${i + 1}`, id, now));
site.homePageId = ids[0] as PageId;
mkdirSync(join(out, 'pages'), { recursive: true });
writeFileSync(join(out, 'site.json'), JSON.stringify(site));
ids.forEach((id, i) => {
  const tree = generatePage(registry, 2000, 11 + i);
  writeFileSync(join(out, 'pages', `${id}.json`), JSON.stringify(writeTree(tree)));
});
console.log(`${ids.length} pages written`);
