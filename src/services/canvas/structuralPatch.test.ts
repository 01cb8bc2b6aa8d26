// Elements put in, moved and removed, and their undo and redo, followed in place: seeded random sequences of store
// actions, each compiled as the canvas compiles its page, planned as the canvas plans it, and the change list
// posted to the real guard and agent running in a document that shows the earlier page. After every step the
// shown page must be the new page element for element (the empty-container marks as a fresh load sets them), and
// every element the list kept must still be the very node it was. A step planned whole loads the new page.
// Then edits that come faster than the canvas compiles: some never compiled, some compiled by a render that was
// given up and never shown; the frame must end where it ends when it follows each edit in turn.
// A failing seed is printed with its steps.

import { afterEach, describe, expect, it } from 'vitest';

import { compilePreviewPage } from '../../compiler/previewPipeline';
import { forgetCompiles } from '../../compiler/recompile';
import { ELEMENT_TYPES, type ElementType } from '../../ir/ids';
import { parameter, seededRandom, snippetRecord } from '../../ir/testSupport';
import type { ElementId, ElementTree } from '../../ir/types';
import { setProjectClock } from '../../store/context';
import type { ProjectStore } from '../../store/createProjectStore';
import { page, siteWith, storeWith, tickingClock } from '../../store/storeTestSupport';
import { withGuard } from './agentHarness';
import { AGENT_SOURCE } from './agentSource';
import { BRIDGE_CHANNEL } from './bridgeMessages';
import { framePlan, headSheet } from './changePlan';

const hero = snippetRecord('hero', {
  name: 'Hero',
  regions: [{ name: 'header', empty: 'collapse' }],
  parameters: [parameter('title', 'Welcome')],
  code_blocks: {
    html_code: '<h1>{{title}}</h1>{{region:header}}',
    css_code: null,
    javascript_code: null,
    php_code: null,
    sql_code: null,
  },
});

/** Types whose markup the frame takes in place (no media, no icon drawing). */
const TYPES = ELEMENT_TYPES.filter((type) =>
  ['section', 'div', 'text', 'link', 'button', 'list', 'divider', 'image', 'footer', 'main', 'nav'].includes(type),
) as ElementType[];

interface Sent {
  kind: string;
  requestId?: number;
  ok?: boolean;
  reason?: string | null;
}

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
  setProjectClock(null);
  forgetCompiles();
});

/** Loads the page whole: a new document with the guard and agent run anew. */
function load(html: string): Sent[] {
  stop?.();
  const sent: Sent[] = [];
  const post = window.postMessage;
  const parse = JSON.parse;
  document.body.innerHTML = html;
  for (const el of document.querySelectorAll('[data-el-id]')) markEmpty(el);
  window.postMessage = ((message: string) => sent.push(parse(message) as Sent)) as typeof window.postMessage;
  const undo = withGuard(() => new Function(AGENT_SOURCE)());
  stop = () => {
    undo();
    window.postMessage = post;
    document.body.innerHTML = '';
  };
  return sent;
}

/** The mark a fresh document's agent sets on an empty container (never on the body's own elements). */
function markEmpty(el: Element, body: Element = document.body): void {
  if (el.parentElement === null || el.parentElement === body) return;
  if (el.children.length === 0 && (el.textContent ?? '').trim() === '') el.setAttribute('data-mx-empty', '');
}

/** The body's markup as a fresh load of the page shows it. */
function freshMarkup(html: string): string {
  const body = document.createElement('div');
  body.innerHTML = html;
  for (const el of body.querySelectorAll('[data-el-id]')) markEmpty(el, body);
  return body.innerHTML;
}

let requestId = 0;

function pick<T>(rng: () => number, items: readonly T[]): T {
  return items[Math.floor(rng() * items.length)];
}

