import { describe, expect, it } from 'vitest';

import { compilePreviewPage } from '../../compiler/previewPipeline';
import type { ElementId } from '../../ir/types';
import { storeWith } from '../../store/storeTestSupport';
import { insertedFragment, insertRequest, type Insertion } from './insertion';

// Shaped as the compiler writes a page: a head with the sheet (blocks one empty line apart), then the body's
// elements one to a line, indented by depth.
const rule = (id: string, body = 'display: flex;') => `  .el-${id} {\n    ${body}\n  }`;
const p = (id: string, text = 'Text') => `<p class="el-${id}" data-el-id="${id}">${text}</p>`;
const HEAD_RULES = ['  body { margin: 0; }', rule('D'), rule('S')];

interface Page {
  rules?: string[];
  children: string[];
  title?: string;
  end?: string;
}

function page({ rules = [], children, title = 'Home', end = '' }: Page): string {
  const sheet = [...HEAD_RULES, ...rules].join('\n\n');
  const inner = children.map((child) => `    ${child}\n`).join('');
  return `<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>${title}</title>
  <style>
  ${sheet.trimStart()}
  </style>
</head>
<body>
<div class="el-D" data-el-id="D">
  <section class="el-S" data-el-id="S">
${inner}  </section>
</div>
${end}</body>
</html>
`;
}

/** The shown document as the agent leaves it after the insertion. */
function applied(before: string, insertion: Insertion): string {
  const doc = new DOMParser().parseFromString(before, 'text/html');
  const byId = (id: string) => doc.querySelector(`[data-el-id="${id}"]`)!;
  const parent = byId(insertion.parent);
  const holder = doc.createElement('template');
  holder.innerHTML = insertion.html;
  const anchor = byId(insertion.anchor);
  const next = {
    before: anchor,
    after: anchor.nextSibling,
    first: parent.firstChild,
    last: null,
  }[insertion.place];
  parent.insertBefore(holder.content, next);
  return doc.body.innerHTML;
}

const bodyOf = (text: string) => new DOMParser().parseFromString(text, 'text/html').body.innerHTML;

const ABC = [p('A'), p('B'), p('C')];
const ABC_RULES = [rule('A'), rule('B'), rule('C')];
const NESTED = `<div class="el-N" data-el-id="N">
      <p class="el-M" data-el-id="M">Inner</p>
    </div>`;

