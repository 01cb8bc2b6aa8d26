// Capture in Node: the draft of a 200-element subtree with its scripts and styles (two compiles, inference,
// parameterising, the gate), beside the bare compile of the same subtree (the baseline). Built and run by
// bench/capture; the first draft, before anything of the subtree is cached, is printed beside the median. Prints
// one line of figures and "NODE_CAPTURE_MS <ms>". --smoke: two rounds.

import { readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import { draftFromElement, subtreeTree } from '../src/services/capture/drafts';
import { compile } from '../src/compiler/compile';
import { navPagesOf } from '../src/compiler/previewPipeline';
import type { SnippetV2 } from '../src/corpus/snippetRecord';
import { createProjectStore } from '../src/store/createProjectStore';
import { walkFrom } from '../src/ir/walk';
import { buildSubtree, median, scriptedRecords } from './capture_subtree';

const folder = join(process.cwd(), 'resources', 'corpus', 'v2');
const corpus = readdirSync(folder)
  .filter((name) => name.endsWith('.json'))
  .sort()
  .map((file) => JSON.parse(readFileSync(join(folder, file), 'utf8')) as SnippetV2);
const store = createProjectStore();
const state = () => store.getState();
const section = buildSubtree(state, scriptedRecords(corpus));
const { tree, snippets, site } = state();
const count = walkFrom(tree, section).length;
const context = { snippets, pages: navPagesOf(site), tokens: site.tokens };

const capture: number[] = [];
const baseline: number[] = [];
let started = performance.now();
let draft = await draftFromElement(tree, section, {}, context);
const first = performance.now() - started;
const rounds = process.argv.includes('--smoke') ? 2 : 21;
for (let round = 0; round < rounds; round += 1) {
  started = performance.now();
  compile(subtreeTree(tree, section), { snippets, pages: context.pages, theme: { tokens: site.tokens } });
  baseline.push(performance.now() - started);
  started = performance.now();
  draft = await draftFromElement(tree, section, {}, context);
  capture.push(performance.now() - started);
}
const code = draft.snippet.code_blocks;
console.log(
  `in Node ${process.version} (load average ${loadavg()[0].toFixed(1)}), a subtree of ${count} elements ` +
    `(markup ${((code.html_code ?? '').length / 1024).toFixed(0)} KiB, stylesheet ${((code.css_code ?? '').length / 1024).toFixed(0)} KiB, ` +
    `script ${((code.javascript_code ?? '').length / 1024).toFixed(0)} KiB, ${draft.snippet.parameters.length} parameters, ` +
    `${draft.gate.findings.length} gate findings): draft, inference and gate median ${median(capture).toFixed(2)} ms ` +
    `(best ${Math.min(...capture).toFixed(2)}, first ${first.toFixed(2)}); one compile of the same subtree (baseline) ${median(baseline).toFixed(2)} ms`,
);
console.log(`NODE_CAPTURE_MS ${median(capture).toFixed(2)}`);