function step(rng: () => number, store: ProjectStore): string {
  const s = store.getState();
  const any = () => pick(rng, s.tree.elements.keys()) as ElementId;
  const roll = rng();
  if (roll < 0.15) {
    s.undo();
    return 'undo';
  }
  if (roll < 0.25) {
    s.redo();
    return 'redo';
  }
  if (roll < 0.5) {
    const parent = any();
    const type = pick(rng, TYPES);
    s.tryInsertElement(parent, type, Math.floor(rng() * 3));
    return `insert ${type} into ${parent}`;
  }
  if (roll < 0.65) {
    const target = any();
    s.removeElement(target);
    return `remove ${target}`;
  }
  if (roll < 0.85) {
    const target = any();
    const parent = any();
    s.moveElement(target, parent, Math.floor(rng() * 3));
    return `move ${target} into ${parent}`;
  }
  if (roll < 0.9) {
    const target = any();
    s.duplicateElement(target);
    return `duplicate ${target}`;
  }
  if (roll < 0.95) {
    const parent = any();
    s.placeSnippet({ snippet: hero, parentId: parent, region: rng() < 0.5 ? 'header' : undefined });
    return `place hero into ${parent}`;
  }
  const target = any();
  s.setProps(target, { content: pick(rng, ['Hello', 'Other']) });
  return `text ${target}`;
}

function exercise(seed: number): { inPlace: number; whole: number } {
  globalThis.localStorage?.clear();
  forgetCompiles();
  tickingClock();
  const store = storeWith({ home: [['section', ['text', 'link', ['div', ['text', 'button']]]], 'text', 'footer'] });
  store.getState().registerSnippet(hero);
  const rng = seededRandom(seed);
  const compiled = () => {
    const state = store.getState();
    return compilePreviewPage({
      tree: state.tree,
      site: siteWith(['home']),
      snippets: { hero },
      activePageId: page('home'),
      widthPx: 1440,
    });
  };
  let shown = compiled();
  let sent = load(shown.result.html);
  const log: string[] = [];
  const counts = { inPlace: 0, whole: 0 };
  for (let i = 0; i < 60; i += 1) {
    log.push(step(rng, store));
    const next = compiled();
    const where = `seed ${seed}, step ${i}; steps: ${log.join(' | ')}`;
    const plan = framePlan({ shown: shown, storageChanged: false }, next);
    shown = next;
    if (plan === null || plan.kind === 'restyle') continue;
    if (plan.kind === 'whole') {
      // The frame always shows the latest compile here, an undo's included: a list always follows it.
      expect(plan.reason, where).not.toContain('another document');
      counts.whole += 1;
      sent = load(next.result.html);
      continue;
    }
    const kept = plan.replaced.flatMap((each) => each.keep ?? []);
    const nodes = kept.map((id) => document.querySelector(`[data-el-id="${id}"]`));
    requestId += 1;
    const request = { channel: BRIDGE_CHANNEL, requestId, token: 't', ...plan, readers: [] };
    window.dispatchEvent(new MessageEvent('message', { data: JSON.stringify(request), source: window }));
    const answer = sent.find((m) => m.kind === 'patched' && m.requestId === requestId);
    expect(answer, where).toMatchObject({ ok: true, reason: null });
    counts.inPlace += 1;
    expect(document.body.innerHTML, where).toBe(freshMarkup(next.result.html));
    kept.forEach((id, at) => expect(document.querySelector(`[data-el-id="${id}"]`), `${where}: ${id}`).toBe(nodes[at]));
  }
  return counts;
}

describe('elements put in, moved and removed are followed in place', () => {
  it.each(Array.from({ length: 12 }, (_, i) => 11 + i * 7919))('seed %i', (seed) => {
    const counts = exercise(seed);
    // Most structural steps are taken in place; those inside a placed record load whole.
    expect(counts.inPlace).toBeGreaterThan(counts.whole);
  });
});

/** A style or text edit most of the time, else a step of the kind above. */
function editStep(rng: () => number, store: ProjectStore): string {
  const s = store.getState();
  const roll = rng();
  if (roll < 0.4) {
    const target = pick(rng, s.tree.elements.keys()) as ElementId;
    const color = pick(rng, ['red', 'blue', 'green']);
    s.setStyle(target, rng() < 0.5 ? { color } : { width: `${Math.floor(rng() * 400)}px` });
    return `style ${target}`;
  }
  const texts = [...s.tree.elements.values()].filter((each) => each.type === 'text');
  if (roll < 0.7 && texts.length > 0) {
    const target = pick(rng, texts).id;
    s.setProps(target, { content: `Text ${Math.floor(rng() * 1000)}` });
    return `text ${target}`;
  }
  return step(rng, store);
}

