// An adoption, a brand's tokens applied from the import dialog and a paste imported into a new page, one after
// the other (the page made for the paste is site data, in no step), each followed by undo and redo: each is exactly one step, undoing it gives back the state just
// before it and nothing earlier, and redoing it gives back the state just after.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { adoptFromBody } from '../import/adopt';
import { applyRows, type DraftRow } from '../import/mapping';
import { writeTree } from '../ir/treeDoor';
import type { ElementTree } from '../ir/types';
import { commitBindingTree } from './commitBindingTree';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import { storeWith, tickingClock } from './storeTestSupport';

/** What the user sees change: the page shown, its tree, the tokens and themes, and the pages listed. */
function seen(store: ProjectStore): string {
  const state = store.getState();
  return JSON.stringify({
    page: state.activePageId,
    tree: writeTree(state.tree),
    tokens: state.site.tokens,
    themes: state.site.themes ?? null,
    pages: state.site.pages.map((each) => each.id),
  });
}

const row = (id: string, value: string, conflict = false): DraftRow => ({
  key: `color-${id}`,
  kind: 'color',
  value,
  tokenValue: value,
  refused: '',
  sourceGroup: 'colors',
  usageCount: 1,
  ticked: true,
  id,
  name: id,
  conflict,
  choice: 'replace',
});

const adopt = (store: ProjectStore, markup: string, label: string) => {
  const draft = adoptFromBody(markup, store.getState().tree);
  commitBindingTree(draft.tree as ElementTree, label, store);
};

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

describe('import, adoption and token application as undo steps', () => {
  it('each is one step that undoes only itself, and redoes to what it made', () => {
    const store = storeWith({ home: ['text'] });
    store.getState().addTheme('Dark');
    store.getState().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#111111' });

    // A page made for a paste is site data, in no step; the import into it is its first step.
    const steps: Array<[string, () => void, (() => void)?]> = [
      ['adoption into the page', () => adopt(store, '<h1>Hello</h1><p>Words</p>', 'Adopt into canvas')],
      [
        'a brand applied: a new token, a replaced value and another new one',
        () =>
          store
            .getState()
            .applyTokenBatch((writer) =>
              applyRows(
                [row('accent', '#ff0000'), row('brand', '#222222', true), row('ink', '#000000')],
                ['brand'],
                writer,
              ),
            ),
      ],
      ['a second adoption', () => adopt(store, '<p>Again</p>', 'Adopt into canvas')],
      [
        'a paste imported into a new page',
        () => adopt(store, '<section><p>Pasted</p></section>', 'Import pasted code'),
        () => store.getState().switchPage(store.getState().createPage('Imported')),
      ],
    ];
    for (const [what, run, prepare] of steps) {
      prepare?.();
      const before = seen(store);
      const depth = store.getState().past.length;
      run();
      const after = seen(store);
      expect(after, what).not.toBe(before);
      expect(store.getState().past.length, what).toBe(depth + 1);
      store.getState().undo();
      expect(seen(store), `${what}: undo`).toBe(before);
      store.getState().redo();
      expect(seen(store), `${what}: redo`).toBe(after);
    }
    const tokens = store.getState().site.tokens.map((each) => [each.id, each.value]);
    expect(tokens).toEqual([
      ['accent', '#ff0000'],
      ['brand', '#222222'],
      ['ink', '#000000'],
    ]);
  });
});
