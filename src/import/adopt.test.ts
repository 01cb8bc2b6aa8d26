import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';

import { createTree } from '../ir/insert';
import { buildTree, readSound } from '../ir/testSupport';
import { writeTree } from '../ir/treeDoor';
import { treeShapeIssue } from '../ir/treeShape';
import type { Binding, BindingId, ElementId, ElementTree, SnippetId } from '../ir/types';
import { walkTree } from '../ir/walk';
import { ADOPT_MARKUP_DEPTH, ADOPT_MARKUP_LIMIT, adoptFromBody, diffAdoption, NOTHING_TO_ADOPT } from './adopt';

interface Sample {
  name: string;
  markup: string;
  elements: Array<[string, string, string, Record<string, unknown>, Record<string, string>]>;
  notAdopted: Array<[string, string, string]>;
}

const SAMPLES = (
  JSON.parse(readFileSync(resolve(process.cwd(), 'testdata/shared/adoption-samples.json'), 'utf8')) as {
    cases: Sample[];
  }
).cases;

const adoptedRows = (tree: ElementTree) =>
  walkTree(tree)
    .slice(1)
    .map((element) => [element.id, element.type, element.name, element.props, element.style ?? {}]);

describe('adoptFromBody over the shared samples', () => {
  it.each(SAMPLES.map((sample) => [sample.name, sample] as const))('%s', (_name, sample) => {
    const base = createTree();
    const draft = adoptFromBody(sample.markup, base);
    expect(draft.tree).not.toBeNull();
    const tree = draft.tree as ElementTree;
    expect(adoptedRows(tree)).toEqual(sample.elements);
    expect(draft.notAdopted.map((item) => [item.tag, item.excerpt, item.reason])).toEqual(sample.notAdopted);
    // Every adopted element is a bare flow element, and the tree is one the loader reads back unchanged.
    for (const element of walkTree(tree).slice(1)) {
      expect(element).toMatchObject({ kind: 'flow', params: {}, bindings: [], requires: [] });
    }
    expect(treeShapeIssue(writeTree(tree))).toBeNull();
    expect(writeTree(readSound(JSON.parse(JSON.stringify(writeTree(tree)))))).toEqual(writeTree(tree));
    // Nothing the paste carried ran in this page.
    expect((globalThis as Record<string, unknown>).__adopted).toBeUndefined();
    // The changes are the adopted elements and the root.
    expect(draft.changes.filter((change) => change.kind === 'added').map((change) => change.elementId)).toEqual(
      sample.elements.map((row) => row[0]),
    );
  });
});

function binding(owner: string, event: 'click' | 'submit', ordinal: number, targets: string[]): Binding {
  return {
    id: `bind-${event}-${owner}-${ordinal}` as BindingId,
    trigger: { element: owner as ElementId, event },
    action: 'toggle-visibility' as SnippetId,
    targets: targets as ElementId[],
    params: {},
    isManual: false,
  };
}

/** A page with a root binding on D-1-D-1 and a button binding on D-1-D-2-B-1, a retired id and mobile off. */
function boundPage(): ElementTree {
  const tree = buildTree([
    ['div', ['text']],
    ['div', ['button']],
  ]);
  const root = tree.elements.get(tree.root)!;
  const button = tree.elements.get('D-1-D-2-B-1')!;
  let elements = tree.elements.set(tree.root, {
    ...root,
    bindings: [binding('D-1', 'click', 1, ['D-1-D-1']), binding('D-1', 'submit', 1, [])],
  });
  elements = elements.set(button.id, { ...button, bindings: [binding('D-1-D-2-B-1', 'click', 1, ['D-1-D-1-T-1'])] });
  return {
    ...tree,
    elements,
    retired: ['D-1-D-9' as ElementId],
    retiredBindings: ['bind-click-D-1-9' as BindingId],
    mobileEnabled: false,
  };
}

