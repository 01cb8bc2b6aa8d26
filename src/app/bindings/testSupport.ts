// Builders the bindings' component tests share. Not part of the application.

import { createTree } from '../../ir/insert';
import type { ElementId } from '../../ir/ids';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { clearToasts } from '../../services/toasts/toasts';
import { resetBindingUi } from '../../services/bindings/bindingUi';

export const store = () => projectStore.getState();

export { corpus } from '../../corpus/testSupport';

export const LINKED_IDS = [
  'action-toggle-visibility',
  'action-show-element',
  'action-copy-text',
  'action-button',
  'action-show-response',
];

/** A fresh home page holding a section with a text element and a button; history and binding state cleared. */
export function pageWithButtonAndText(): { sec: ElementId; txt: ElementId; btn: ElementId; form: ElementId } {
  store().loadSite(siteWith(['home']), { home: createTree() });
  const root = store().tree.root;
  const sec = store().insertElement(root, 'section', 0) as ElementId;
  const txt = store().insertElement(sec, 'text', 0) as ElementId;
  const btn = store().insertElement(sec, 'button', 1) as ElementId;
  const form = store().insertElement(root, 'form', 1) as ElementId;
  store().clearHistory();
  resetBindingUi();
  clearToasts();
  return { sec, txt, btn, form };
}
