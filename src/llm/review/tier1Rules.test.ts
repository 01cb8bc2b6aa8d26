import { describe, expect, it } from 'vitest';

import { contrastRatio } from '../../theme/contrast';
import { createElement } from '../../ir/insert';
import { buildTree, el, snippetRecord, withBinding } from '../../ir/testSupport';
import type { Requirement, SnippetId } from '../../ir/types';
import { REMOVE_DUPLICATE_REQUIREMENTS_LABEL } from './repairs';
import { compiledText, contextOf, detect, page, patch, summary } from './reviewTestSupport';
import { MOBILE_PROBE_WIDTH_PX, PLACEHOLDER_FINDING_CAP, TIER1_RULES, type OverflowProbe } from './tier1Rules';

const need = (role: string, satisfied?: boolean, reason = `needs ${role}`): Requirement =>
  satisfied === undefined ? { role, reason } : { role, reason, satisfied };

describe('the tier 1 rules', () => {
  it('run in their fixed order', () => {
    expect(TIER1_RULES.map((rule) => rule.id)).toEqual([
      'unresolved-requires',
      'dependency-conflicts',
      'duplicate-requirements',
      'output-balance',
      'placeholder-unresolved',
      'duplicate-stable-ids',
      'binding-missing-element',
      'contrast-below-aa',
      'anchored-no-mobile-handling',
      'mobile-overflow',
      'dead-branch-in-binding',
    ]);
  });
});

describe('unresolved-requires', () => {
  it('reports each unresolved role once, each under its own id', () => {
    let { tree, ids } = page(4);
    tree = patch(tree, ids[0], { requires: [need('tom-select'), need('google-fonts')] });
    tree = patch(tree, ids[1], { requires: [need('tom-select'), need('linked.trigger')] });
    tree = patch(tree, ids[2], { requires: [need('chart.js', true)] });
    tree = patch(tree, ids[3], { requires: [need('chart.js')] });
    const { rows, distinct } = summary(detect('unresolved-requires', contextOf(tree)));
    expect(rows).toEqual([
      [null, 'Nothing on the page satisfies the "tom-select" requirement.'],
      [null, 'Nothing on the page satisfies the "google-fonts" requirement.'],
    ]);
    expect(distinct).toBe(true);
  });
});

describe('dependency-conflicts', () => {
  it('reports each conflict of the placed snippets with its own message and id', () => {
    const reset = '* { box-sizing: border-box; }\n.x { color: red; }';
    const registry = {
      resetA: snippetRecord('resetA', {
        code_blocks: {
          html_code: '<div></div>',
          css_code: reset,
          javascript_code: 'React.useState(0);',
          php_code: null,
          sql_code: null,
        },
      }),
      resetB: snippetRecord('resetB', {
        code_blocks: {
          html_code: '<div></div>',
          css_code: reset,
          javascript_code: 'createApp({});',
          php_code: null,
          sql_code: null,
        },
      }),
    };
    let tree = buildTree([]);
    for (const snippetId of ['resetA', 'resetB']) {
      tree = createElement(tree, tree.root as never, 'snippet', undefined, { snippetId: snippetId as SnippetId }).tree;
    }
    const findings = detect('dependency-conflicts', contextOf(tree, { registry }));
    const { rows, distinct } = summary(findings);
    expect(rows.map(([element, message]) => [element, message.split(':')[0]])).toEqual([
      [null, "Conflicting 'css-reset'"],
      [null, "Conflicting 'framework-runtime'"],
    ]);
    expect(rows[0][1]).toContain('Claimed by resetA (css-reset), resetB (css-reset).');
    expect(distinct).toBe(true);
  });
});

