// The panel's and the layer's writes: each goes through the project store, so it is one undo step, and a
// typed field is wrapped in a gesture so a sentence costs one step instead of one per keystroke.

import { draftOf, type Binding, type BindingDraft } from '../../bindings';
import type { BindingId } from '../../ir/ids';
import { isRefused } from '../../ir/refusal';
import { projectStore } from '../../store/projectStore';
import type { ProjectStore } from '../../store/createProjectStore';
import { bindingUiStore } from './bindingUi';

export const EDIT_BINDING_LABEL = 'edit binding';

export function beginEditing(label: string = EDIT_BINDING_LABEL, store: ProjectStore = projectStore): void {
  if (store.getState().gesture === null) store.getState().beginGesture(label);
}

export function endEditing(store: ProjectStore = projectStore): void {
  if (store.getState().gesture !== null) store.getState().endGesture();
}

/** Writes a whole draft over the binding; the store's refusals (empty on success) are kept for the panel. */
export function writeBinding(id: string, draft: BindingDraft, store: ProjectStore = projectStore): boolean {
  const outcome = store.getState().updateBinding(id as BindingId, draft);
  bindingUiStore.getState().reportWriteRefusals(isRefused(outcome) ? [outcome.refused] : []);
  return !isRefused(outcome);
}

/** A change to one binding: the edit is applied to a fresh draft of it and written. */
export function editBinding(
  binding: Binding,
  edit: (draft: BindingDraft) => void,
  store: ProjectStore = projectStore,
): boolean {
  const draft = draftOf(binding);
  edit(draft);
  return writeBinding(binding.id, draft, store);
}

/** Removes the binding (one undo step, id retired) and clears the choice. */
export function deleteBinding(id: string, store: ProjectStore = projectStore): void {
  store.getState().removeBinding(id as BindingId);
  if (bindingUiStore.getState().selectedBindingId === id) bindingUiStore.getState().selectBinding(null);
}
