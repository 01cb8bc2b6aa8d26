// The 201-element subtree the capture benchmark captures, built through the project store as the editor builds
// one: a section of twenty cards, each a div of nine texts and buttons with styles of their own, where every
// fifth card holds a placed library record that carries a script in place of its last child.

import type { SnippetV2 } from '../src/corpus/snippetRecord';
import type { ElementId } from '../src/ir/ids';
import type { ProjectStoreState } from '../src/store/types';

export const CARDS = 20;

/** Builds the subtree under the page's root; answers the section's id. */
export function buildSubtree(state: () => ProjectStoreState, scripted: readonly SnippetV2[]): ElementId {
  const root = state().tree.root;
  const section = state().insertElement(root, 'section', 0) as ElementId;
  state().setStyle(section, { padding: '24px', gap: '12px', display: 'grid', 'background-color': '#f4f6ff' });
  for (let i = 0; i < CARDS; i += 1) {
    const card = state().insertElement(section, 'div', i) as ElementId;
    state().setStyle(card, {
      padding: '12px',
      'border-radius': '8px',
      color: '#223355',
      'box-shadow': '0 1px 2px #0002',
    });
    const scriptedCard = i % 5 === 0 && scripted.length > 0;
    for (let j = 0; j < (scriptedCard ? 8 : 9); j += 1) {
      const type = j % 3 === 0 ? 'button' : 'text';
      const child = state().insertElement(card, type, j) as ElementId;
      state().setStyle(child, { margin: `${4 * (j % 3)}px`, 'font-size': `${14 + (j % 2) * 2}px` });
    }
    if (scriptedCard) state().placeSnippet({ snippet: scripted[(i / 5) % scripted.length], parentId: card });
  }
  return section;
}

/** Corpus records that carry a script and need nothing else placed first. */
export function scriptedRecords(records: readonly SnippetV2[]): SnippetV2[] {
  return records
    .filter((r) => typeof r.code_blocks.javascript_code === 'string' && r.code_blocks.javascript_code.trim() !== '')
    .filter((r) => r.requires.length === 0 && r.dependencies.length === 0 && r.review.verdict === 'pass')
    .slice(0, 4);
}

export function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
