// The PHP check of the backend handler file the page ships: run once per quiet period after the file last
// changed, and shown only while its run is still the newest.

import { useEffect, useRef, useState } from 'react';

import { collectHandlers, emitBackendFiles } from '../../compiler/php';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import type { DbDriver, ElementTree } from '../../ir/types';
import type { PhpLintReport } from '../../ipc/types';

/** The text of the handler file, or "" for a page without handlers (which ships no PHP). */
export function backendHandlerPhp(tree: ElementTree, snippets: SnippetRegistry, driver: DbDriver | undefined): string {
  const files = emitBackendFiles(collectHandlers(tree, snippets), { driver: driver === 'mysql' ? 'mysql' : 'sqlite' });
  return files.get('mx-handlers.php') ?? '';
}

export interface PhpCheckState {
  /** Incremented on every change of the file or the delay. */
  run: number;
  report: PhpLintReport | null;
  /** The file the report is about; "" while no report is shown. */
  checkedPhp: string;
}

/**
 * Waits `delayMs` of quiet after the last change of `php`, then checks it. A check that answers after a newer
 * change never shows its report; a rejected check clears the strip, again only for the newest run.
 */
export function usePhpCheck(
  php: string,
  delayMs: number,
  lint: (source: string) => Promise<PhpLintReport>,
): PhpCheckState {
  const [state, setState] = useState<PhpCheckState>({ run: 0, report: null, checkedPhp: '' });
  const runRef = useRef(0);
  const lintRef = useRef(lint);
  lintRef.current = lint;
  useEffect(() => {
    runRef.current += 1;
    const run = runRef.current;
    if (php === '') {
      setState({ run, report: null, checkedPhp: '' });
      return undefined;
    }
    setState((was) => ({ ...was, run }));
    const timer = setTimeout(() => {
      lintRef.current(php).then(
        (report) => {
          if (runRef.current === run) setState({ run, report, checkedPhp: php });
        },
        () => {
          if (runRef.current === run) setState({ run, report: null, checkedPhp: '' });
        },
      );
    }, delayMs);
    return () => clearTimeout(timer);
  }, [php, delayMs]);
  return state;
}
