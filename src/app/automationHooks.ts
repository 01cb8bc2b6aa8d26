// Under WebDriver only (navigator.webdriver is true in an automated window, never in a user's): the project
// store and the preview storage record, so end-to-end tests and benchmarks can make an edit and read what the
// previewed page stored, the way the panels do; and the compiler, so a benchmark can time the bare compile.

import { compile } from '../compiler/compile';
import { projectStore } from '../store/projectStore';
import { previewStorageSnapshot } from './canvas/bridge';

export const AUTOMATION_GLOBAL = '__marlixAutomation';

export function installAutomationHooks(win: Window): void {
  if (win.navigator.webdriver !== true) return;
  Object.defineProperty(win, AUTOMATION_GLOBAL, { value: Object.freeze({ store: projectStore, previewStorage: previewStorageSnapshot, compile }), configurable: true });
}