function compileHome(tree: ElementTree) {
  return compilePreviewPage({
    tree,
    site: siteWith(['home']),
    snippets: { hero },
    activePageId: page('home'),
    widthPx: 1440,
  });
}

/** The trees a seeded sequence of edits passes through, the first before any edit. */
function editedTrees(seed: number): { trees: ElementTree[]; log: string[] } {
  tickingClock();
  const store = storeWith({ home: [['section', ['text', 'link', ['div', ['text', 'button']]]], 'text', 'footer'] });
  store.getState().registerSnippet(hero);
  const rng = seededRandom(seed);
  const trees = [store.getState().tree];
  const log: string[] = [];
  for (let i = 0; i < 40; i += 1) {
    log.push(editStep(rng, store));
    trees.push(store.getState().tree);
  }
  return { trees, log };
}

/**
 * Follows the trees as the canvas does: `shows(i)` says whether the frame takes the compile of tree i, `compiles(i)`
 * whether a skipped one is compiled all the same. Answers the frame's body markup and sheet after each tree it took.
 */
function followed(
  trees: readonly ElementTree[],
  shows: (i: number) => boolean,
  compiles: (i: number) => boolean,
  where: string,
): Map<number, { body: string; sheet: string | null }> {
  globalThis.localStorage?.clear();
  forgetCompiles();
  const compiled = compileHome;
  let shown = compiled(trees[0]);
  let sheet = headSheet(shown.documentHtml);
  let sent = load(shown.result.html);
  const seen = new Map<number, { body: string; sheet: string | null }>();
  for (let i = 1; i < trees.length; i += 1) {
    if (!shows(i)) {
      if (compiles(i)) compiled(trees[i]);
      continue;
    }
    const next = compiled(trees[i]);
    const plan = framePlan({ shown: shown, storageChanged: false }, next);
    shown = next;
    if (plan !== null && plan.kind === 'whole') {
      sent = load(next.result.html);
      sheet = headSheet(next.documentHtml);
    } else if (plan !== null && plan.kind === 'restyle') sheet = plan.css;
    else if (plan !== null) {
      requestId += 1;
      const request = { channel: BRIDGE_CHANNEL, requestId, token: 't', ...plan, readers: [] };
      window.dispatchEvent(new MessageEvent('message', { data: JSON.stringify(request), source: window }));
      const answer = sent.find((m) => m.kind === 'patched' && m.requestId === requestId);
      expect(answer, `${where}, tree ${i}`).toMatchObject({ ok: true, reason: null });
      if (plan.sheet !== null) sheet = plan.sheet.css;
    }
    seen.set(i, { body: document.body.innerHTML, sheet });
  }
  return seen;
}

describe('edits folded into one compile', () => {
  it.each(Array.from({ length: 8 }, (_, i) => 5 + i * 3571))('seed %i ends where each edit in turn ends', (seed) => {
    const { trees, log } = editedTrees(seed);
    const where = `seed ${seed}; steps: ${log.join(' | ')}`;
    const each = followed(
      trees,
      () => true,
      () => false,
      where,
    );
    const rng = seededRandom(seed + 1);
    const pattern = trees.map((_, i) =>
      i === trees.length - 1 ? 'show' : pick(rng, ['show', 'fold', 'skip', 'skip']),
    );
    const folded = followed(
      trees,
      (i) => pattern[i] === 'show',
      (i) => pattern[i] === 'skip',
      `${where}; pattern ${pattern.join(' ')}`,
    );
    for (const [i, took] of folded) {
      expect(took.body, `${where}; tree ${i}`).toBe(freshMarkup(compileHome(trees[i]).result.html));
      expect(took, `${where}; pattern ${pattern.join(' ')}; tree ${i}`).toEqual(each.get(i));
    }
  });
});
