import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { buildTree } from '../../ir/testSupport';
import type { ElementId, PageId } from '../../ir/types';
import { setProjectClock } from '../context';
import { createProjectStore, initialData } from '../createProjectStore';
import { page, siteWith, storeWith, tickingClock } from '../storeTestSupport';
import { isMove, isRefusal, type Change } from './record';
import { ACTIONS, actionRecord } from './table';

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

const CAPTURES = new Set(['step', 'site-step', 'none', 'history', 'load']);

describe('the action table', () => {
  it('holds every store action under its name, and nothing the store lacks', () => {
    const state = createProjectStore().getState() as unknown as Record<string, unknown>;
    const storeActions = Object.keys(state).filter((key) => typeof state[key] === 'function');
    expect(Object.keys(ACTIONS).sort()).toEqual(storeActions.sort());
    for (const [key, record] of Object.entries(ACTIONS)) {
      expect(record.name).toBe(key);
      expect(CAPTURES.has(record.capture), `${key}: capture`).toBe(true);
      expect(actionRecord(key)).toBe(record);
    }
    for (const name of ['__proto__', 'constructor', 'toString', 'no such action'])
      expect(actionRecord(name)).toBeNull();
  });

  it('runs without a store: a pure answer on the project as it stands, the input left alone', () => {
    const tree = buildTree(['text']);
    const view = initialData(tree, undefined);
    const answer = ACTIONS.renameElement.run(view, 'D-1-T-1' as ElementId, 'Headline');
    expect(isRefusal(answer) || isMove(answer)).toBe(false);
    expect((answer as Change<void>).tree?.elements.get('D-1-T-1')?.name).toBe('Headline');
    expect(tree.elements.get('D-1-T-1')?.name).toBe('Text');
    // An edit that changes nothing answers the very tree, which the store records as nothing.
    expect((ACTIONS.setStyle.run(view, 'D-1-T-9' as ElementId, { color: 'red' }) as Change<void>).tree).toBe(tree);
  });

  it('answers site-wide changes as data: the token list, the pages a rename rewrites, and what it refuses', () => {
    const store = storeWith({ home: ['text'], about: ['text'] });
    store.getState().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#123456' });
    store.getState().setStyle('D-1-T-1' as ElementId, { color: 'var(--mx-brand)' });
    const view = store.getState();
    const renamed = ACTIONS.renameToken.run(view, 'brand', 'accent') as Change<unknown>;
    expect(ACTIONS.renameToken.capture).toBe('site-step');
    expect(renamed.site?.tokens.map((token) => token.id)).toEqual(['accent']);
    expect(Object.keys(renamed.pages ?? {})).toEqual(['home']);
    expect(view.site.tokens.map((token) => token.id)).toEqual(['brand']);
    const refused = ACTIONS.removeToken.run(view, 'brand');
    expect(isRefusal(refused) && refused.refused).toBe(
      '"Brand" is still referenced by 1 style value. Inline its value into them, or remove the references first.',
    );
    // Nothing the run answered reached the store.
    expect(store.getState()).toBe(view);
  });

  it('answers a page made and entered as data, and the history moves by name', () => {
    const view = initialData(buildTree(['text']), siteWith(['home', 'about']));
    const made = ACTIONS.createPageFromElement.run(view, page('home'), 'D-1-T-1' as ElementId) as Change<{
      pageId: PageId | null;
    }>;
    const id = made.result.pageId as PageId;
    expect(Object.keys(made.addPages ?? {})).toEqual([id]);
    expect(made.enter).toBe(id);
    expect(made.site?.pages.map((each) => each.id)).toEqual(['home', 'about', id]);
    expect(ACTIONS.undo.run(view)).toEqual({ move: { kind: 'undo' }, result: undefined });
    expect(ACTIONS.canUndo.run(view)).toEqual({ result: false });
  });
});
