// Under WebDriver only (navigator.webdriver is true in an automated window, never in a user's): the project
// store, so end-to-end tests can make an edit and read the page where no canvas or menu does it yet.

import { projectStore } from '../store/projectStore';

export const AUTOMATION_GLOBAL = '__marlixAutomation';

export function installAutomationHooks(win: Window): void {
  if (win.navigator.webdriver !== true) return;
  Object.defineProperty(win, AUTOMATION_GLOBAL, { value: Object.freeze({ store: projectStore }), configurable: true });
}
