import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { findBinding, listBindings, ORPHANED_ANSWERED, orphanedBindings } from '../../bindings';
import type { SnippetId } from '../../ir/ids';
import { ToastHost } from '../toasts/ToastHost';
import { toastStore } from '../../services/toasts/toasts';
import { OrphanWarning } from './OrphanWarning';
import { corpus, LINKED_IDS, pageWithButtonAndText, store } from './testSupport';

let ids: ReturnType<typeof pageWithButtonAndText>;
beforeEach(() => {
  ids = pageWithButtonAndText();
  store().registerSnippet(corpus('action-toggle-visibility'));
  store().addBinding({
    trigger: { element: ids.btn, event: 'click' },
    action: 'action-toggle-visibility' as SnippetId,
    targets: [ids.txt],
    params: { origin: 'curated', case: 'update' },
    isManual: false,
  });
  store().clearHistory();
  render(
    <>
      <ToastHost />
      <OrphanWarning loadRecords={() => Promise.resolve(LINKED_IDS.map(corpus))} />
    </>,
  );
  act(() => void store().removeElementKeepingBindings(ids.txt));
});
afterEach(cleanup);

const orphanToast = () => toastStore.getState().toasts.find((t) => t.id.startsWith('orphan-'));
const resolve = () => fireEvent.click(screen.getByRole('button', { name: 'Resolve it' }));
const dialog = () => screen.getByRole('dialog', { name: 'This action has no counterpart' });

describe('the orphaned-binding warning', () => {
  it('warns with a waiting toast, and undo of the removal takes the warning away', () => {
    const [orphan] = orphanedBindings(store().tree);
    expect(orphanToast()?.id).toBe(`orphan-${orphan.binding.id}`);
    expect(orphanToast()?.message).toBe(
      `Show or hide an element used to act on ${ids.txt}, which no longer exists. It acts on nothing now.`,
    );
    expect(orphanToast()?.persistent).toBe(true);
    act(() => store().undo());
    expect(orphanToast()).toBeUndefined();
    expect(listBindings(store().tree)[0].binding.targets).toEqual([ids.txt]);
  });

  it('ignores: the dialog closes and the toast stays', () => {
    resolve();
    expect(within(dialog()).getByTestId('orphan-lede').textContent).toBe(
      `The action Show or hide an element used to act on ${ids.txt}, which no longer exists, so it acts on nothing now. Add the kind of snippet needed to give it one, or delete the action that is causing the trouble.`,
    );
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Ignore' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(orphanToast()).toBeDefined();
  });

  it('deletes the action as one undo step, and its toast goes with it', () => {
    const [orphan] = orphanedBindings(store().tree);
    const steps = store().past.length;
    resolve();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Delete the action' }));
    expect(findBinding(store().tree, orphan.binding.id)).toBeNull();
    expect(store().past).toHaveLength(steps + 1);
    expect(orphanToast()).toBeUndefined();
  });

  it('adds a snippet from the picker, which answers the orphan', async () => {
    const [orphan] = orphanedBindings(store().tree);
    resolve();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Add snippet' }));
    const picker = within(dialog()).getByTestId('orphan-picker');
    fireEvent.click(within(picker).getByRole('button', { name: 'Add' }));
    expect(within(picker).getByRole('alert').textContent).toBe('Choose one of the snippets first.');
    const radios = await within(picker).findAllByRole('radio');
    fireEvent.click(radios[0]);
    const children = store().tree.elements.get(store().tree.root)!.children.length;
    fireEvent.click(within(picker).getByRole('button', { name: 'Add' }));
    expect(store().tree.elements.get(store().tree.root)!.children.length).toBe(children + 1);
    expect(findBinding(store().tree, orphan.binding.id)?.binding.params[ORPHANED_ANSWERED]).toBe(true);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(orphanToast()).toBeUndefined();
  });
});
