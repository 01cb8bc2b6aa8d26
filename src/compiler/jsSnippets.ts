// The placed records' scripts, in hook order. A record that needs consent is written as a registration
// the consent runtime runs once the visitor agrees; the runtime itself comes after every other snippet
// block, so every registration is in place before it looks at the registry.

import { isPlainRecord } from '../ir/own';
import type { ElementTree } from '../ir/types';
import { jsString } from './jsText';
import { codeBlock, consentGateFor, orderSnippetsForJs, placedSnippets, renderSnippetSlot } from './snippets';
import type { EmitContext } from './types';

function registration(category: unknown, requiresReload: boolean, rendering: string): string {
  return [
    'window.__mxConsent = window.__mxConsent || { registry: [] };',
    'window.__mxConsent.registry.push({',
    `  category: ${jsString(String(category))},`,
    `  requiresReload: ${requiresReload ? 'true' : 'false'},`,
    '  run: function () {',
    // Verbatim on lines of its own: a script ending in a line comment cannot swallow the closing brace.
    rendering,
    '  }',
    '});',
  ].join('\n');
}

/** One block per placed record with a script: plain ones and registrations in hook order, runtimes last. */
export function snippetBlocks(tree: ElementTree, context: EmitContext): string[] {
  const blocks: string[] = [];
  const runtimes: string[] = [];
  for (const { element, snippet } of orderSnippetsForJs(context, placedSnippets(tree, context))) {
    const rendering = renderSnippetSlot(context, element, snippet, codeBlock(snippet, 'javascript_code'), 'js').trim();
    if (rendering === '') continue;
    const gate = consentGateFor(snippet);
    if (gate.kind === 'plain') blocks.push(rendering);
    else if (gate.kind === 'runtime') runtimes.push(rendering);
    else {
      const consent: unknown = gate.consent;
      const declared = isPlainRecord(consent) ? consent : {};
      blocks.push(registration(declared.category, declared.requiresReload === true, rendering));
    }
  }
  return [...blocks, ...runtimes];
}
