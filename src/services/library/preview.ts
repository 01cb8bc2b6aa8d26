// A snippet's live preview: a one-snippet page compiled by the site compiler, exactly as the canvas would
// compile it, so the preview shows what placing it gives.

import { buildDocumentHtml, compile } from '../../compiler';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import { createTree, defaultProps, nextElementId, withElements } from '../../ir/insert';
import type { Element, JsonObject } from '../../ir/types';

export interface PreviewResult {
  document: string;
  warnings: string[];
}

export const NOT_COMPILED_WARNING = 'This snippet could not be compiled, so it has no preview.';

export function previewDocument(record: SnippetV2, declared?: Readonly<Record<string, unknown>>): PreviewResult {
  try {
    const tree = createTree('div');
    const root = tree.elements.get(tree.root)!;
    const id = nextElementId(tree, tree.root, 'snippet');
    const snippet = {
      id,
      name: record.name,
      type: 'snippet',
      kind: 'flow',
      snippetId: record.id,
      props: defaultProps('snippet'),
      params: (declared === undefined ? {} : { ...declared }) as JsonObject,
      children: [],
      bindings: [],
      requires: [],
      parent: tree.root,
    } as unknown as Element;
    const withSnippet = withElements(tree, [{ ...root, children: [id] } as Element, snippet]);
    const result = compile(withSnippet, { snippets: { [record.id]: record } });
    return {
      document: buildDocumentHtml(result, { title: record.name }),
      warnings: result.warnings.map((w) => w.message),
    };
  } catch {
    return { document: '', warnings: [NOT_COMPILED_WARNING] };
  }
}

/** The channel a preview's error reports travel on. */
export const PREVIEW_CHANNEL = 'quindel-library-preview';

// Runs first in the preview: reports the first few uncaught errors of the snippet's script to the panel.
const REPORTER = `<script>(function () {
  var sent = 0;
  function report(message) {
    if (sent++ >= 3) return;
    try { parent.postMessage(JSON.stringify({ channel: '${'quindel-library-preview'}', message: String(message).slice(0, 300) }), '*'); } catch (e) {}
  }
  window.addEventListener('error', function (e) { report(e.message || 'an error without a message'); });
  window.addEventListener('unhandledrejection', function (e) { report(e.reason && e.reason.message ? e.reason.message : String(e.reason)); });
})();</script>`;

/** The document with the error reporter as the first thing its head runs. */
export function withErrorReporter(documentText: string): string {
  const head = /<head[^>]*>/i.exec(documentText);
  if (head === null) return `${REPORTER}\n${documentText}`;
  const at = head.index + head[0].length;
  return `${documentText.slice(0, at)}\n${REPORTER}${documentText.slice(at)}`;
}
