import { describe, expect, it } from 'vitest';

import { buildTree } from '../../ir/testSupport';
import { makeSite } from '../../ir/site';
import type { ElementId, PageId } from '../../ir/types';
import { createProjectStore } from '../createProjectStore';
import { isRefusal } from './record';
import { ACTIONS } from './table';

describe('the action table', () => {
  it('names every record by the store action it builds, and every record is one the store has', () => {
    const store = createProjectStore();
    for (const [key, record] of Object.entries(ACTIONS)) {
      expect(record.name).toBe(key);
      expect(typeof (store.getState() as unknown as Record<string, unknown>)[key]).toBe('function');
    }
  });

  it('runs without a store: a pure answer on the project as it stands, the input left alone', () => {
    const tree = buildTree(['text']);
    const view = { tree, site: makeSite('Site', '2026-01-01T00:00:00.000Z'), activePageId: 'home' as PageId, selection: [], snippets: {} };
    const answer = ACTIONS.renameElement.run(view, 'D-1-T-1' as ElementId, 'Headline');
    expect(isRefusal(answer)).toBe(false);
    if (!isRefusal(answer)) expect(answer.tree.elements.get('D-1-T-1')?.name).toBe('Headline');
    expect(tree.elements.get('D-1-T-1')?.name).toBe('Text');
    // An edit that changes nothing answers the very tree, which the store records as nothing.
    const same = ACTIONS.setStyle.run(view, 'D-1-T-9' as ElementId, { color: 'red' });
    expect(!isRefusal(same) && same.tree).toBe(tree);
  });
});
