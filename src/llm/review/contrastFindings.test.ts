import { describe, expect, it } from 'vitest';

import { setStyle } from '../../ir/edit';
import { buildTree } from '../../ir/testSupport';
import type { ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { contrastFindings, parseDeclaredColour } from './contrastFindings';

function styled(declarations: Record<string, string>[]): { tree: ElementTree; ids: string[] } {
  let tree = buildTree(declarations.map(() => 'text'));
  const ids = [...findElement(tree, tree.root)!.children];
  declarations.forEach((style, i) => {
    tree = setStyle(tree, ids[i], style);
  });
  return { tree, ids };
}

describe('contrastFindings', () => {
  it.each([
    ['grey on white fails for ordinary text', { color: '#949494', 'background-color': '#ffffff' }, 4.5, false],
    ['the shorthand background is read when no background-color', { color: '#999', background: '#FFF' }, 4.5, false],
    [
      'rgba colours with any alpha are read',
      { color: 'rgba(150, 150, 150, 0.5)', 'background-color': 'rgb(255,255,255)' },
      4.5,
      false,
    ],
    ['24px text is large', { color: '#aaaaaa', 'background-color': '#ffffff', 'font-size': '24px' }, 3, true],
    [
      '18.66px bold text is large',
      { color: '#aaaaaa', 'background-color': '#ffffff', 'font-size': '18.66PX', 'font-weight': 'bold' },
      3,
      true,
    ],
    [
      '18.66px weight 700 text is large',
      { color: '#aaaaaa', 'background-color': '#ffffff', 'font-size': '19px', 'font-weight': '700' },
      3,
      true,
    ],
    [
      '18.66px weight 600 text is not large',
      { color: '#949494', 'background-color': '#ffffff', 'font-size': '19px', 'font-weight': '600' },
      4.5,
      false,
    ],
    [
      'a size in rem is not large',
      { color: '#949494', 'background-color': '#ffffff', 'font-size': '3rem' },
      4.5,
      false,
    ],
  ])('%s', (_label, style, threshold, largeText) => {
    const { tree, ids } = styled([style]);
    const [finding] = contrastFindings(tree);
    expect(finding).toMatchObject({ elementId: ids[0], threshold, largeText, foreground: style.color });
    expect(finding.ratio).toBeLessThan(threshold);
  });

  it.each([
    ['black on white', { color: '#000', 'background-color': '#fff' }],
    ['a large pair at 3:1 or more', { color: '#949494', 'background-color': '#ffffff', 'font-size': '24px' }],
    ['an unparsable colour', { color: 'red', 'background-color': '#fff' }],
    ['a token reference', { color: 'var(--ink)', 'background-color': '#fff' }],
    ['no background', { color: '#eee' }],
    ['a channel past 255', { color: 'rgb(300, 0, 0)', 'background-color': '#fff' }],
  ])('passes or skips %s', (_label, style) => {
    expect(contrastFindings(styled([style]).tree)).toEqual([]);
  });

  it('keeps the declared values verbatim and the tree order', () => {
    const { tree, ids } = styled([
      { color: '#777', 'background-color': '#888' },
      { color: '#000', 'background-color': '#fff' },
      { color: 'rgb(200, 200, 200)', background: '#FFFFFF' },
    ]);
    const findings = contrastFindings(tree);
    expect(findings.map((f) => [f.elementId, f.foreground, f.background])).toEqual([
      [ids[0], '#777', '#888'],
      [ids[2], 'rgb(200, 200, 200)', '#FFFFFF'],
    ]);
  });

  it('parses the colour forms it promises', () => {
    expect(parseDeclaredColour('#aBc')).toEqual([170, 187, 204]);
    expect(parseDeclaredColour('RGB(1, 2, 3)')).toEqual([1, 2, 3]);
    expect(parseDeclaredColour('#abcd')).toBeNull();
    expect(parseDeclaredColour('rgb(1.5, 2, 3)')).toBeNull();
  });
});