describe('duplicate-requirements', () => {
  it('counts the distinct pairs listed twice and carries the one repair', () => {
    let { tree, ids } = page(2);
    const listed = [
      need('x', undefined, 'r'),
      need('x', true, 'r'),
      need('y', undefined, 'r'),
      need('y', undefined, 'r'),
      need('y', undefined, 'r'),
      need('x', undefined, 'other'),
    ];
    tree = patch(tree, ids[0], { requires: listed });
    tree = patch(tree, ids[1], { requires: [need('x'), need('y')] });
    const findings = detect('duplicate-requirements', contextOf(tree));
    expect(summary(findings).rows).toEqual([[ids[0], 'Text A declares 2 of its requirements twice.']]);
    const [finding] = findings;
    expect(finding.id).toBe(`tier1:duplicate-requirements:${ids[0]}`);
    expect(finding.autoFix?.label).toBe(REMOVE_DUPLICATE_REQUIREMENTS_LABEL);
    const repaired = finding.autoFix!.apply(tree);
    expect(el(repaired, ids[0]).requires).toEqual([
      need('x', undefined, 'r'),
      need('y', undefined, 'r'),
      need('x', undefined, 'other'),
    ]);
    expect(el(repaired, ids[1])).toBe(el(tree, ids[1]));
    expect(el(tree, ids[0]).requires).toHaveLength(6);
    // On a tree where the element is already clean, or gone, the repair changes nothing.
    expect(finding.autoFix!.apply(repaired)).toBe(repaired);
    const gone = { ...tree, elements: tree.elements.delete(ids[0]) };
    expect(finding.autoFix!.apply(gone)).toBe(gone);
  });
});

describe('output-balance', () => {
  it.each<[string, Partial<ReturnType<typeof compiledText>>, string[]]>([
    [
      'balanced output',
      { html: '<section><div><img src="a"><br/></div></section>', css: 'a { b: c; } @media (x) { a { b: c; } }' },
      [],
    ],
    [
      'a closing tag that does not match',
      { html: '<div><span></div>' },
      ['The compiled markup is unbalanced: closing </div> does not match opening <span>'],
    ],
    [
      'a closing tag with nothing open',
      { html: '</div>' },
      ['The compiled markup is unbalanced: closing </div> with no matching opening tag'],
    ],
    [
      'tags left open',
      { html: '<section><div>' },
      ['The compiled markup looks truncated: unclosed tag(s) at snippet boundary: section, div'],
    ],
    [
      'an unclosed block',
      { css: 'a { color: red;' },
      ['The compiled stylesheet is unbalanced: unbalanced CSS braces: 1 block(s) unclosed'],
    ],
    [
      'both texts at once',
      { html: '<div><p></span>', css: 'a {}}' },
      [
        'The compiled markup is unbalanced: closing </span> does not match opening <div>',
        'The compiled stylesheet is unbalanced: unbalanced CSS braces: closing brace without an opening',
      ],
    ],
  ])('%s', (_label, compiled, messages) => {
    const findings = detect('output-balance', contextOf(buildTree([]), { compiled: compiledText(compiled) }));
    expect(findings.map((finding) => finding.message)).toEqual(messages);
    expect(findings.every((finding) => finding.elementId === null)).toBe(true);
    expect(summary(findings).distinct).toBe(true);
  });
});

describe('placeholder-unresolved', () => {
  it('reports every occurrence in markup, stylesheet and script, each under its own id', () => {
    const compiled = compiledText({
      html: '<p>[[title]] and [[title]] but not [[ spaced ]] or [[a.b]]</p>',
      css: '.a::after { content: "[[x-y_1]]"; }',
      js: 'const s = "[[ok]]";',
    });
    const findings = detect('placeholder-unresolved', contextOf(buildTree([]), { compiled }));
    expect(summary(findings)).toEqual({
      rows: [
        [null, 'A [[title]] placeholder was left in the compiled markup.'],
        [null, 'A [[title]] placeholder was left in the compiled markup.'],
        [null, 'A [[x-y_1]] placeholder was left in the compiled stylesheet.'],
        [null, 'A [[ok]] placeholder was left in the compiled script.'],
      ],
      distinct: true,
    });
  });

  it('reports a flood up to its cap and one sentence for the rest', () => {
    const html = '[[a]]'.repeat(PLACEHOLDER_FINDING_CAP + 50);
    const findings = detect('placeholder-unresolved', contextOf(buildTree([]), { compiled: compiledText({ html }) }));
    expect(findings).toHaveLength(PLACEHOLDER_FINDING_CAP + 1);
    expect(findings.at(-1)!.message).toBe('50 more placeholders were left in the compiled markup.');
    expect(summary(findings).distinct).toBe(true);
  });
});

