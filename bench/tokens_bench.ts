// The token sweep at site scale: a token used by 2,000 elements across 10 pages is renamed, median of 40 runs,
// beside the consistency report's data walk over the same site. Untouched pages and elements must keep their
// identity (checked on every run). Run by bench/tokens; --smoke measures two runs after one warm-up.
import { collectRows } from '../src/services/theme/consistency';
import type { ElementId } from '../src/ir/ids';
import { createElement, createTree } from '../src/ir/insert';
import { setStyle } from '../src/ir/edit';
import type { DesignToken, ElementTree } from '../src/ir/types';
import { renameTokenInPages } from '../src/theme/sweeps';

const GOAL_SWEEP_MS = 20;
const PAGES = 10;
const USERS_PER_PAGE = 200;
const SMOKE = process.argv.includes('--smoke');
const RUNS = SMOKE ? 2 : 40;
const WARM_UP = SMOKE ? 1 : 5;

/** A page of `users` texts that reference the token and as many that do not, in sections of ten. */
function page(users: number, plain: number): ElementTree {
  let tree = createTree('div');
  let section = tree.root;
  const ids: { id: ElementId; uses: boolean }[] = [];
  for (let i = 0; i < users + plain; i++) {
    if (i % 10 === 0) {
      const s = createElement(tree, tree.root, 'section');
      tree = s.tree;
      section = s.id;
    }
    const t = createElement(tree, section, 'text');
    tree = t.tree;
    ids.push({ id: t.id, uses: i % 2 === 0 && ids.filter((x) => x.uses).length < users });
  }
  for (const { id, uses } of ids)
    tree = setStyle(tree, id, uses ? { color: 'var(--mx-brand)', padding: '4px' } : { padding: '4px' });
  return tree;
}

function median(values: number[]): number {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

const pages: Record<string, ElementTree> = {};
for (let p = 0; p < PAGES; p++) pages[`page-${p}`] = page(USERS_PER_PAGE, USERS_PER_PAGE);
pages['untouched'] = page(0, 400);
const tokens: DesignToken[] = [{ id: 'brand', cssName: '--mx-brand', name: 'Brand', kind: 'color', value: '#1d4ed8' }];

const sweep: number[] = [];
const report: number[] = [];
for (let run = 0; run < RUNS + WARM_UP; run++) {
  const [from, to] = run % 2 === 0 ? ['brand', 'accent'] : ['accent', 'brand'];
  const source = run % 2 === 0 ? pages : renameTokenInPages(pages, 'brand', 'accent').nextPages;
  let t = performance.now();
  const outcome = renameTokenInPages(source, from, to);
  const ms = performance.now() - t;
  if (outcome.replacements !== PAGES * USERS_PER_PAGE || outcome.elements !== PAGES * USERS_PER_PAGE) {
    throw new Error(`the rename rewrote ${outcome.replacements} values on ${outcome.elements} elements`);
  }
  // Identity: the untouched page, and every element that does not use the token, are the very same objects.
  if (outcome.nextPages['untouched'] !== source['untouched']) throw new Error('the untouched page was copied');
  for (const id of Object.keys(source)) {
    source[id].elements.forEach((element, elementId) => {
      const uses = element.style?.color !== undefined;
      if (!uses && outcome.nextPages[id].elements.get(elementId) !== element)
        throw new Error(`${elementId} on ${id} was copied`);
    });
  }
  t = performance.now();
  const rows = collectRows(outcome.nextPages, [{ ...tokens[0], id: to, cssName: `--mx-${to}` }]);
  const reportMs = performance.now() - t;
  if (rows.usage[0].references.length !== PAGES * USERS_PER_PAGE) throw new Error('the report missed references');
  if (run >= WARM_UP) {
    sweep.push(ms);
    report.push(reportMs);
  }
}

const sweepMs = median(sweep);
console.log(`report data walk (Node, same site): median ${median(report).toFixed(2)} ms`);
console.log(`untouched pages and elements kept their identity in every run`);
console.log(`tokens.sweep: ${sweepMs.toFixed(2)} ms (goal <= ${GOAL_SWEEP_MS} ms)`);
