import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { findBinding, listBindings } from '../../bindings';
import type { CompleteResult } from '../../providers';
import { ActionMenu } from './ActionMenu';
import { bindingUiStore } from '../../services/bindings/bindingUi';
import type { ModelDoor } from '../../services/bindings/modelRoute';
import { corpus, LINKED_IDS, pageWithButtonAndText, store } from './testSupport';

const records = () => LINKED_IDS.map(corpus);
const boxes = (ids: { btn: string; txt: string }) => [
  { id: ids.txt, left: 0, top: 0, width: 200, height: 40 },
  { id: ids.btn, left: 0, top: 100, width: 120, height: 40 },
];
// The model's route loads when the menu opens; its first load here is the test file's module transform.
const ROUTE_LOADED = { timeout: 10_000 };
const noModel: ModelDoor = { ready: () => false, complete: () => Promise.reject(new Error('never called')) };

let ids: ReturnType<typeof pageWithButtonAndText>;
beforeEach(() => {
  ids = pageWithButtonAndText();
  act(() => bindingUiStore.getState().openMenu(ids.btn, ids.txt));
});
afterEach(cleanup);

async function shown(door: ModelDoor = noModel, extra: Partial<Parameters<typeof ActionMenu>[0]> = {}) {
  render(<ActionMenu boxes={boxes(ids)} modelDoor={door} loadRecords={() => Promise.resolve(records())} {...extra} />);
  return screen.findByRole('dialog', { name: 'What should happen between Button and Text?' });
}