describe('duplicate-stable-ids', () => {
  it('reports a record under a stray key and each repeated listing of a child', () => {
    let { tree, ids } = page(2);
    tree = patch(tree, tree.root, { name: 'Page', children: [ids[0], ids[1], ids[0], ids[0]] });
    const copy = { ...el(tree, ids[1]) };
    tree = { ...tree, elements: tree.elements.set('T-stray', copy) };
    const { rows, distinct } = summary(detect('duplicate-stable-ids', contextOf(tree)));
    expect(rows).toEqual([
      [tree.root, `Page lists ${ids[0]} among its children twice.`],
      [tree.root, `Page lists ${ids[0]} among its children twice.`],
      [ids[1], `Element ${ids[1]} is stored under the key T-stray, which adoption may have broken.`],
    ]);
    expect(distinct).toBe(true);
  });
});

describe('binding-missing-element', () => {
  it('names what each binding lacks, one finding per binding even on one owner', () => {
    let { tree, ids } = page(2);
    tree = withBinding(tree, ids[0], 'click', [ids[1], 'ghost', 'ghost', 'other-ghost']);
    tree = withBinding(tree, ids[0], 'click', ['ghost']);
    tree = withBinding(tree, ids[1], 'click', [ids[0]]);
    const owner = el(tree, ids[1]);
    tree = patch(tree, ids[1], {
      bindings: [
        ...owner.bindings,
        { ...owner.bindings[0], id: 'b-moved', trigger: { element: 'gone', event: 'click' } },
      ],
    });
    const { rows, distinct } = summary(detect('binding-missing-element', contextOf(tree)));
    expect(rows).toEqual([
      [ids[0], `A binding on ${ids[0]} names ghost, other-ghost, which the page does not contain.`],
      [ids[0], `A binding on ${ids[0]} names ghost, which the page does not contain.`],
      [ids[1], `A binding on ${ids[1]} names gone, which the page does not contain.`],
    ]);
    expect(distinct).toBe(true);
  });
});

describe('contrast-below-aa', () => {
  const styled = (style: Record<string, string>) => {
    const { tree, ids } = page(1);
    return { tree: patch(tree, ids[0], { style }), id: ids[0] };
  };
  it.each<[string, Record<string, string>, string | null]>([
    [
      '#777 on #fff in 16px text fails',
      { color: '#777', 'background-color': '#fff', 'font-size': '16px' },
      "Text A's text contrast is 4.48:1, below the 4.5:1 the guidelines ask for.",
    ],
    [
      'the same colours at 24px pass the 3:1 threshold',
      { color: '#777', 'background-color': '#fff', 'font-size': '24px' },
      null,
    ],
    [
      'large pale text fails against 3:1',
      { color: '#aaa', background: '#FFFFFF', 'font-size': '24PX' },
      `Text A's text contrast is ${contrastRatio([170, 170, 170], [255, 255, 255]).toFixed(2)}:1, below the 3:1 the guidelines ask for.`,
    ],
    [
      'rgb() and rgba() channels are read',
      { color: 'rgb(119, 119, 119)', 'background-color': 'rgba(255,255,255,0.2)' },
      "Text A's text contrast is 4.48:1, below the 4.5:1 the guidelines ask for.",
    ],
    ['black on white passes', { color: '#000', 'background-color': '#fff' }, null],
  ])('%s', (_label, style, message) => {
    const { tree, id } = styled(style);
    const findings = detect('contrast-below-aa', contextOf(tree));
    expect(summary(findings).rows).toEqual(message === null ? [] : [[id, message]]);
  });

  it.each([
    ['named', 'grey', 'white'],
    ['hsl', 'hsl(0 0% 50%)', 'hsl(0, 0%, 100%)'],
    ['color-mix', 'color-mix(in srgb, #777 50%, white)', '#fff'],
    ['var()', 'var(--mx-ink)', 'var(--mx-paper, #fff)'],
    ['space-separated rgb', 'rgb(119 119 119)', '#fff'],
    ['four hex digits', '#7777', '#ffff'],
    ['keywords', 'currentColor', 'transparent'],
    ['a channel past 255', 'rgb(256, 0, 0)', '#fff'],
    ['an empty value', '', '#fff'],
  ])('skips colours it cannot read: %s', (_label, color, background) => {
    const { tree } = styled({ color, 'background-color': background });
    expect(detect('contrast-below-aa', contextOf(tree))).toEqual([]);
  });
});

