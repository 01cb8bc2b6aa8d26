import { describe, expect, it } from 'vitest';
import { groupedElementRules, withGroupedElementRules } from './groupedSheet';

// Shaped as the compiler writes a page's sheet: head blocks, one block per element rule, then media blocks and
// snippet sheets, blocks one empty line apart.
const rule = (id: string, lines: string[], state = '') =>
  `  .el-${id}${state ? `:where(:${state})` : ''} {\n${lines.map((l) => `    ${l};\n`).join('')}  }`;
const sheet = (blocks: string[]) => `\n${blocks.join('\n\n')}\n  `;
const HEAD = '  *, *::before, *::after { box-sizing: border-box; }';
const RED = ['color: red'];
const BLUE = ['color: blue'];

/**
 * Every rule that applies to a node with the given element classes, in cascade order, as (selector kind,
 * declarations): an element's own rule applies when its selector list names one of the classes, any other
 * block (head, media, snippet sheets) is taken as applying to every node. Merging is faithful when this list
 * is the same before and after for every node.
 */
function cascadeFor(text: string, classes: readonly string[]): string[] {
  const out: string[] = [];
  let depth = 0;
  for (const block of text.split('\n\n')) {
    const own =
      depth === 0
        ? /^\s*((?:\.el-[A-Za-z0-9_-]+(?::where\(:[a-z-]+\))?(?:, )?)+) \{\n([^{}]*)\}\s*$/.exec(block)
        : null;
    if (own === null) {
      for (const c of block) depth += c === '{' ? 1 : c === '}' ? -1 : 0;
      out.push(`other ${block.trim()}`);
      continue;
    }
    for (const selector of own[1].split(', ')) {
      const m = /^\.el-([A-Za-z0-9_-]+)(.*)$/.exec(selector)!;
      if (classes.includes(m[1])) out.push(`${m[2] || 'plain'} ${own[2].trim()}`);
    }
  }
  return out;
}

/** A random sheet of the compiler's shape over a few elements and declaration blocks (seeded, repeatable). */
function randomSheet(seed: number): { text: string; ids: string[] } {
  let state = seed;
  const next = (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const ids = ['a', 'b', 'c', 'd', 'e', 'f'];
  const bodies = [RED, BLUE, ['color: red', 'margin: 0'], ['display: flex']];
  const blocks = [HEAD];
  for (let i = 0; i < 24; i += 1) {
    const id = ids[next(ids.length)];
    const pick = next(10);
    if (pick < 6) blocks.push(rule(id, bodies[next(bodies.length)]));
    else if (pick < 8) blocks.push(rule(id, bodies[next(bodies.length)], next(2) === 0 ? 'hover' : 'focus'));
    else if (pick < 9)
      blocks.push(`  @media (max-width: 768px) {\n\n${rule(id, RED)}\n\n${rule(ids[next(6)], RED)}\n  }`);
    else blocks.push('  .sn-card { color: green; }');
  }
  return { text: sheet(blocks), ids };
}

describe('groupedElementRules', () => {
  it('merges identical plain rules into the first one’s place, leaving state rules and other blocks where they were', () => {
    const before = sheet([
      HEAD,
      rule('a', RED),
      rule('b', BLUE),
      rule('b', RED, 'hover'),
      rule('c', RED),
      rule('d', BLUE),
    ]);
    expect(groupedElementRules(before)).toBe(
      sheet([
        HEAD,
        '  .el-a, .el-c {\n    color: red;\n  }',
        '  .el-b, .el-d {\n    color: blue;\n  }',
        rule('b', RED, 'hover'),
      ]),
    );
  });

  it.each([
    ['a block that may match any element', [rule('a', RED), '  .sn-card { color: green; }', rule('b', RED)]],
    ['a media block', [rule('a', RED), `  @media (max-width: 768px) {\n${rule('a', BLUE)}\n  }`, rule('b', RED)]],
    ['a rule of the element’s own', [rule('a', RED), rule('b', BLUE, 'hover'), rule('b', RED)]],
    [
      'identical rules inside a media block',
      [`  @media (max-width: 768px) {\n\n${rule('a', RED)}\n\n${rule('b', RED)}\n  }`],
    ],
    ['state rules alone', [rule('a', RED, 'hover'), rule('b', RED, 'hover')]],
  ])('moves no rule over %s', (_what, blocks) => {
    const before = sheet(blocks);
    expect(groupedElementRules(before)).toBe(before);
  });

  it('keeps the cascade of every element, and of a node carrying two elements’ classes, on random sheets', () => {
    for (let seed = 1; seed <= 300; seed += 1) {
      const { text, ids } = randomSheet(seed);
      const after = groupedElementRules(text, new Set(['e', 'f']));
      for (const classes of [...ids.map((id) => [id]), ['e', 'f']]) {
        expect(cascadeFor(after, classes), `seed ${seed}, ${classes.join(' ')}`).toEqual(cascadeFor(text, classes));
      }
    }
  });
});

describe('withGroupedElementRules', () => {
  const page = (markup: string) =>
    `<!doctype html><html><head><style>${sheet([HEAD, rule('a', RED), rule('b', BLUE), rule('c', RED)])}</style></head><body>${markup}</body></html>`;

  it('merges the head’s sheet and leaves the rest of the document as it was', () => {
    const markup = '<p class="el-a">1</p><p class="el-b">2</p><p class="el-c">3</p><style>.el-x{}\n\n.el-y{}</style>';
    const out = withGroupedElementRules(page(markup));
    expect(out).toContain('.el-a, .el-c {');
    expect(out.endsWith(`<body>${markup}</body></html>`)).toBe(true);
  });

  it.each([
    ['double quotes', '<p class="el-c el-a">x</p>'],
    ['single quotes', "<p class='mxx-1 el-a  el-c'>x</p>"],
  ])('keeps in place the rules of elements whose classes one node carries together (%s)', (_quoting, markup) => {
    expect(withGroupedElementRules(page(markup))).toBe(page(markup));
  });

  it('leaves a document without a head sheet as it is', () => {
    const text = '<html><head></head><body><style>.el-a {\n}\n\n.el-b {\n}</style></body></html>';
    expect(withGroupedElementRules(text)).toBe(text);
  });
});
