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
