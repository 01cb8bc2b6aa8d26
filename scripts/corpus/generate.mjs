#!/usr/bin/env node
// Writes the corpus's snippet records, one JSON file per record, into resources/corpus/v2, and the library's
// attribution document beside them.
//
//   node scripts/corpus/generate.mjs          write the files (and remove record files no snippet makes)
//   node scripts/corpus/generate.mjs --check  write nothing; exit 1 when a file differs from what it would write
//
// The snippets themselves live in scripts/corpus/snippets/*.mjs; lib.mjs holds the defaults every record
// shares, the design-token references and the hook weights.
import { readFileSync, readdirSync, unlinkSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { attributionText } from './attribution.mjs';
import { snippet } from './lib.mjs';
import { readLedger, renderedMembers } from './renders.mjs';

import actions from './snippets/actions.mjs';
import cards from './snippets/cards.mjs';
import content from './snippets/content.mjs';
import forms from './snippets/forms.mjs';
import hero from './snippets/hero.mjs';
import navigation from './snippets/navigation.mjs';
import offer from './snippets/offer.mjs';
import privacy from './snippets/privacy.mjs';
import proof from './snippets/proof.mjs';
import site from './snippets/site.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = join(here, '..', '..');
export const CORPUS_DIR = join(ROOT, 'resources', 'corpus', 'v2');
export const ATTRIBUTION_FILE = join(ROOT, 'resources', 'corpus', 'ATTRIBUTION.md');

const MODULES = { actions, cards, content, forms, hero, navigation, offer, privacy, proof, site };

/** Every record as its snippet defines it, before the render ledger is read. */
export function bareRecords() {
  const records = [];
  for (const [name, defs] of Object.entries(MODULES)) {
    const source = relative(ROOT, join(here, 'snippets', `${name}.mjs`));
    for (const def of defs) records.push({ def, source, record: snippet(def, source) });
  }
  return records;
}

/** Every record of the corpus, in file-name order, with the text each file holds. */
export function buildCorpus(ledger = readLedger()) {
  const records = bareRecords().map(({ def, source, record }) =>
    snippet({ ...def, ...renderedMembers(record, ledger) }, source),
  );
  const seen = new Set();
  for (const record of records) {
    if (seen.has(record.id)) throw new Error(`two snippets share the id ${record.id}`);
    seen.add(record.id);
  }
  records.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  return records.map((record) => ({ record, file: `${record.id}.json`, text: `${JSON.stringify(record, null, 2)}\n` }));
}

function main(argv) {
  const check = argv.includes('--check');
  const corpus = buildCorpus();
  mkdirSync(CORPUS_DIR, { recursive: true });
  const wanted = new Set(corpus.map((entry) => entry.file));
  const present = readdirSync(CORPUS_DIR).filter((name) => name.endsWith('.json'));
  const problems = [];
  for (const { file, text } of corpus) {
    let current = null;
    try {
      current = readFileSync(join(CORPUS_DIR, file), 'utf8');
    } catch {
      current = null;
    }
    if (current === text) continue;
    if (check) problems.push(current === null ? `missing ${file}` : `differs ${file}`);
    else writeFileSync(join(CORPUS_DIR, file), text);
  }
  const attribution = attributionText(
    ROOT,
    corpus.map((entry) => entry.record),
  );
  let currentAttribution = null;
  try {
    currentAttribution = readFileSync(ATTRIBUTION_FILE, 'utf8');
  } catch {
    currentAttribution = null;
  }
  if (currentAttribution !== attribution) {
    if (check) problems.push('differs ATTRIBUTION.md');
    else writeFileSync(ATTRIBUTION_FILE, attribution);
  }
  for (const name of present) {
    if (wanted.has(name)) continue;
    if (check) problems.push(`not generated ${name}`);
    else unlinkSync(join(CORPUS_DIR, name));
  }
  if (check && problems.length > 0) {
    console.error(
      `The corpus is out of date with its generator:\n  ${problems.join('\n  ')}\nRun node scripts/corpus/generate.mjs.`,
    );
    process.exit(1);
  }
  if (!check)
    console.log(
      `Wrote ${corpus.length} snippet records to ${relative(ROOT, CORPUS_DIR)} and the attribution document.`,
    );
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main(process.argv.slice(2));