describe('the action menu', () => {
  it('writes a curated choice as one undo step, chooses it and closes', async () => {
    const menu = await shown();
    const curated = within(within(menu).getByRole('region', { name: 'Pre-made connection functions' }));
    const offer = await curated.findByRole('button', { name: 'Show or hide an element. From the curated library' });
    expect(offer.dataset.origin).toBe('curated');
    expect(offer.dataset.suggested).toBe('false');
    expect(within(offer).getByText('Curated')).toBeTruthy();
    fireEvent.click(offer);
    const [only] = listBindings(store().tree);
    expect(only.binding).toMatchObject({
      trigger: { element: ids.btn, event: 'click' },
      action: 'action-toggle-visibility',
      targets: [ids.txt],
      // The record's words say "if ", so it is offered as the conditional pattern.
      params: { origin: 'curated', case: 'conditional' },
      isManual: false,
    });
    expect(store().past).toHaveLength(1);
    expect(bindingUiStore.getState().selectedBindingId).toBe(only.binding.id);
    expect(bindingUiStore.getState().menu).toBeNull();
    expect(store().snippets['action-toggle-visibility']).toBeDefined();
  });

  it('lists the library route and the manual route, whose body binds both elements', async () => {
    const menu = await shown();
    const library = within(menu).getByRole('region', { name: 'Choose from the library' });
    await within(library).findByRole('button', { name: 'Show an element. From the curated library' });
    const manual = within(menu).getByRole('button', { name: 'Write it myself: Button on click to Text. Hand-written' });
    fireEvent.click(manual);
    const [only] = listBindings(store().tree);
    expect(only.binding.isManual).toBe(true);
    expect(only.binding.params).toMatchObject({ origin: 'manual' });
    expect(String(only.binding.params.manualCode)).toContain('if (trigger === null || target === null) {');
  });

  it('refuses a model suggestion naming a record the library does not hold, keeping the menu open', async () => {
    const menu = await shown(noModel, {
      suggestions: [
        {
          id: 'model-no-such-action-1',
          label: 'Invented',
          description: 'Made up',
          action: 'no-such-action',
          confidence: 'high',
        },
      ],
    });
    const offer = within(menu).getByRole('button', {
      name: 'Invented. Suggested by a model — not from the curated library',
    });
    expect(offer.className).toContain('action-offer-suggested');
    expect(within(offer).getByText('Model suggestion')).toBeTruthy();
    fireEvent.click(offer);
    const alert = within(menu).getByRole('alert');
    expect(alert.textContent).toContain('That connection would not work');
    expect(alert.querySelector('[data-code="unknown-action"]')).not.toBeNull();
    expect(listBindings(store().tree)).toHaveLength(0);
    expect(store().past).toHaveLength(0);
    expect(bindingUiStore.getState().menu).not.toBeNull();
  });

  it('says there is no model without a provider, naming the routes that work', async () => {
    const askChat = vi.fn();
    const menu = await shown(noModel, { askChat });
    fireEvent.click(within(menu).getByRole('button', { name: 'Ask' }));
    const reason = await within(menu).findByTestId('model-route-reason', {}, ROUTE_LOADED);
    expect(askChat).not.toHaveBeenCalled();
    expect(reason.textContent).toBe(
      `No model is configured, so there is nothing to ask about button ${ids.btn} to text ${ids.txt}. The curated functions, the library and manual code all work without one.`,
    );
  });

  it('shows the reason of a failed model call and leaves the busy state', async () => {
    const door: ModelDoor = {
      ready: () => true,
      complete: vi.fn(() => Promise.reject(new Error('The provider refused the key'))),
    };
    const menu = await shown(door, { askChat: vi.fn() });
    const ask = within(menu).getByRole('button', { name: 'Ask' });
    fireEvent.click(ask);
    const reason = await within(menu).findByTestId('model-route-reason', {}, ROUTE_LOADED);
    expect(reason.textContent).toBe(
      'The provider refused the key. The curated list, the library and manual code still work.',
    );
    expect((ask as HTMLButtonElement).disabled).toBe(false);
    expect(within(menu).queryByText('Asking the model…')).toBeNull();
  });

  it('offers what the model answered, framed as the model’s, and resolves it against the loaded records', async () => {
    const answer: CompleteResult = {
      text: '```json\n[{"label":"Reveal it","action":"action-show-element","confidence":"high"},{"label":"Ghost","action":"ghost-action"}]\n```',
      inputTokens: 1,
      outputTokens: 1,
      toolCalls: [],
      stopReason: 'end',
    };
    const complete = vi.fn(() => Promise.resolve(answer));
    const askChat = vi.fn();
    const menu = await shown({ ready: () => true, complete }, { askChat });
    await within(within(menu).getByRole('region', { name: 'Pre-made connection functions' })).findByRole('button', {
      name: 'Show or hide an element. From the curated library',
    });
    fireEvent.change(within(menu).getByLabelText('What should happen when these connect?'), {
      target: { value: 'reveal the text' },
    });
    fireEvent.click(within(menu).getByRole('button', { name: 'Ask' }));
    await within(menu).findByText(
      '2 suggestions from the configured model, each naming a library record.',
      {},
      ROUTE_LOADED,
    );
    // The chat is asked the same question; its prose answer binds nothing.
    expect(askChat).toHaveBeenCalledExactlyOnceWith(
      `What should happen when the button "${ids.btn}" connects to the text "${ids.txt}" on click? reveal the text`,
    );
    expect(listBindings(store().tree)).toHaveLength(0);
    const call = complete.mock.calls[0] as unknown as [
      { feature: string; projectId: string; messages: { content: string }[] },
    ];
    expect(call[0].feature).toBe('bindings-suggestion');
    expect(call[0].projectId).toBe('default');
    expect(JSON.parse(call[0].messages[1].content)).toMatchObject({
      question: 'reveal the text',
      pair: 'button to text',
      event: 'click',
    });
    fireEvent.click(
      within(menu).getByRole('button', { name: 'Ghost. Suggested by a model — not from the curated library' }),
    );
    expect(within(menu).getByRole('alert').querySelector('[data-code="unknown-action"]')).not.toBeNull();
    fireEvent.click(
      within(menu).getByRole('button', { name: 'Reveal it. Suggested by a model — not from the curated library' }),
    );
    const [only] = listBindings(store().tree);
    // The record's parameter defaults come with it, or its script could never be emitted.
    expect(only.binding).toMatchObject({
      action: 'action-show-element',
      params: { origin: 'model', case: 'update', move_focus: true },
    });
    expect(findBinding(store().tree, only.binding.id)).not.toBeNull();
  });

  it('closes on Escape and on a press outside, and renders nothing once an end has gone', async () => {
    await shown();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(bindingUiStore.getState().menu).toBeNull();
    act(() => bindingUiStore.getState().openMenu(ids.btn, ids.txt));
    expect(screen.getByTestId('action-menu')).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(bindingUiStore.getState().menu).toBeNull();
    act(() => {
      bindingUiStore.getState().openMenu(ids.btn, 'D-9-T-9');
    });
    expect(screen.queryByTestId('action-menu')).toBeNull();
  });
});
