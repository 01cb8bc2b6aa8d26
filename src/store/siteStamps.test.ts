import { describe, expect, it } from 'vitest';

import { buildTree } from '../ir/testSupport';
import type { ElementId } from '../ir/types';
import { createProjectStore } from './createProjectStore';
import { sameSiteApartFromStamps } from './siteStamps';
import { page, siteWith, tickingClock } from './storeTestSupport';
import type { ProjectStoreState } from './types';

describe('sameSiteApartFromStamps', () => {
  const cases: Array<[string, (state: ProjectStoreState) => void, boolean]> = [
    ['a style edit, which stamps its page', (s) => s.setStyle(s.tree.root as ElementId, { color: 'red' }), true],
    [
      'two style edits',
      (s) => (
        s.setStyle(s.tree.root as ElementId, { color: 'red' }),
        s.setStyle(s.tree.root as ElementId, { margin: '1px' })
      ),
      true,
    ],
    ['a page switch, which moves the last page shown', (s) => s.switchPage(page('about')), false],
    ['a page renamed', (s) => s.renamePage(page('about'), { name: 'About us' }), false],
    ['a page added', (s) => s.createPage('Contact'), false],
    ['the site script', (s) => s.setSiteScript('console.log(1);'), false],
    ['a page made home', (s) => s.setPageHome(page('about')), false],
  ];
  it.each(cases)('%s', (_name, act, same) => {
    tickingClock();
    const store = createProjectStore();
    store.getState().loadSite(siteWith(['home', 'about']), { home: buildTree(['text']), about: buildTree(['text']) });
    const before = store.getState().site;
    act(store.getState());
    const after = store.getState().site;
    expect(after).not.toBe(before);
    expect(sameSiteApartFromStamps(before, after)).toBe(same);
    expect(sameSiteApartFromStamps(after, after)).toBe(true);
  });
});
