// Recompiling from a kept compile answers exactly what a compile from scratch answers. Seeded random
// sequences of store actions (style and state-style edits most of all, then structure, props, published
// properties, font families, undo and redo, page switches, token renames, changes and removals), each
// state compiled twice: through the kept compiles, and from its saved record, which never reads or keeps
// one. A failing seed is printed with its step; add it to NAMED_SEEDS to keep it.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { setStateStyle, setStyle } from '../ir/edit';
import { ELEMENT_TYPES, type ElementType } from '../ir/ids';
import { withElements } from '../ir/insert';
import { moveElement } from '../ir/move';
import { placeSnippetIn } from '../ir/place';
import { removeElement } from '../ir/remove';
import { buildTree, parameter, seededRandom, snippetRecord } from '../ir/testSupport';
import { writeTree } from '../ir/treeDoor';
import type { Element, ElementId, ElementTree } from '../ir/types';
import { setProjectClock } from '../store/context';
import type { ProjectStore } from '../store/createProjectStore';
import { page, siteWith, storeWith, tickingClock } from '../store/storeTestSupport';
import type { ProjectStoreState } from '../store/types';
import { compile, compileChanges } from './compile';
import { forgetCompiles, recompile } from './recompile';
import type { CompileOptions, CompileResult } from './types';

const PAGES = ['home', 'about'];
const STEPS = 60;
const NAMED_SEEDS: number[] = [];
const RANDOM_SEEDS = Array.from({ length: 24 }, (_, i) => 7 + i * 104729);

const hero = snippetRecord('hero', {
  name: 'Hero',
  regions: [{ name: 'header', empty: 'collapse' }],
  parameters: [parameter('title', 'Welcome')],
  code_blocks: {
    html_code: '<h1>{{title}}</h1>{{region:header}}',
    css_code: '.x { color: {{title}}; }',
    javascript_code: null,
    php_code: null,
    sql_code: null,
  },
});

interface Run {
  rng: () => number;
  store: ProjectStore;
}

const pick = <T>(run: Run, items: readonly T[]): T => items[Math.floor(run.rng() * items.length)];
const s = (run: Run) => run.store.getState();
const anyElement = (run: Run) => pick(run, s(run).tree.elements.keys()) as ElementId;

const STYLE_WRITES: ReadonlyArray<Record<string, string | null>> = [
  { width: '10px' },
  { color: '#fff' },
  { color: null },
  { padding: '4px', margin: '2px' },
  { padding: null },
  { color: 'var(--mx-brand)' },
  { 'background-color': 'var(--mx-accent)' },
  { 'background-image': 'url(assets/images/a.png)' },
  { '--mx-brand': 'red' },
  { '--ui-x': '1px' },
  { 'font-family': '"Lora", serif' },
  { 'font-family': 'var(--mx-body)' },
  { 'font-family': null },
  { height: '3rem', color: 'var(--mx-gone)' },
];

