import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { renderBlocks } from './renderBlocks';

const text = (t: string) => ({ text: t, kind: 'text', level: 0 });
const item = (t: string) => ({ text: t, kind: 'item', level: 0 });
const heading = (t: string, level: number) => ({ text: t, kind: 'heading', level });
const rule = { text: '', kind: 'rule', level: 0 };

describe('the attribution Markdown subset', () => {
  it.each([
    ['a hard-wrapped paragraph is one paragraph', 'one\ntwo\r\nthree', [text('one two three')]],
    ['a blank line ends a group', 'one\n\n  two  ', [text('one'), text('two')]],
    [
      'a bullet with an indented continuation is one item',
      '- first\n  goes on\n* second',
      [item('first goes on'), item('second')],
    ],
    ['headings by depth', '# One\n### Three\n###### Six', [heading('One', 1), heading('Three', 3), heading('Six', 6)]],
    ['seven hashes are text', '####### seven', [text('####### seven')]],
    ['a hash without a space is text', '#tag', [text('#tag')]],
    ['rules of three or more', '---\n***\n___\n--', [rule, rule, rule, text('--')]],
    [
      'a link gives its text and target',
      'see [the site](https://example.org) now',
      [text('see the site (https://example.org) now')],
    ],
    ['asterisks inside a code span stay', 'run `a *b* c` here', [text('run a *b* c here')]],
    ['strong and emphasis, nested', '**bold** and *soft* and **all *of* it**', [text('bold and soft and all of it')]],
    ['an item after a paragraph line opens the item', 'lead\n- point', [text('lead'), item('point')]],
    [
      'a heading after a paragraph line ends it',
      'lead\n## Next\nafter',
      [text('lead'), heading('Next', 2), text('after')],
    ],
  ] as const)('%s', (_name, source, blocks) => {
    expect(renderBlocks(source)).toEqual(blocks);
  });

  it('reads the shipping attribution document with its heading first and no code fences left', () => {
    const doc = readFileSync(resolve('resources/corpus/ATTRIBUTION.md'), 'utf8');
    const blocks = renderBlocks(doc);
    expect(blocks[0]).toEqual(heading('Attribution', 1));
    expect(blocks.some((b) => b.kind === 'heading' && b.text === 'Components of the interface')).toBe(true);
    expect(blocks.some((b) => b.text.includes('```'))).toBe(false);
    expect(blocks.some((b) => b.text.includes('Permission is hereby granted'))).toBe(true);
  });
});
