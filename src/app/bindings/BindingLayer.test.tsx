import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { findBinding, type BindingDraft } from '../../bindings';
import type { ElementId, SnippetId } from '../../ir/ids';
import { toastStore } from '../../services/toasts/toasts';
import { BindingLayer, stepChoice } from './BindingLayer';
import { bindingUiStore } from '../../services/bindings/bindingUi';
import { corpus, pageWithButtonAndText, store } from './testSupport';

let ids: ReturnType<typeof pageWithButtonAndText>;
let boxes: { id: string; left: number; top: number; width: number; height: number }[];
beforeEach(() => {
  ids = pageWithButtonAndText();
  store().registerSnippet(corpus('action-toggle-visibility'));
  boxes = [
    { id: ids.sec, left: 0, top: 0, width: 600, height: 300 },
    { id: ids.txt, left: 20, top: 20, width: 200, height: 40 },
    { id: ids.btn, left: 20, top: 200, width: 120, height: 40 },
  ];
});
afterEach(cleanup);

const add = (from: ElementId, targets: ElementId[]) =>
  store().addBinding({
    trigger: { element: from, event: 'click' },
    action: 'action-toggle-visibility' as SnippetId,
    targets,
    params: { origin: 'curated', case: 'update' },
    isManual: false,
  } as BindingDraft);

describe('the binding layer', () => {
  it('draws a connector per binding with both ends located, as options of one listbox', () => {
    const drawn = add(ids.btn, [ids.txt]);
    add(ids.txt, []);
    render(<BindingLayer boxes={boxes} />);
    const options = screen.getAllByRole('option');
    expect(options).toHaveLength(1);
    expect(options[0].getAttribute('aria-label')).toBe('Direct action binding: Button on click to Text');
    expect(options[0].getAttribute('data-binding-id')).toBe(drawn);
    // The button is below the text: the connector leaves by the north edge and arrives at the south.
    expect(options[0].querySelector('.binding-line')?.getAttribute('d')).toMatch(/^M 80 200 C .* 120 60$/);
    // No menu without a choice.
    expect(screen.queryByRole('button', { name: /Actions for the binding/ })).toBeNull();
  });

  it('moves the choice with the arrow keys, wrapping, and deletes only through the connector menu', () => {
    const a = add(ids.btn, [ids.txt]);
    const b = add(ids.txt, [ids.btn]);
    const c = add(ids.sec, [ids.btn]);
    render(<BindingLayer boxes={boxes} />);
    const list = screen.getByRole('listbox', { name: 'Linked actions' });
    const order = screen.getAllByRole('option').map((o) => o.getAttribute('data-binding-id'));
    expect(order).toHaveLength(3);
    fireEvent.keyDown(list, { key: 'ArrowUp' });
    expect(bindingUiStore.getState().selectedBindingId).toBe(order[2]);
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    expect(bindingUiStore.getState().selectedBindingId).toBe(order[0]);
    expect(new Set(order)).toEqual(new Set([a, b, c]));
    const chosen = order[0] as string;
    fireEvent.click(screen.getByRole('button', { name: /^Actions for the binding from / }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete binding' }));
    expect(findBinding(store().tree, chosen)).toBeNull();
    expect(bindingUiStore.getState().selectedBindingId).toBeNull();
  });

  it('re-points the far end onto the element dropped on, and says when nothing changed', () => {
    const id = add(ids.btn, [ids.sec]);
    act(() => bindingUiStore.getState().selectBinding(id));
    render(<BindingLayer boxes={boxes} />);
    const handle = screen.getByRole('button', {
      name: 'Drag the far end of this connector onto another element to re-point it',
    });
    const drag = (x: number, y: number) => {
      fireEvent.pointerDown(handle, { clientX: 120, clientY: 60, pointerId: 1 });
      fireEvent.pointerMove(handle, { clientX: x, clientY: y, pointerId: 1 });
      fireEvent.pointerUp(handle, { clientX: x, clientY: y, pointerId: 1 });
    };
    drag(900, 900);
    expect(toastStore.getState().toasts.at(-1)?.message).toBe(
      'The connector was dropped over nothing, so the binding still acts on Section.',
    );
    // The section is reported first and holds the point too: the text nested in it, the innermost box, wins.
    drag(100, 40);
    expect(findBinding(store().tree, id)?.binding.targets).toEqual([ids.txt]);
    drag(100, 40);
    expect(toastStore.getState().toasts.at(-1)?.message).toBe('The binding already acts on Text, so nothing changed.');
    expect(toastStore.getState().toasts.at(-1)?.id).toBe(`binding-repoint-${id}`);
    // Every element is measured while the far end is dragged, and no longer after.
    expect(bindingUiStore.getState().repointing).toBe(false);
  });

  it('draws an arrow with the connection points: arm, disarm, then open the menu for the pair', () => {
    act(() => bindingUiStore.getState().setTool('arrow'));
    render(<BindingLayer boxes={boxes} />);
    const names: Record<string, string> = { [ids.btn]: 'Button', [ids.txt]: 'Text' };
    const point = (id: string, side: string) =>
      screen.getByRole('button', { name: `Connect ${names[id]} from its ${side} edge` });
    fireEvent.pointerDown(point(ids.btn, 'north'));
    expect(bindingUiStore.getState().pending).toEqual({ from: ids.btn });
    expect(point(ids.btn, 'east').getAttribute('aria-pressed')).toBe('true');
    fireEvent.pointerDown(point(ids.btn, 'west'));
    expect(bindingUiStore.getState().pending).toBeNull();
    expect(bindingUiStore.getState().menu).toBeNull();
    fireEvent.keyDown(point(ids.btn, 'south'), { key: 'Enter' });
    expect(screen.getAllByTestId('binding-drop-target')).toHaveLength(2);
    fireEvent.pointerUp(screen.getAllByTestId('binding-drop-target').find((d) => d.dataset.elId === ids.txt)!);
    expect(bindingUiStore.getState().menu).toEqual({ from: ids.btn, to: ids.txt });
    expect(bindingUiStore.getState().pending).toBeNull();
    expect(screen.queryAllByTestId('binding-drop-target')).toHaveLength(0);
  });

  it('steps through choices wrapping at both ends', () => {
    expect(stepChoice(['a', 'b', 'c'], null, false)).toBe('c');
    expect(stepChoice(['a', 'b', 'c'], 'c', true)).toBe('a');
    expect(stepChoice(['a', 'b', 'c'], 'a', false)).toBe('c');
    expect(stepChoice([], null, true)).toBeNull();
  });
});