describe('adopting over a page that holds elements and bindings', () => {
  it('carries the page members, lists and strips the bindings it takes, and retires them with the removed ids', () => {
    const before = boundPage();
    const draft = adoptFromBody('<div><p>kept</p></div>', before);
    const tree = draft.tree as ElementTree;
    expect(tree.mobileEnabled).toBe(false);
    expect(tree.retired).toEqual(['D-1-D-9', 'D-1-D-2', 'D-1-D-2-B-1']);
    expect(tree.retiredBindings).toEqual(['bind-click-D-1-9', 'bind-click-D-1-D-2-B-1-1']);
    expect(draft.removedBindings.map((removal) => removal.reason)).toEqual([
      'bind-click-D-1-D-2-B-1-1 was declared on D-1-D-2-B-1, which the adoption replaced.',
    ]);
    // The root binding named D-1-D-1, which the adoption holds again under the same id: it stays.
    expect(tree.elements.get('D-1')!.bindings.map((b) => b.id)).toEqual(['bind-click-D-1-1', 'bind-submit-D-1-1']);
    expect(treeShapeIssue(writeTree(tree))).toBeNull();
  });

  it('strips a root binding whose target the adoption replaced, in hand-written form, and retires its id', () => {
    const before = boundPage();
    const draft = adoptFromBody('<section>new</section>', before);
    const tree = draft.tree as ElementTree;
    const reasons = draft.removedBindings.map((removal) => removal.reason);
    expect(reasons).toEqual([
      'bind-click-D-1-1 referenced D-1-D-1, which the adoption replaced.',
      'bind-click-D-1-D-2-B-1-1 was declared on D-1-D-2-B-1, which the adoption replaced.',
    ]);
    expect(draft.removedBindings[0].lostReferences).toEqual(['D-1-D-1']);
    expect(draft.removedBindings[0].manual.isManual).toBe(true);
    expect(tree.elements.get('D-1')!.bindings.map((b) => b.id)).toEqual(['bind-submit-D-1-1']);
    expect(tree.retiredBindings).toEqual(['bind-click-D-1-9', 'bind-click-D-1-1', 'bind-click-D-1-D-2-B-1-1']);
    expect(tree.retired).toEqual(['D-1-D-9', 'D-1-D-1', 'D-1-D-1-T-1', 'D-1-D-2', 'D-1-D-2-B-1']);
    // A later adoption never mints a retired id again.
    const again = adoptFromBody('<div>a</div><div>b</div><div>c</div>', tree).tree as ElementTree;
    expect(
      walkTree(again)
        .slice(1)
        .filter((e) => e.type === 'div')
        .map((e) => e.id),
    ).toEqual(['D-1-D-3', 'D-1-D-4', 'D-1-D-5']);
  });

  it('yields the same ids on re-adoption and reports nothing unchanged as changed', () => {
    const markup = '<section><p>One</p><button>Go</button></section>';
    const first = adoptFromBody(markup, createTree()).tree as ElementTree;
    const second = adoptFromBody(markup, first);
    expect(adoptedRows(second.tree as ElementTree)).toEqual(adoptedRows(first));
    expect(second.changes).toEqual([]);
    const edited = adoptFromBody('<section><p>Two</p><button>Go</button></section>', first);
    expect(edited.changes).toEqual([
      {
        kind: 'changed',
        elementId: 'D-1-SEC-1',
        description: 'TwoGo changed structure, styling, parameters or content.',
      },
      {
        kind: 'changed',
        elementId: 'D-1-SEC-1-T-1',
        description: 'Two changed structure, styling, parameters or content.',
      },
    ]);
  });

  it('lists additions, then removals, then changes', () => {
    const before = buildTree(['div', 'text']);
    const after = adoptFromBody('<div></div><section>s</section>', before).tree as ElementTree;
    expect(diffAdoption(before, after).map((change) => `${change.kind} ${change.elementId}`)).toEqual([
      'added D-1-SEC-1',
      'added D-1-SEC-1-T-1',
      'removed D-1-T-1',
      'changed D-1',
      'changed D-1-D-1',
    ]);
  });
});

describe('bad input', () => {
  it('answers no tree for blank markup', () => {
    expect(adoptFromBody('  \n ', createTree())).toEqual({
      tree: null,
      changes: [],
      notAdopted: [{ tag: 'text', excerpt: '', reason: NOTHING_TO_ADOPT }],
      removedBindings: [],
    });
  });

  it('refuses a paste of 20 MB with a sentence before parsing it', () => {
    const huge = `<div>${'x'.repeat(20_000_000)}</div>`;
    const started = performance.now();
    const draft = adoptFromBody(huge, createTree());
    expect(performance.now() - started).toBeLessThan(1000);
    expect(draft.tree).toBeNull();
    expect(draft.notAdopted[0].reason).toBe(
      `The markup is 20.0 million characters long, more than the ${ADOPT_MARKUP_LIMIT / 1_000_000} million one adoption reads, so nothing was adopted. Paste a smaller part of the page.`,
    );
  });

  it('bounds markup nested 10,000 levels deep: the page nests at most 8 levels and the rest is listed', () => {
    const deep = `${'<div>'.repeat(10_000)}deep${'</div>'.repeat(10_000)}`;
    const draft = adoptFromBody(deep, createTree());
    const tree = draft.tree as ElementTree;
    const depths = walkTree(tree).map((element) => element.id.split('-').length / 2 - 1);
    expect(Math.max(...depths)).toBe(8);
    expect(draft.notAdopted).toHaveLength(1);
    expect(draft.notAdopted[0].reason).toMatch(/^A page nests elements at most 8 levels deep; this div sits deeper/);
    const spans = `${'<span>'.repeat(10_000)}deep${'</span>'.repeat(10_000)}`;
    const unwrapped = adoptFromBody(spans, createTree());
    expect(unwrapped.notAdopted.some((item) => item.reason.includes(`deeper than ${ADOPT_MARKUP_DEPTH} levels`))).toBe(
      true,
    );
  });

  it('runs nothing the paste carries and keeps handlers and script addresses out of the tree', () => {
    const markup =
      '<img src="x" onerror="globalThis.__adopted=1"><script>globalThis.__adopted=2</script>' +
      '<div style="background-image: url(javascript:alert(1)); color: blue" onmouseover="globalThis.__adopted=3">a</div>' +
      '<svg onload="globalThis.__adopted=4"></svg><iframe srcdoc="<script>parent.__adopted=5</script>"></iframe>';
    const draft = adoptFromBody(markup, createTree());
    const text = JSON.stringify(writeTree(draft.tree as ElementTree));
    expect(text).not.toMatch(/onerror|onmouseover|onload|javascript:|__adopted/);
    expect((draft.tree as ElementTree).elements.get('D-1-D-1')!.style).toEqual({ color: 'blue' });
    expect(draft.notAdopted.map((item) => item.tag)).toEqual(['script', 'svg', 'iframe']);
    expect((globalThis as Record<string, unknown>).__adopted).toBeUndefined();
  });
});