describe('insertedFragment', () => {
  // [case, shown document, new document, the parent the markup goes into (null: the whole document loads)]
  const rows: Array<[string, string, string, string | null]> = [
    ['first child', page({ children: ABC }), page({ children: [p('N'), ...ABC] }), 'S'],
    ['middle child', page({ children: ABC }), page({ children: [p('A'), p('N'), p('B'), p('C')] }), 'S'],
    ['last child', page({ children: ABC }), page({ children: [...ABC, p('N')] }), 'S'],
    ['into an empty element', page({ children: [] }), page({ children: [p('N')] }), 'S'],
    ['nested markup', page({ children: ABC }), page({ children: [p('A'), NESTED, p('B'), p('C')] }), 'S'],
    [
      'two siblings in one run',
      page({ children: ABC }),
      page({ children: [p('A'), p('N'), p('O'), p('B'), p('C')] }),
      'S',
    ],
    [
      'with its own rules appended',
      page({ children: ABC, rules: ABC_RULES }),
      page({ children: [p('A'), p('N'), p('B'), p('C')], rules: [rule('A'), rule('N'), rule('B'), rule('C')] }),
      'S',
    ],
    [
      'a fragment holding a script',
      page({ children: ABC }),
      page({ children: [p('A'), `<div data-el-id="N"><script>run()</script></div>`, p('B'), p('C')] }),
      null,
    ],
    [
      'a fragment holding a frame',
      page({ children: ABC }),
      page({ children: [p('A'), `<div data-el-id="N"><iframe src="x.html"></iframe></div>`, p('B'), p('C')] }),
      null,
    ],
    [
      'a page with a script of its own',
      page({ children: ABC, end: '<script>start()</script>\n' }),
      page({ children: [...ABC, p('N')], end: '<script>start()</script>\n' }),
      null,
    ],
    ['two inserts', page({ children: ABC }), page({ children: [p('N'), p('A'), p('B'), p('O'), p('C')] }), null],
    ['a change in the head too', page({ children: ABC }), page({ children: [...ABC, p('N')], title: 'Other' }), null],
    [
      'a change of another element too',
      page({ children: ABC }),
      page({ children: [p('A', 'Changed'), p('B'), p('N'), p('C')] }),
      null,
    ],
    ['an element taken away', page({ children: ABC }), page({ children: [p('A'), p('C')] }), null],
    [
      'a sheet change that cannot be appended',
      page({ children: ABC, rules: ABC_RULES }),
      page({ children: [...ABC, p('N')], rules: [rule('A'), rule('C'), rule('N')] }),
      null,
    ],
    [
      'text put in, not an element',
      page({ children: ABC }),
      page({ children: [p('A'), 'loose text', p('B'), p('C')] }),
      null,
    ],
    [
      'into a table row, which the parser places by its own rules',
      page({ children: ['<table data-el-id="T"><tr data-el-id="R"><td data-el-id="A">x</td></tr></table>'] }),
      page({
        children: [
          '<table data-el-id="T"><tr data-el-id="R"><td data-el-id="A">x</td><td data-el-id="N">y</td></tr></table>',
        ],
      }),
      null,
    ],
  ];

  it.each(rows)('%s', (_name, before, after, parent) => {
    const insertion = insertedFragment(before, after);
    if (parent === null) {
      expect(insertion).toBeNull();
      return;
    }
    expect(insertion).not.toBeNull();
    expect(insertion!.parent).toBe(parent);
    expect(applied(before, insertion!)).toBe(bodyOf(after));
  });

  it('sends the new sheet and only the rules to append for it', () => {
    const before = page({ children: ABC, rules: ABC_RULES });
    const after = page({ children: [...ABC, p('N')], rules: [...ABC_RULES, rule('N', 'color: red;')] });
    const request = insertRequest(7, insertedFragment(before, after)!);
    expect(request).toMatchObject({ kind: 'insert', requestId: 7, parent: 'S', ids: ['N'] });
    expect((request as { append: string }).append.trim()).toBe(rule('N', 'color: red;').trim());
    expect((request as { css: string }).css).toContain('.el-N {');
    // Without a sheet change there is no sheet to take.
    expect(insertRequest(8, insertedFragment(page({ children: ABC }), page({ children: [...ABC, p('N')] }))!)).toEqual(
      expect.not.objectContaining({ css: expect.anything() }),
    );
  });

  it('takes a palette element dropped into a page the compiler wrote, first, between and last', () => {
    const store = storeWith({ home: ['section'] });
    const s = () => store.getState();
    const compiled = () =>
      compilePreviewPage({
        tree: s().tree,
        site: s().site,
        snippets: {},
        activePageId: s().activePageId,
        widthPx: 1440,
      }).documentHtml;
    const section = s().tree.elements.get(s().tree.root)!.children[0] as ElementId;
    const steps: Array<() => unknown> = [
      () => s().insertElement(section, 'text', 0),
      () => s().insertElement(section, 'button', 0),
      () => s().insertElement(section, 'image', 1),
      () => s().insertElement(section, 'section', 3),
      () => s().insertElement(section, 'text', 2),
    ];
    for (const step of steps) {
      const before = compiled();
      step();
      const after = compiled();
      const insertion = insertedFragment(before, after);
      expect(insertion?.parent).toBe(section);
      expect(applied(before, insertion!)).toBe(bodyOf(after));
    }
  });
});