/** Mostly the edits a recompile patches, and enough of every other kind to leave the patched path often. */
const EDITS: ReadonlyArray<[number, (run: Run) => string]> = [
  [
    30,
    (run) => {
      const target = anyElement(run);
      s(run).setStyle(target, pick(run, STYLE_WRITES));
      return `style ${target}`;
    },
  ],
  [
    10,
    (run) => {
      const target = anyElement(run);
      s(run).setStateStyle(target, pick(run, ['hover', 'focus-visible'] as const), pick(run, STYLE_WRITES));
      return `state style ${target}`;
    },
  ],
  [
    4,
    (run) => {
      const target = anyElement(run);
      s(run).setPublishedProperty(target, pick(run, ['padding', 'background-color']), run.rng() < 0.6);
      return `publish ${target}`;
    },
  ],
  [
    6,
    (run) => {
      const parent = anyElement(run);
      const type = pick(run, ELEMENT_TYPES) as ElementType;
      s(run).tryInsertElement(parent, type, Math.floor(run.rng() * 3));
      return `insert ${type} into ${parent}`;
    },
  ],
  [
    3,
    (run) => {
      const parent = anyElement(run);
      s(run).placeSnippet({ snippet: hero, parentId: parent, region: run.rng() < 0.3 ? 'header' : undefined });
      return `place hero into ${parent}`;
    },
  ],
  [
    3,
    (run) => {
      const target = anyElement(run);
      s(run).removeElement(target);
      return `remove ${target}`;
    },
  ],
  [
    4,
    (run) => {
      const target = anyElement(run);
      const parent = anyElement(run);
      s(run).moveElement(target, parent, Math.floor(run.rng() * 3));
      return `move ${target} into ${parent}`;
    },
  ],
  [
    2,
    (run) => {
      const target = anyElement(run);
      s(run).duplicateElement(target);
      return `duplicate ${target}`;
    },
  ],
  [
    4,
    (run) => {
      const target = anyElement(run);
      s(run).setProps(
        target,
        pick(run, [
          { content: 'Hello' },
          { label: 'Go', buttonType: 'submit' },
          { src: '', alt: 'x' },
          { name: 'star' },
        ]),
      );
      return `props ${target}`;
    },
  ],
  [
    2,
    (run) => {
      const target = anyElement(run);
      s(run).setParam(target, 'title', pick(run, ['Welcome', 'Hi']));
      return `param ${target}`;
    },
  ],
  [
    2,
    (run) => {
      const target = anyElement(run);
      s(run).convertKind(target, run.rng() < 0.5 ? 'anchored' : 'flow');
      return `kind ${target}`;
    },
  ],
  [
    2,
    (run) => {
      const target = anyElement(run);
      s(run).renameElement(target, pick(run, ['A', 'B']));
      return `rename ${target}`;
    },
  ],
  [
    2,
    (run) => {
      const from = pick(run, [...s(run).site.tokens.map((token) => token.id), 'gone']);
      const to = pick(run, ['brand', 'accent', 'ink', 'body']);
      s(run).renameToken(from, to);
      return `rename token ${from} to ${to}`;
    },
  ],
  [
    2,
    (run) => {
      const id = pick(run, [...s(run).site.tokens.map((token) => token.id), 'gone']);
      s(run).updateToken(id, { value: pick(run, ['#123456', '#abcdef', 'Lora, serif']) });
      return `change token ${id}`;
    },
  ],
  [
    1,
    (run) => {
      const id = pick(run, [...s(run).site.tokens.map((token) => token.id), 'gone']);
      s(run).removeToken(id, { inline: run.rng() < 0.7 });
      return `remove token ${id}`;
    },
  ],
  [
    1,
    (run) => {
      s(run).setMobileEnabled(run.rng() < 0.5);
      return 'mobile flag';
    },
  ],
];
const TOTAL_WEIGHT = EDITS.reduce((sum, [weight]) => sum + weight, 0);

function step(run: Run): string {
  const roll = run.rng();
  if (roll < 0.12) {
    s(run).undo();
    return 'undo';
  }
  if (roll < 0.18) {
    s(run).redo();
    return 'redo';
  }
  if (roll < 0.24) {
    const target = pick(
      run,
      PAGES.filter((id) => id !== s(run).activePageId),
    );
    s(run).switchPage(page(target));
    return `switch to ${target}`;
  }
  let at = run.rng() * TOTAL_WEIGHT;
  for (const [weight, edit] of EDITS) {
    at -= weight;
    if (at < 0) return edit(run);
  }
  return EDITS[0][1](run);
}

