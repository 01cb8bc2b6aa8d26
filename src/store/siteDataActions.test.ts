import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { BindingDraft } from '../bindings/types';
import type { ElementId, SnippetId } from '../ir/types';
import { setProjectClock } from './context';
import { runStep, storeWith, tickingClock } from './storeTestSupport';

const id = (text: string) => text as ElementId;
const TEXT = id('D-1-T-1');
const BUTTON = id('D-1-B-1');

const draft = (patch: Partial<BindingDraft> = {}): BindingDraft => ({
  trigger: { element: BUTTON, event: 'click' },
  action: 'toggle-panel' as SnippetId,
  targets: [TEXT],
  params: {},
  isManual: false,
  ...patch,
});

beforeEach(() => {
  localStorage.clear();
  tickingClock();
});
afterEach(() => setProjectClock(null));

describe('bindings of the active page', () => {
  it('adds, updates and removes bindings, one step each', () => {
    const store = storeWith({ home: ['text', 'button'] });
    const minted = runStep(store, { label: 'add', act: (s) => s.getState().addBinding(draft()), step: true });
    expect(minted).toBe('bind-click-D-1-B-1-1');
    runStep(store, {
      label: 'update with identical fields',
      act: (s) => s.getState().updateBinding(minted, draft()),
      step: true,
      check: (_state, answer) => expect(answer).toEqual({ refused: '' }),
    });
    runStep(store, {
      label: 'update with a missing target',
      act: (s) => s.getState().updateBinding(minted, draft({ targets: [id('D-1-T-5')] })),
      step: false,
      refused: 'D-1-T-5 is not on the page, so the binding would act on nothing.',
    });
    runStep(store, {
      label: 'update an unknown binding',
      act: (s) => s.getState().updateBinding('bind-click-D-1-B-1-7' as never, draft()),
      step: false,
      refused: 'bind-click-D-1-B-1-7 is not a binding on this page.',
    });
    runStep(store, {
      label: 'remove',
      act: (s) => s.getState().removeBinding(minted),
      step: true,
      check: (state) => {
        expect(state.tree.elements.get(BUTTON)!.bindings).toEqual([]);
        expect(state.tree.retiredBindings).toEqual([minted]);
      },
    });
    runStep(store, { label: 'remove again', act: (s) => s.getState().removeBinding(minted), step: false });
    expect(store.getState().addBinding(draft())).toBe('bind-click-D-1-B-1-2');
  });

  it('answers the minted id even when the trigger is missing, changing nothing', () => {
    const store = storeWith({ home: ['text'] });
    runStep(store, {
      label: 'missing trigger',
      act: (s) => s.getState().addBinding(draft()),
      step: false,
      check: (_state, answer) => expect(answer).toBe('bind-click-D-1-B-1-1'),
    });
  });
});

describe('site data', () => {
  it('stores backend, delivery, assets and script without a step or a dirty page', () => {
    const store = storeWith({ home: [] });
    const s = () => store.getState();
    s().setBackendConfig({ driver: 'sqlite', schema: { tables: [] } });
    s().setDelivery({ publicAddress: 'https://x.test', contactEmail: 'a@x.test' });
    s().setDelivery({ contactEmail: undefined, mode: 'multi-file' });
    s().setAssets({ fonts: ['Inter'], icons: [] });
    expect(s().site.backend).toEqual({ driver: 'sqlite', schema: { tables: [] } });
    expect(s().site.delivery).toEqual({ publicAddress: 'https://x.test', mode: 'multi-file' });
    expect(s().site.assets).toEqual({ fonts: ['Inter'], icons: [] });
    s().setBackendConfig(null);
    s().setDelivery({ publicAddress: undefined, mode: undefined });
    expect('backend' in s().site).toBe(false);
    expect('delivery' in s().site).toBe(false);
    expect(s().past).toEqual([]);
    expect(s().dirtyPages).toEqual([]);
  });

  it('refuses a second file for a family, in any letter case, and a repeated font id', () => {
    const store = storeWith({ home: [] });
    const s = () => store.getState();
    const inter = {
      id: 'inter',
      family: 'Inter',
      file: 'assets/fonts/inter.woff2',
      weight: '400',
      style: 'normal' as const,
      licence: 'OFL',
    };
    expect(s().addImportedFont(inter).ok).toBe(true);
    expect(s().addImportedFont({ ...inter, id: 'x', family: 'inter' }).refused).toBe(
      'The project already imports a family named "Inter"; one family cannot hold two files. Remove it first or import the file under another family name.',
    );
    expect(s().addImportedFont({ ...inter, family: 'Other' }).refused).toBe(
      'A font record with the id "inter" already exists.',
    );
    s().removeImportedFont('inter');
    expect('fonts' in s().site).toBe(false);
  });

  it('keeps one sprite entry per name and variant', () => {
    const store = storeWith({ home: [] });
    const s = () => store.getState();
    s().addSpriteSymbol({ name: 'star', variant: 'outline' });
    s().addSpriteSymbol({ name: 'star', variant: 'filled' });
    expect(s().addSpriteSymbol({ name: 'star', variant: 'outline' }).refused).toBe(
      'The sprite already carries star (outline).',
    );
    s().removeSpriteSymbol({ name: 'star', variant: 'outline' });
    expect(s().site.sprite).toEqual([{ name: 'star', variant: 'filled' }]);
    s().removeSpriteSymbol({ name: 'star', variant: 'filled' });
    expect('sprite' in s().site).toBe(false);
  });
});
