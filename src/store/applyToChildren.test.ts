import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { snippetRecord } from '../ir/testSupport';
import type { ElementId } from '../ir/types';
import { APPLY_IN_PROGRESS_REFUSAL, APPLY_NOTHING_SELECTED_REFUSAL } from './applyToChildren';
import { setProjectClock } from './context';
import type { ProjectStore } from './createProjectStore';
import { runStep, siteWith, storeWith, tickingClock } from './storeTestSupport';
import type { ApplyToChildrenOptions, ApplyToChildrenReport } from './types';

const id = (text: string) => text as ElementId;
const ROOT = id('D-1');
const SECTION = id('D-1-SEC-1');
const INNER_TEXT = id('D-1-SEC-1-T-1');
const INNER_BUTTON = id('D-1-SEC-1-B-1');
const SNIPPET = id('D-1-S-1');
const WRAPPED = id('D-1-S-1-SEC-1');

/**
 * A section (padding 8px, colour red, a published-property name) holding a text that declares its own
 * colour and a button; a lone text; and a snippet that wraps a section holding a text.
 */
function fixture(): ProjectStore {
  const store = storeWith({ home: ['text', ['section', ['text', 'button']]] });
  const s = () => store.getState();
  s().setStyle(SECTION, { padding: '8px', color: 'var(--mx-brand)', '--mx-inh-padding': '8px' });
  s().setStyle(INNER_TEXT, { color: 'blue' });
  s().placeSnippet({ snippet: snippetRecord('wrap'), parentId: ROOT });
  s().tryInsertElement(SNIPPET, 'section');
  s().tryInsertElement(WRAPPED, 'text');
  s().setStyle(WRAPPED, { margin: '4px' });
  s().loadSite(siteWith(['home']), { home: s().tree });
  return store;
}

const report = (patch: Partial<ApplyToChildrenReport>): ApplyToChildrenReport => ({
  ok: false,
  roots: [],
  refused: '',
  properties: 0,
  descendants: 0,
  leftAlone: 0,
  skipped: 0,
  snippetDescendants: 0,
  insideSnippet: 0,
  ...patch,
});

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

interface Row {
  label: string;
  ids: ElementId[];
  options?: ApplyToChildrenOptions;
  step: boolean;
  expected: ApplyToChildrenReport;
}

const rows: Row[] = [
  {
    label: 'every declared value but the published name, skipping what a descendant declares',
    ids: [SECTION],
    step: true,
    expected: report({ ok: true, roots: [SECTION], properties: 2, descendants: 2, skipped: 1 }),
  },
  {
    label: 'with overwrite, a descendant’s own value is replaced',
    ids: [SECTION],
    options: { overwrite: true },
    step: true,
    expected: report({ ok: true, roots: [SECTION], properties: 2, descendants: 2 }),
  },
  {
    label: 'one property only',
    ids: [SECTION],
    options: { property: 'padding' },
    step: true,
    expected: report({ ok: true, roots: [SECTION], properties: 1, descendants: 2 }),
  },
  {
    label: 'a property the element does not declare',
    ids: [SECTION],
    options: { property: 'margin' },
    step: false,
    expected: report({
      refused: 'This element does not declare margin, so there is nothing to apply to its children.',
    }),
  },
  {
    label: 'a published-property name',
    ids: [SECTION],
    options: { property: '--mx-inh-padding' },
    step: false,
    expected: report({
      refused: 'The publisher mechanism owns --mx-inh-padding, so it cannot be carried to children.',
    }),
  },
  {
    label: 'an element with no style values',
    ids: [ROOT],
    step: false,
    expected: report({
      refused: 'This element declares no style values, so there is nothing to apply to its children.',
    }),
  },
  {
    label: 'an id the page does not hold',
    ids: [id('D-4')],
    step: false,
    expected: report({ refused: 'D-4 is not an element of this page.' }),
  },
  {
    label: 'a section whose only descendants sit inside a snippet',
    ids: [WRAPPED],
    step: false,
    expected: report({
      insideSnippet: 1,
      refused:
        'Every descendant sits inside a placed snippet, so nothing was written. The styling inside a snippet belongs to the snippet.',
    }),
  },
  {
    label: 'one root that writes and one without descendants',
    ids: [SECTION, INNER_BUTTON],
    step: true,
    expected: report({
      ok: true,
      roots: [SECTION],
      properties: 2,
      descendants: 2,
      skipped: 1,
      refused: 'This element has no descendants, so there is nothing to apply to.',
    }),
  },
];

describe('applyToChildren', () => {
  it.each(rows)('$label', (row) => {
    const store = fixture();
    runStep(store, {
      label: row.label,
      act: (s) => s.getState().applyToChildren(row.ids, row.options),
      step: row.step,
      refused: row.expected.refused,
      check: (_state, answer) => expect(answer).toEqual(row.expected),
    });
  });

  it('writes values as declared, reaches a snippet’s outer box but never its interior, and never the mobile bag', () => {
    const store = storeWith({ home: [['section', ['text']]] });
    const s = () => store.getState();
    s().setStyle(SECTION, { color: 'var(--mx-brand)' });
    s().placeSnippet({ snippet: snippetRecord('card'), parentId: SECTION });
    s().tryInsertElement(id('D-1-SEC-1-S-1'), 'text');
    s().setMobileParams(INNER_TEXT, { a: 1 });
    const answer = s().applyToChildren([SECTION]);
    expect(answer).toMatchObject({ ok: true, descendants: 2, snippetDescendants: 1, insideSnippet: 1 });
    expect(s().tree.elements.get(INNER_TEXT)!.style).toEqual({ color: 'var(--mx-brand)' });
    expect(s().tree.elements.get(INNER_TEXT)!.mobile?.style).toEqual({});
    expect(s().tree.elements.get(id('D-1-SEC-1-S-1'))!.style).toEqual({ color: 'var(--mx-brand)' });
    expect(s().tree.elements.get(id('D-1-SEC-1-S-1-T-1'))!.style).toEqual({});
  });

  it('says so when the descendants outside a snippet already declare the values', () => {
    const store = storeWith({ home: [['section', ['text']]] });
    const s = () => store.getState();
    s().setStyle(SECTION, { color: 'red' });
    s().setStyle(INNER_TEXT, { color: 'blue' });
    s().placeSnippet({ snippet: snippetRecord('card'), parentId: SECTION });
    s().tryInsertElement(id('D-1-SEC-1-S-1'), 'text');
    s().setStyle(id('D-1-SEC-1-S-1'), { color: 'green' });
    expect(s().applyToChildren([SECTION]).refused).toBe(
      'Nothing was changed: the descendants that do not sit inside a placed snippet already declare these values.',
    );
    expect(s().applyToChildren([id('D-1-SEC-1-S-1')]).refused).toBe(
      'Every descendant sits inside a placed snippet, so nothing was written. The styling inside a snippet belongs to the snippet.',
    );
  });

  it('is refused while another change is in progress, leaving that gesture alone', () => {
    const store = fixture();
    store.getState().beginGesture('resize right');
    const gesture = store.getState().gesture;
    expect(store.getState().applyToChildren([SECTION])).toEqual(report({ refused: APPLY_IN_PROGRESS_REFUSAL }));
    expect(store.getState().gesture).toBe(gesture);
  });

  it('is refused with nothing selected', () => {
    expect(fixture().getState().applyToChildren([])).toEqual(report({ refused: APPLY_NOTHING_SELECTED_REFUSAL }));
  });
});