/** What the canvas compiles the active page with: built afresh from the state, as a render would. */
function optionsOf(state: ProjectStoreState, mobile: boolean): CompileOptions {
  return {
    snippets: { hero },
    theme: { tokens: state.site.tokens, themes: state.site.themes, defaultThemeId: state.site.defaultThemeId },
    pages: state.site.pages.map((meta) => ({
      id: meta.id,
      fileName: meta.fileName,
      name: meta.name,
      route: meta.route,
    })),
    currentPageId: state.activePageId,
    viewportWidthPx: mobile ? 390 : 1440,
    mobileCompile: mobile,
    mobileOverride: mobile,
    siteAssets: {
      knownFontFamilies: ['Inter'],
      fontFaces: [{ family: 'Lora', file: 'Lora.woff2', weight: '400', style: 'normal', src: "url('Lora.woff2')" }],
    },
  };
}

const bytes = (result: CompileResult) => JSON.stringify({ ...result, durationMs: 0 });

/** The earlier answers by label: a change list is checked against the answer it follows. */
const earlier = new Map<string, CompileResult>();

/** The markup parsed as a page shows it: a copy of it the change list is applied to. */
function parsed(html: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  return holder;
}

/**
 * A change list applied to a parsed copy of the answer it follows gives the new answer's markup: each replaced
 * element put in by its markup, the elements it keeps moved into it as the very nodes they were, every other
 * element as it was; and the sheet changed only where rules are listed.
 */
function expectChangeListHolds(result: CompileResult, label: string): void {
  const was = earlier.get(label);
  earlier.set(label, result);
  const changes = compileChanges(result);
  // A change list follows the kept compile it came from, which need not be the label's last answer.
  if (changes === null || was === undefined || changes.from.html !== was.html || changes.from.css !== was.css) return;
  if (changes.rules.length === 0) expect(result.css, label).toBe(was.css);
  const page = parsed(was.html);
  const one = (within: ParentNode, id: string) => {
    const found = within.querySelectorAll(`[data-el-id="${id}"]`);
    expect(found.length, `${label}: ${id} is one element`).toBe(1);
    return found[0];
  };
  // Every element found first, as the frame does: a kept node may sit in another element replaced before it. A
  // kept element stands in the new markup as an empty one of its tag.
  const steps = changes.replaced.map(({ id, html, keep }) => ({
    el: one(page, id),
    made: parsed(html).firstElementChild as HTMLElement,
    kept: (keep ?? []).map((each) => ({ id: each, node: one(page, each) })),
  }));
  for (const { el, made, kept } of steps) {
    for (const { id, node } of kept) {
      const hole = one(made, id);
      expect(hole.childNodes.length, `${label}: ${id} left out of the new markup`).toBe(0);
      hole.replaceWith(node);
    }
    el.replaceWith(made);
    for (const { id, node } of kept) expect(one(page, id), `${label}: ${id} kept`).toBe(node);
  }
  expect(page.innerHTML, label).toBe(parsed(result.html).innerHTML);
}

function expectSameAsFromScratch(tree: ElementTree, options: CompileOptions, label: string): void {
  const again = compile(tree, options);
  // A saved record is compiled from scratch and never kept.
  const fresh = compile(JSON.parse(JSON.stringify(writeTree(tree))), options);
  expect(bytes(again), label).toBe(bytes(fresh));
  expectChangeListHolds(again, label);
}

function exercise(seed: number): void {
  localStorage.clear();
  forgetCompiles();
  earlier.clear();
  const store = storeWith({ home: ['text'], about: [] });
  const loaded: Record<string, ElementTree> = {
    home: buildTree([
      'text',
      ['section', ['button', 'image', 'text', ['div', ['text', 'icon']]]],
      'divider',
      ['form', ['button']],
    ]),
    about: buildTree([['main', ['text', 'list', ['section', ['text', 'text']]]], 'footer']),
  };
  store.getState().loadSite(siteWith(PAGES), loaded);
  store.getState().registerSnippet(hero);
  store.getState().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#fff' });
  store.getState().addToken({ id: 'accent', name: 'Accent', kind: 'color', value: '#0a0' });
  store.getState().addToken({ id: 'body', name: 'Body', kind: 'font-family', value: '"Inter", sans-serif' });
  const run: Run = { rng: seededRandom(seed), store };
  const log: string[] = [];
  for (let i = 0; i < STEPS; i += 1) {
    log.push(step(run));
    const state = s(run);
    try {
      expectSameAsFromScratch(state.tree, optionsOf(state, false), 'desktop');
      if (run.rng() < 0.3) expectSameAsFromScratch(state.tree, optionsOf(state, true), 'mobile');
    } catch (error) {
      throw new Error(`seed ${seed}, step ${i}; steps: ${log.join(' | ')}\n${String(error)}`);
    }
  }
}

