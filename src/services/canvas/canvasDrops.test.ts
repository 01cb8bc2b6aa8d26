import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { createProjectStore } from '../../store/createProjectStore';
import {
  DROP_TARGET_GONE,
  PARENT_GONE,
  placeElement,
  placeResolved,
  resolveDrop,
  type DropContext,
  type SnippetDrop,
} from './canvasDrops';

const corpus = (id: string) =>
  JSON.parse(readFileSync(join(__dirname, '../../../resources/corpus/v2', `${id}.json`), 'utf8')) as SnippetV2;

function setup(records: Record<string, SnippetV2 | null> = {}) {
  const store = createProjectStore();
  const root = store.getState().tree.root;
  const section = store.getState().insertElement(root, 'section', 0)!;
  const refusals: string[] = [];
  const ctx: DropContext = {
    state: () => store.getState(),
    refuse: (s) => refusals.push(s),
    load: async (id) => records[id] ?? null,
  };
  return { store, root, section, refusals, ctx };
}

const rect = (id: string) => ({ id, left: 0, top: 0, width: 100, height: 100 });

describe('resolving a canvas drop', () => {
  it('turns a palette payload into an element drop at the hinted place, and places a free box by its own entry', async () => {
    const { store, section, ctx } = setup();
    const drop = await resolveDrop(
      { x: 50, y: 50, id: section, rect: rect(section), payload: '{"elementType":"text"}' },
      null,
      ctx,
    );
    expect(drop).toEqual({ kind: 'element', elementType: 'text', parentId: section, index: 0 });
    expect(placeElement(drop as never, store.getState())).toBeNull();
    expect(store.getState().tree.elements.get(section)!.children).toHaveLength(1);
    const box = await resolveDrop({ x: 0, y: 0, id: null, rect: null, payload: '{"elementType":"div"}' }, null, ctx);
    expect(placeElement(box as never, store.getState())).toBeNull();
    const root = store.getState().tree.elements.get(store.getState().tree.root)!;
    expect(store.getState().tree.elements.get(root.children[1])!.kind).toBe('anchored');
  });

  it('refuses foreign, quarantined and unloadable payloads in words, and places nothing', async () => {
    const quarantined = {
      ...corpus('contact-form'),
      review: { verdict: 'quarantine', reason: 'leaks the address', clean_room: true },
    } as SnippetV2;
    const { store, section, refusals, ctx } = setup({ 'contact-form': quarantined });
    const size = store.getState().tree.elements.size;
    const at = { x: 50, y: 50, id: section, rect: rect(section) };
    expect(await resolveDrop({ ...at, payload: 'not ours' }, null, ctx)).toBeNull();
    expect(await resolveDrop({ ...at, payload: '{"elementType":"snippet"}' }, null, ctx)).toBeNull();
    expect(
      await resolveDrop({ ...at, payload: '{"snippetId":"x","name":"Q","validationState":"quarantined"}' }, null, ctx),
    ).toBeNull();
    expect(await resolveDrop({ ...at, payload: '{"snippetId":"gone","name":"Gone"}' }, null, ctx)).toBeNull();
    // The payload claims the inspection view and a validated state; the record loaded is quarantined.
    expect(
      await resolveDrop(
        {
          ...at,
          payload: '{"snippetId":"contact-form","name":"Form","source":"inspection","validationState":"validated"}',
        },
        null,
        ctx,
      ),
    ).toBeNull();
    expect(refusals).toEqual([
      'Q is quarantined, so it cannot be dragged from the main library list. Filter the library for quarantined snippets to place one deliberately.',
      'Gone could not be loaded, so nothing was placed.',
      'Form is quarantined, so it cannot be dragged from the main library list. Filter the library for quarantined snippets to place one deliberately.',
    ]);
    expect(store.getState().tree.elements.size).toBe(size);
  });

  it('plans a snippet with a missing dependency for the offer, and places it with the accepted names', async () => {
    const record = corpus('map-embed-consent');
    const { store, section, ctx } = setup({ 'map-embed-consent': record });
    const drop = (await resolveDrop(
      {
        x: 50,
        y: 50,
        id: section,
        rect: rect(section),
        payload: JSON.stringify({ snippetId: 'map-embed-consent', name: 'Map' }),
      },
      null,
      ctx,
    )) as SnippetDrop;
    expect(drop.kind).toBe('snippet');
    expect(drop.plan.missing.map((m) => m.name)).toEqual(['cookie-consent-banner']);
    expect(await placeResolved(drop, true, ctx)).toBeNull();
    const placed = store
      .getState()
      .tree.elements.get(section)!
      .children.map((id) => store.getState().tree.elements.get(id)!);
    expect(placed.map((e) => [e.type, e.name])).toEqual([['snippet', 'Map']]);

    // Answered after the section went away: nothing is placed, in words.
    store.getState().removeElement(section);
    expect(await placeResolved(drop, false, ctx)).toBe(PARENT_GONE);
  });

  describe('a snippet that needs another library record', () => {
    const form = corpus('contact-form');
    const handler = corpus('contact-form-handler');
    const formDrop = async (ctx: DropContext, section: string) =>
      (await resolveDrop(
        {
          x: 50,
          y: 50,
          id: section,
          rect: rect(section),
          payload: JSON.stringify({ snippetId: 'contact-form', name: 'Contact form' }),
        },
        null,
        ctx,
      )) as SnippetDrop;
    const placedOn = (store: ReturnType<typeof setup>['store'], section: string) =>
      store
        .getState()
        .tree.elements.get(section)!
        .children.map((id) => store.getState().tree.elements.get(id)!);
    const need = (element: { requires?: { role: string; satisfied?: boolean }[] }) =>
      (element.requires ?? []).find((r) => r.role === 'contact-form-handler');

    it('offers the record by name, places it beside the snippet in one step, and only then counts the need met', async () => {
      const { store, section, ctx } = setup({ 'contact-form': form, 'contact-form-handler': handler });
      const drop = await formDrop(ctx, section);
      expect(drop.companions.map((r) => r.id)).toEqual(['contact-form-handler']);
      expect(drop.plan.missing).toEqual([]);
      const steps = store.getState().past.length;
      expect(await placeResolved(drop, true, ctx)).toBeNull();
      const placed = placedOn(store, section);
      expect(placed.map((e) => e.snippetId)).toEqual(['contact-form', 'contact-form-handler']);
      expect(need(placed[0])?.satisfied).toBe(true);
      expect(store.getState().past.length).toBe(steps + 1);
      // A second form finds the handler on the page: it is not placed twice.
      const again = await formDrop(ctx, section);
      expect(again.companions).toEqual([]);
      expect(again.plan.missing).toEqual([]);
    });

    it('places nothing beside it for "Place anyway", and leaves the need open', async () => {
      const { store, section, ctx } = setup({ 'contact-form': form, 'contact-form-handler': handler });
      expect(await placeResolved(await formDrop(ctx, section), false, ctx)).toBeNull();
      const placed = placedOn(store, section);
      expect(placed.map((e) => e.snippetId)).toEqual(['contact-form']);
      expect(need(placed[0])?.satisfied).toBeUndefined();
    });

    it('names the record still to place when it cannot be loaded at the answer, and does not count it met', async () => {
      const records: Record<string, SnippetV2 | null> = { 'contact-form': form, 'contact-form-handler': handler };
      const { store, section, ctx } = setup(records);
      const drop = await formDrop(ctx, section);
      records['contact-form-handler'] = null;
      expect(await placeResolved(drop, true, ctx)).toBe(
        'Contact form was placed, but the library record contact-form-handler it needs could not be loaded, so it was not placed. Place contact-form-handler from the Library on this page, or the form has nothing to answer it.',
      );
      const placed = placedOn(store, section);
      expect(placed.map((e) => e.snippetId)).toEqual(['contact-form']);
      expect(need(placed[0])?.satisfied).toBeUndefined();
    });
  });

  it('refuses a drop on an element removed after its box was measured, for an element and for a snippet', async () => {
    const record = corpus('map-embed-consent');
    const { store, section, refusals, ctx } = setup({ 'map-embed-consent': record });
    const inner = store.getState().insertElement(section, 'section')!;
    store.getState().removeElement(inner);
    const before = store.getState().tree;
    const at = { x: 50, y: 50, id: inner, rect: rect(inner) };
    expect(await resolveDrop({ ...at, payload: '{"elementType":"text"}' }, null, ctx)).toBeNull();
    expect(
      await resolveDrop({ ...at, payload: JSON.stringify({ snippetId: 'map-embed-consent', name: 'Map' }) }, null, ctx),
    ).toBeNull();
    expect(refusals).toEqual([DROP_TARGET_GONE, DROP_TARGET_GONE]);
    expect(store.getState().tree).toBe(before);
  });
});
