// Under WebDriver only (navigator.webdriver), the end-to-end tests and the canvas benchmark reach the project
// store and the preview storage record the way the panels do. An ordinary start never exposes them.

import { projectStore } from '../../store/projectStore';
import { previewStorageSnapshot } from './bridge';

export function installAutomationHooks(win: Window): void {
  if (win.navigator.webdriver !== true || Object.prototype.hasOwnProperty.call(win, '__marlixAutomation')) return;
  Object.defineProperty(win, '__marlixAutomation', {
    value: Object.freeze({ store: projectStore, previewStorage: previewStorageSnapshot }),
  });
}