beforeEach(() => tickingClock());
afterEach(() => {
  setProjectClock(null);
  forgetCompiles();
});

describe('recompiles from a kept compile', () => {
  it.each(NAMED_SEEDS)('named seed %i', (seed) => exercise(seed));
  it.each(RANDOM_SEEDS)('seed %i', (seed) => exercise(seed));
});

describe('which edits a kept compile answers', () => {
  const OPTIONS: CompileOptions = {
    theme: { tokens: [{ id: 'brand', cssName: '--mx-brand', name: 'Brand', kind: 'color', value: '#fff' }] },
    siteAssets: { knownFontFamilies: ['Inter'] },
  };
  const base = () => {
    let tree = buildTree(['text', ['section', ['text', 'image']], 'text']);
    tree = setStyle(tree, 'D-1-SEC-1', { padding: '4px' });
    return withElements(tree, [{ ...tree.elements.get('D-1-SEC-1')!, scope: ['padding'] } as Element]);
  };
  const edits: Array<[string, (tree: ElementTree) => ElementTree, boolean]> = [
    ['a colour', (tree) => setStyle(tree, 'D-1-T-1', { color: 'var(--mx-brand)' }), true],
    ['a hover colour', (tree) => setStateStyle(tree, 'D-1-T-1', 'hover', { color: 'red' }), true],
    [
      'two elements at once',
      (tree) => setStyle(setStyle(tree, 'D-1-T-1', { color: 'red' }), 'D-1-SEC-1-T-1', { margin: '1px' }),
      true,
    ],
    [
      'the publisher’s value of its published property',
      (tree) => setStyle(tree, 'D-1-SEC-1', { padding: '8px' }),
      true,
    ],
    [
      'whether the publisher declares its published property',
      (tree) => setStyle(tree, 'D-1-SEC-1', { padding: null }),
      false,
    ],
    ['a font family', (tree) => setStyle(tree, 'D-1-T-1', { 'font-family': 'Lora' }), false],
    ['a hover font family', (tree) => setStateStyle(tree, 'D-1-T-1', 'hover', { 'font-family': 'Lora' }), false],
    [
      'a text',
      (tree) => withElements(tree, [{ ...tree.elements.get('D-1-T-1')!, props: { content: 'New' } } as Element]),
      true,
    ],
    [
      'a text and a colour deep in the page',
      (tree) =>
        setStyle(
          withElements(tree, [{ ...tree.elements.get('D-1-SEC-1-T-1')!, props: { content: 'a\nb <c>' } } as Element]),
          'D-1-T-1',
          { color: 'red' },
        ),
      true,
    ],
    [
      'an image source',
      (tree) =>
        withElements(tree, [
          { ...tree.elements.get('D-1-SEC-1-IMG-1')!, props: { src: 'assets/images/a.png', alt: 'found' } } as Element,
        ]),
      true,
    ],
    ['a name', (tree) => withElements(tree, [{ ...tree.elements.get('D-1-T-1')!, name: 'Renamed' } as Element]), false],
    ['a mobile flag', (tree) => ({ ...tree, mobileEnabled: false }), false],
  ];
  it.each(edits)('after %s', (_label, edit, patched) => {
    forgetCompiles();
    const before = base();
    compile(before, OPTIONS);
    const after = edit(before);
    const again = recompile(after, { ...OPTIONS });
    expect(again !== null).toBe(patched);
    expectSameAsFromScratch(after, OPTIONS, 'after the edit');
    // And back again, as an undo does.
    expectSameAsFromScratch(before, OPTIONS, 'after undoing it');
  });

  const structuralEdits: Array<[string, (tree: ElementTree) => ElementTree, string[], string[]]> = [
    // label, edit, the elements made anew, the elements kept whose place changed
    [
      'an element moved into a section',
      (tree) => moveElement(tree, 'D-1-T-1', 'D-1-SEC-1', 1),
      ['D-1'],
      // The text moved a level deeper is written anew (its indent changed), the image after it kept.
      ['D-1-SEC-1-IMG-1'],
    ],
    [
      'an element moved within its parent',
      (tree) => moveElement(tree, 'D-1-T-2', 'D-1', 0),
      ['D-1'],
      ['D-1-T-2', 'D-1-T-1'],
    ],
    ['an element removed', (tree) => removeElement(tree, 'D-1-SEC-1-T-1'), ['D-1-SEC-1'], ['D-1-SEC-1-IMG-1']],
    ['a section removed', (tree) => removeElement(tree, 'D-1-SEC-1'), ['D-1'], ['D-1-T-2']],
  ];
  it.each(structuralEdits)(
    'lists %s and its undo as elements made anew around kept ones',
    (_label, edit, made, moved) => {
      forgetCompiles();
      const before = base();
      const first = compile(before, OPTIONS);
      const after = edit(before);
      const again = compile(after, OPTIONS);
      const changes = compileChanges(again);
      expect(changes?.from.html).toBe(first.html);
      expect(changes?.replaced.map((each) => each.id)).toEqual(made);
      expect(changes?.replaced.flatMap((each) => each.moved ?? [])).toEqual(moved);
      expectSameAsFromScratch(after, OPTIONS, 'after the edit');
      expectSameAsFromScratch(before, OPTIONS, 'after undoing it');
      expect(compileChanges(compile(before, OPTIONS))).not.toBeNull();
    },
  );

  it('lists no structural change inside a placed record: the page is loaded whole', () => {
    forgetCompiles();
    const placed = placeSnippetIn(base(), { snippet: hero, parentId: 'D-1' as ElementId });
    const record = placed.id as ElementId;
    const tree = moveElement(moveElement(placed.tree, 'D-1-T-1', record, 0), 'D-1-T-2', record, 1);
    const registry = { hero };
    compile(tree, { ...OPTIONS, snippets: registry });
    const moved = moveElement(tree, 'D-1-T-2', record, 0);
    expect(compileChanges(compile(moved, { ...OPTIONS, snippets: registry }))).toBeNull();
  });

  it('answers an unchanged tree from its kept compile, never the lists it keeps', () => {
    forgetCompiles();
    const tree = base();
    const first = compile(tree, OPTIONS);
    first.warnings.push({ code: 'root-missing', elementId: null, message: 'changed by a caller' });
    first.usedAssets.fonts.push('Changed');
    expect(recompile(tree, { ...OPTIONS })).not.toBeNull();
    expect(bytes(compile(tree, OPTIONS))).toBe(bytes(compile(writeTree(tree), OPTIONS)));
  });

  it('never answers from a compile made with other options', () => {
    forgetCompiles();
    const tree = base();
    compile(tree, OPTIONS);
    const renamed: CompileOptions = {
      ...OPTIONS,
      theme: { tokens: [{ id: 'ink', cssName: '--mx-ink', name: 'Ink', kind: 'color', value: '#000' }] },
    };
    expect(recompile(setStyle(tree, 'D-1-T-1', { color: 'red' }), renamed)).toBeNull();
    expect(recompile(tree, { ...OPTIONS, currentPageId: 'other' })).toBeNull();
  });
});
