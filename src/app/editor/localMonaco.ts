// The code editor and its two workers, loaded from the application's own assets the first time a region
// opens. The workers are bundled as classic worker scripts beside the interface, so the host serves them from
// the embedded assets like any other file and nothing is fetched from elsewhere.

import type * as Monaco from 'monaco-editor';

export type MonacoNamespace = typeof Monaco;

/** The worker labels the script-language service asks for; every other label gets the editor worker. */
const SCRIPT_LABELS = new Set(['typescript', 'javascript']);

interface WorkerEnvironment {
  getWorker(workerId: string, label: string): Worker;
}

type WorkerKind = 'editor' | 'script';

interface WorkerRecord {
  kind: WorkerKind;
  worker: Worker;
  messages: number;
  errors: number;
}

const started: WorkerRecord[] = [];

function watched(kind: WorkerKind, worker: Worker): Worker {
  const record: WorkerRecord = { kind, worker, messages: 0, errors: 0 };
  worker.addEventListener('message', () => {
    record.messages += 1;
  });
  worker.addEventListener('error', () => {
    record.errors += 1;
  });
  started.push(record);
  return worker;
}

export interface WorkerReport {
  kind: WorkerKind;
  /** A real dedicated worker, not code run on the page's own thread. */
  isWorker: boolean;
  /** Messages the worker has sent back: it started and answers. */
  messages: number;
  errors: number;
}

/** The workers the editor has started, for the page's own check that they run as workers. */
export function editorWorkerReport(): WorkerReport[] {
  return started.map((r) => ({
    kind: r.kind,
    isWorker: r.worker instanceof Worker,
    messages: r.messages,
    errors: r.errors,
  }));
}

let loading: Promise<MonacoNamespace> | null = null;
let loaded: MonacoNamespace | null = null;

/** The editor namespace once loaded, else null. */
export function loadedMonaco(): MonacoNamespace | null {
  return loaded;
}

async function load(): Promise<MonacoNamespace> {
  const [monaco, editorWorker, scriptWorker] = await Promise.all([
    import('./monacoSetup'),
    import('monaco-editor/editor/editor.worker.js?worker'),
    import('monaco-editor/language/typescript/ts.worker.js?worker'),
  ]);
  const EditorWorker = editorWorker.default;
  const ScriptWorker = scriptWorker.default;
  const environment: WorkerEnvironment = {
    getWorker(_workerId, label) {
      return SCRIPT_LABELS.has(label) ? watched('script', new ScriptWorker()) : watched('editor', new EditorWorker());
    },
  };
  (globalThis as { MonacoEnvironment?: WorkerEnvironment }).MonacoEnvironment = environment;
  loaded = monaco.monaco;
  return monaco.monaco;
}

/**
 * The editor namespace, loaded once. A failed load is forgotten, so a later region may try again; the
 * caller shows the plain text area meanwhile.
 */
export function configureLocalMonaco(): Promise<MonacoNamespace> {
  if (loading === null) {
    loading = load();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}
