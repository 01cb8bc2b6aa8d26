import { describe, expect, it } from 'vitest';

import type { ElementId } from '../../ir/ids';
import { setStyle } from '../../ir/edit';
import { createElement, createTree, withElements } from '../../ir/insert';
import { moveElement } from '../../ir/move';
import { removeElement } from '../../ir/remove';
import type { DesignToken, ElementTree } from '../../ir/types';
import { walkTree } from '../../ir/walk';
import { renameTokenInPages } from '../../theme/sweeps';
import { snippetRecord } from '../../ir/testSupport';
import { collectRows, tokensReadByStylesheet } from './consistency';

const BRAND: DesignToken = { id: 'brand', cssName: '--mx-brand', name: 'Brand', kind: 'color', value: '#1d4ed8' };

/** Two sections of three texts, each text naming the token and holding a literal equal to its value. */
function site(): { tree: ElementTree; sections: ElementId[]; texts: ElementId[] } {
  let tree = createTree('div');
  const sections: ElementId[] = [];
  const texts: ElementId[] = [];
  for (let s = 0; s < 2; s++) {
    const section = createElement(tree, tree.root, 'section');
    tree = section.tree;
    sections.push(section.id);
    for (let t = 0; t < 3; t++) {
      const text = createElement(tree, section.id, 'text');
      tree = setStyle(text.tree, text.id, { color: 'var(--mx-brand)', 'border-color': '#1d4ed8' });
      texts.push(text.id);
    }
  }
  return { tree, sections, texts };
}

/** The ids the report lists, in its order, beside the ids a walk of the tree meets that carry a row. */
function listed(tree: ElementTree, tokens: DesignToken[] = [BRAND]) {
  const rows = collectRows({ home: tree }, tokens);
  const carrying = new Set(rows.candidates.map((row) => row.elementId));
  return {
    candidates: rows.candidates.map((row) => row.elementId),
    references: rows.usage[0].references.map((place) => place.elementId),
    walked: walkTree(tree)
      .map((element) => element.id)
      .filter((id) => carrying.has(id)),
  };
}

describe('collectRows over successive versions of a page', () => {
  // Each step starts from the tree the report last saw for the page, so a version of the same shape and one
  // whose shape changed both follow one the report has already walked.
  const steps: Array<[string, (tree: ElementTree, ids: ReturnType<typeof site>) => ElementTree]> = [
    ['a restyle keeps the shape', (tree, { texts }) => setStyle(tree, texts[4], { padding: '2px' })],
    ['a move into the other section', (tree, { texts, sections }) => moveElement(tree, texts[0], sections[1], 1)],
    ['a move within its section', (tree, { texts, sections }) => moveElement(tree, texts[5], sections[1], 0)],
    [
      'one element removed and another added, the count unchanged',
      (tree, { texts, sections }) => {
        const added = createElement(removeElement(tree, texts[1]), sections[0], 'text', 0);
        return setStyle(added.tree, added.id, { 'border-color': '#1d4ed8' });
      },
    ],
    [
      'a parent link changed without its lists',
      (tree, { texts, sections }) => {
        const element = tree.elements.get(texts[2]);
        if (element === undefined) throw new Error('no text');
        return withElements(tree, [{ ...element, parent: sections[1] }]);
      },
    ],
  ];

  it.each(steps)('%s: rows in document order', (_name, change) => {
    const ids = site();
    expect(listed(ids.tree).candidates).toEqual(ids.texts);
    const next = change(ids.tree, ids);
    const seen = listed(next);
    expect(seen.candidates).toEqual(seen.walked);
    // The same version read again, and then a rename of the token over it, list the same order.
    expect(listed(next)).toEqual(seen);
    const renamed = renameTokenInPages({ home: next }, 'brand', 'accent').nextPages.home;
    const after = listed(renamed, [{ ...BRAND, id: 'accent', cssName: '--mx-accent' }]);
    expect(after.candidates).toEqual(seen.candidates);
    expect(after.references).toEqual(seen.references);
  });
});

describe('the tokens a snippet stylesheet reads', () => {
  it.each([
    ['a reference with a fallback', '.a { color: var(--mx-brand-primary, #0f766e); }', ['brand-primary']],
    ['spaces inside the reference', '.a { gap: var( --mx-space-md ); }', ['space-md']],
    ['a published property is no token', '.a { color: var(--mx-inh-color, red); }', []],
    ['a declaration of the property is no read', '.a { --mx-brand: red; color: red; }', []],
    ['no stylesheet', null, []],
  ])('%s', (_label, css, ids) => {
    const record = snippetRecord('x', {
      code_blocks: { html_code: '<p></p>', css_code: css, javascript_code: null, php_code: null, sql_code: null },
    });
    expect([...tokensReadByStylesheet(record)]).toEqual(ids);
  });
});