describe('anchored-no-mobile-handling', () => {
  it.each<[string, Record<string, unknown>, string | null]>([
    [
      'fixed without an override',
      { kind: 'anchored', anchor: { strategy: 'fixed', left: 0, top: 0, width: 10, height: 10 } },
      'Text A uses the fixed strategy but declares no mobile override, so it keeps its desktop geometry at phone widths.',
    ],
    [
      'scale without an override',
      { kind: 'anchored', anchor: { strategy: 'scale', left: 0, top: 0, width: 10, height: 10 } },
      'Text A uses the scale strategy but declares no mobile override, so it keeps its desktop geometry at phone widths.',
    ],
    [
      'fixed with an override',
      {
        kind: 'anchored',
        anchor: { strategy: 'fixed', left: 0, top: 0, width: 10, height: 10 },
        mobile: { style: {}, maxWidth: 600 },
      },
      null,
    ],
    ['reflow', { kind: 'anchored', anchor: { strategy: 'reflow', left: 0, top: 0, width: 10, height: 10 } }, null],
    ['a flow element', { kind: 'flow' }, null],
    ['an anchored element without its anchor', { kind: 'anchored' }, null],
  ])('%s', (_label, fields, message) => {
    const { tree, ids } = page(1);
    const findings = detect('anchored-no-mobile-handling', contextOf(patch(tree, ids[0], fields)));
    expect(summary(findings).rows).toEqual(message === null ? [] : [[ids[0], message]]);
  });
});

describe('mobile-overflow', () => {
  it('reports each measurement at the phone width, skipping what it cannot read', () => {
    const { tree, ids } = page(2);
    const widths: number[] = [];
    const probe: OverflowProbe = (_tree, width) => {
      widths.push(width);
      return [
        { elementId: ids[0], widthPx: 420, overflowPx: 44.6 },
        { elementId: ids[0], widthPx: 400, overflowPx: 25.2 },
        null as never,
        { elementId: ids[1], widthPx: 380, overflowPx: Number.NaN },
      ];
    };
    const { rows, distinct } = summary(detect('mobile-overflow', contextOf(tree, { overflow: probe })));
    expect(widths).toEqual([MOBILE_PROBE_WIDTH_PX]);
    expect(rows).toEqual([
      [ids[0], 'Content overflows the 375px viewport by 45px.'],
      [ids[0], 'Content overflows the 375px viewport by 25px.'],
    ]);
    expect(distinct).toBe(true);
    expect(detect('mobile-overflow', contextOf(tree))).toEqual([]);
  });
});

describe('dead-branch-in-binding', () => {
  const body = [
    'if (false) { never(); }',
    'while ( 0 ) {}',
    "if('') {}",
    'if (``) {}',
    'if ("ok") { runs(); }',
    'if (0.5) {}',
    '// if (false) in a comment',
    '/* while (0) in a block',
    '   comment */',
    'const text = "if (false)";',
    'elif(false);',
    'while (false)',
  ].join('\n');

  it('reports each dead if and while of a hand-written body, and nothing of a wired binding', () => {
    let { tree, ids } = page(2);
    tree = withBinding(tree, ids[0], 'click', [], { isManual: true, params: { manualCode: body } });
    tree = withBinding(tree, ids[1], 'click', [], { isManual: false, params: { manualCode: body } });
    const { rows, distinct } = summary(detect('dead-branch-in-binding', contextOf(tree)));
    const line = (keyword: string) => [
      ids[0],
      `A hand-written binding on ${ids[0]} has a ${keyword} that can never run.`,
    ];
    expect(rows).toEqual([line('if'), line('while'), line('if'), line('if'), line('while')]);
    expect(distinct).toBe(true);
  });
});
