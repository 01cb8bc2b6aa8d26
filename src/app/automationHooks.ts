// Under WebDriver only (navigator.webdriver is true in an automated window, never in a user's): the project
// store and the preview storage record, so end-to-end tests and benchmarks can make an edit and read what the
// previewed page stored, the way the panels do; the provider door with its settings, so they can ask a local
// provider through the real host as the chat does; and the compiler, so a benchmark can time the bare compile.

import { compile } from '../compiler/compile';
import { adoptFromBody, diffAdoption } from '../import/adopt';
import { createTree } from '../ir/insert';
import { complete, streamComplete } from '../providers';
import { readProviderSettings, updateProviderSettings } from '../providers/settings';
import { projectStore } from '../store/projectStore';
import { previewStorageSnapshot } from '../services/canvas/previewStorage';
import { deviceWaits, previewFallbacks } from '../services/canvas/previewFallbacks';
import { newestDeviceDocument } from './canvas/DeviceFrame';
import { wholeCanvasDocument } from './canvas/useFramePair';
import { canvasCompiled } from '../services/canvas/canvasRestyles';
import { previewUrlFor } from './canvas/previewDocument';
import { evictPreviewDocument, registerPreviewDocument } from '../ipc/siteCommands';
import { editorWorkerReport, loadedMonaco } from './editor/localMonaco';
import { planStoreDeploy } from '../services/deploy/deployRun';
import { setExportSliceChars } from '../services/export/frameSends';

export const AUTOMATION_GLOBAL = '__marlixAutomation';
/** How long a test's whole load waits for the canvas to compile the store's page. */
const CAUGHT_UP_WAIT_MS = 10_000;

export function installAutomationHooks(win: Window): void {
  if (win.navigator.webdriver !== true) return;
  const providers = Object.freeze({
    complete,
    streamComplete,
    readSettings: readProviderSettings,
    updateSettings: updateProviderSettings,
  });
  Object.defineProperty(win, AUTOMATION_GLOBAL, {
    value: Object.freeze({
      store: projectStore,
      previewStorage: previewStorageSnapshot,
      // Why the previews loaded whole documents for edits they could not take in place.
      previewFallbacks,
      // Why device views waited for their own compile of an edit instead of taking it with the canvas.
      deviceWaits,
      // The canvas's newest compile served as a whole document (to compare with what edits in place made of
      // the shown page), and its release.
      wholeCanvasDocument: async () => {
        // The canvas compiles after input pauses: the newest compile is the store's page once it has caught up.
        const until = performance.now() + CAUGHT_UP_WAIT_MS;
        while (!canvasCompiled(projectStore.getState().tree) && performance.now() < until)
          await new Promise((settle) => setTimeout(settle, 20));
        const text = wholeCanvasDocument();
        if (text === null) return null;
        const id = await registerPreviewDocument(text);
        return { id, url: previewUrlFor(id) };
      },
      // A device view's newest document served whole, likewise.
      wholeDeviceDocument: async (viewportId: string) => {
        const text = newestDeviceDocument(viewportId);
        if (text === null) return null;
        const id = await registerPreviewDocument(text);
        return { id, url: previewUrlFor(id) };
      },
      releaseDocument: (id: string) => evictPreviewDocument(id),
      providers,
      compile,
      editorWorkers: editorWorkerReport,
      editor: loadedMonaco,
      adopt: Object.freeze({ adoptFromBody, diffAdoption, createTree }),
      // What the Deploy panel would send, so a benchmark can time the host's run alone on the same files.
      deployPlan: (customScript: string) => planStoreDeploy(projectStore, customScript),
      // The length of the slices a site export sends its documents in (0 restores the window's own).
      exportSliceChars: setExportSliceChars,
    }),
    configurable: true,
  });
}
