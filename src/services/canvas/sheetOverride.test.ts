import { describe, expect, it } from 'vitest';
import { OVERRIDE_LIMIT, sheetOverride } from './sheetOverride';

// Shaped as the compiler writes a page's sheet: head blocks, one block per element rule, then the tail.
const HEAD = [
  '  /* Generated */',
  '  *, *::before, *::after { box-sizing: border-box; }',
  '  :root {\n    --mx-brand: #8a4b2a;\n  }',
];
const rule = (id: string, lines: string[], state = '') =>
  `  .el-${id}${state ? `:where(:${state})` : ''} {\n${lines.map((l) => `    ${l};\n`).join('')}  }`;
const TAIL = [
  '  @media (max-width: 767px) {\n    .el-b { position: static; }\n  }',
  '  .sn-cta { background: #0f766e; }\n  .sn-cta a { color: inherit; }',
];
const sheet = (rules: string[], tail = TAIL, head = HEAD) => `\n${[...head, ...rules, ...tail].join('\n\n')}\n  `;
/** The answer for the edited elements' rules and the later blocks, as the sheet's text has them. */
const appended = (own: string[], later = TAIL) => ({
  own: own.join('\n\n'),
  ids: [...new Set(own.map((block) => /\.el-([a-z]+)/.exec(block)![1]))],
  later: `${later.join('\n\n')}\n  `,
});

const A = rule('a', ['display: flex', 'color: red']);
const B = rule('b', ['background-color: blue', 'display: flex']);
const B_HOVER = rule('b', ['color: white'], 'hover');
const C = rule('c', ['margin: 0']);

describe('sheetOverride', () => {
  const before = sheet([A, B, B_HOVER, C]);

  it('appends the edited rule with its element’s later rules, then every later block that is not another element’s own rule', () => {
    const B2 = rule('b', ['background-color: rgb(1, 2, 3)', 'display: flex']);
    // The element's own state rule after it stays after it.
    expect(sheetOverride(before, sheet([A, B2, B_HOVER, C]))).toEqual(appended([B2, B_HOVER]));
  });

  it('takes an element rule near the end, and a first element rule, the same way', () => {
    const C2 = rule('c', ['margin: 0', 'padding: 4px']);
    expect(sheetOverride(before, sheet([A, B, B_HOVER, C2]))).toEqual(appended([C2]));
    const A2 = rule('a', ['color: green', 'display: flex']);
    expect(sheetOverride(before, sheet([A2, B, B_HOVER, C]))).toEqual(appended([A2]));
  });

  it('takes a state rule added to an element', () => {
    const A_FOCUS = rule('a', ['outline: none'], 'focus');
    // The next rule comes along (the texts' shared prefix and suffix overlap there); appending it again is harmless.
    expect(sheetOverride(before, sheet([A, A_FOCUS, B, B_HOVER, C]))).toEqual(appended([A_FOCUS, B, B_HOVER]));
  });

  it('answers each edit for its own elements when edits leave the same text after them', () => {
    // Both edits end at b's rule, so what follows is the same text; a's state rule there is taken only with a.
    const A_HOVER = rule('a', ['color: black'], 'hover');
    const was = sheet([A, B, A_HOVER, C]);
    const A2 = rule('a', ['color: green', 'display: flex']);
    const B2 = rule('b', ['background-color: rgb(1, 2, 3)', 'display: flex']);
    const onlyB = () => expect(sheetOverride(was, sheet([A, B2, A_HOVER, C]))).toEqual(appended([B2]));
    onlyB();
    expect(sheetOverride(was, sheet([A2, B2, A_HOVER, C]))).toEqual(appended([A2, B2, A_HOVER]));
    onlyB();
  });

  const refused: Array<[string, string]> = [
    ['a property taken away (its old value would stay)', sheet([A, rule('b', ['display: flex']), B_HOVER, C])],
    ['a state rule taken away', sheet([A, B, C])],
    [
      'a token changed (not an element rule)',
      sheet([A, B, B_HOVER, C], TAIL, [HEAD[0], HEAD[1], '  :root {\n    --mx-brand: #000;\n  }']),
    ],
    ['a tail block changed', sheet([A, B, B_HOVER, C], [TAIL[0], '  .sn-cta { background: red; }'])],
    ['an element rule gone', sheet([A, B, B_HOVER])],
  ];
  it.each(refused)('refuses %s', (_what, after) => {
    expect(sheetOverride(before, after)).toBeNull();
  });

  it('refuses to override an !important declaration, and refuses equal sheets', () => {
    const important = sheet([A, rule('b', ['background-color: blue !important', 'display: flex']), C]);
    expect(sheetOverride(important, sheet([A, rule('b', ['background-color: red', 'display: flex']), C]))).toBeNull();
    expect(sheetOverride(before, before)).toBeNull();
  });

  it('refuses when the blocks to append are too long to be cheap', () => {
    const big = [`  .sn-big { content: "${'x'.repeat(OVERRIDE_LIMIT)}"; }`];
    expect(
      sheetOverride(sheet([A, B], big), sheet([A, rule('b', ['background-color: red', 'display: flex'])], big)),
    ).toBeNull();
  });

  it('keeps later blocks whole when one holds an element rule inside a media block', () => {
    const media = ['  @media (max-width: 767px) {\n\n    .el-c {\n      margin: 1px;\n    }\n\n  }'];
    const A2 = rule('a', ['color: blue', 'display: flex']);
    expect(sheetOverride(sheet([A, C], media), sheet([A2, C], media))).toEqual(appended([A2], media));
  });
});
