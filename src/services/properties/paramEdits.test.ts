import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { createTree } from '../../ir/insert';
import type { ElementId } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import type { ProjectStoreState } from '../../store/types';
import { paramsOnlyChange, sameApartFromParams } from './paramEdits';

const record = JSON.parse(
  readFileSync(join(__dirname, '../../../resources/corpus/v2/testimonial-spotlight.json'), 'utf8'),
) as SnippetV2;
const initial = projectStore.getState();
const store = () => projectStore.getState();

let quote: ElementId;
let other: ElementId;
beforeEach(() => {
  projectStore.setState(initial, true);
  store().loadSite(siteWith(['home']), { home: createTree() });
  quote = store().placeSnippet({ snippet: record, parentId: store().tree.root }).id as ElementId;
  other = store().placeSnippet({ snippet: record, parentId: store().tree.root }).id as ElementId;
  store().setMobileParams(quote, { role: 'Owner' });
});

describe('an edit of one element’s parameter values alone', () => {
  const rows: Array<[string, (s: ProjectStoreState) => void, boolean]> = [
    ['a desktop value', (s) => s.setParam(quote, 'person', 'Sam Lee'), true],
    ['a mobile value', (s) => s.setMobileParams(quote, { role: 'Baker' }), true],
    ['the values put back to the record’s', (s) => s.resetParams(quote, record), true],
    ['the same value again (no edit at all)', (s) => s.setParam(quote, 'person', 'Daniel Okafor'), true],
    ['the alias', (s) => s.renameElement(quote, 'Spotlight'), false],
    ['a style', (s) => s.setStyle(quote, { color: '#ff0000' }), false],
    ['another element’s values', (s) => s.setParam(other, 'person', 'Sam Lee'), false],
    ['an element put in', (s) => s.insertElement(s.tree.root, 'text'), false],
  ];
  it.each(rows)('%s', (_what, edit, only) => {
    const before = store().tree;
    const element = findElement(before, quote)!;
    edit(store());
    const after = store().tree;
    expect(paramsOnlyChange(before, after, quote)).toBe(only);
    // The element alone answers the same, unless the edit was of another element, which leaves this one as it is.
    const now = findElement(after, quote)!;
    expect(sameApartFromParams(element, now)).toBe(only || now === element);
  });
});
