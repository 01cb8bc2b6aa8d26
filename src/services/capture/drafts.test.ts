import { describe, expect, it } from 'vitest';
import { PAGES, TOKENS, node, pageTree, snippetNode } from '../../compiler/testSite';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { ElementId } from '../../ir/ids';
import { parameter, snippetRecord } from '../../ir/testSupport';
import {
  DESCRIPTION_REASON,
  HOOK_REASON,
  TAG_REASON,
  baseCaptureRecord,
  captureInputProblems,
  checkSavable,
  draftFromElement,
  draftFromReference,
  draftFromSelection,
  hasDescription,
} from './drafts';

describe('checkSavable', () => {
  const withHookAndTag = (description: string): SnippetV2 => ({
    ...baseCaptureRecord('x', description),
    hooks: [{ name: 'dom.query', weight: 200 }],
    tags: ['t'],
  });
  const cases: Array<[string, SnippetV2, string[]]> = [
    ['an empty record', baseCaptureRecord('', ''), [DESCRIPTION_REASON, HOOK_REASON, TAG_REASON]],
    ['a seven-character description', withHookAndTag('Short x'), [DESCRIPTION_REASON]],
    ['todo and another word', withHookAndTag('TODO describe'), [DESCRIPTION_REASON]],
    ['n/a as a whole word', withHookAndTag('Value is n/a here'), [DESCRIPTION_REASON]],
    ['a plain 17-character sentence', withHookAndTag('Shows the prices.'), []],
    ['todo inside a longer word', withHookAndTag('A todolist widget'), []],
  ];
  it.each(cases)('%s', (_label, record, reasons) => {
    expect(checkSavable(record)).toEqual({ ok: reasons.length === 0, reasons });
  });
  it('reads lorem ipsum in any case as saying nothing', () => {
    expect(hasDescription('Lorem Ipsum dolor sit')).toBe(false);
  });
});

describe('draftFromSelection', () => {
  it('infers, parameterises, converts retired placeholders and gates the record as a fragment', async () => {
    const css = '.card { color: #3366ff; border-color: #3366ff; background: #fff; padding: [[GAP]]; }';
    const draft = await draftFromSelection(css, { language: 'css', tags: ['mine'], description: '' });
    expect(draft.source).toBe('editor-selection');
    expect(draft.snippet.code_blocks).toMatchObject({
      css_code: '.card { color: {{color}}; border-color: {{color}}; background: #fff; padding: {{gap}}; }',
      html_code: null,
      javascript_code: null,
    });
    expect(draft.snippet.parameters.map((p) => [p.name, p.default])).toEqual([['color', '#3366ff']]);
    // The given tags come first; an emptied description is honoured, and refused at save.
    expect(draft.snippet.tags.slice(0, 2)).toEqual(['mine', 'color']);
    expect(draft.snippet.description).toBe('');
    expect(draft.snippet.category).toBe('user-capture');
    expect(draft.gate.stagesExecuted).toEqual(['structural', 'syntax', 'static', 'linkage']);
    // The same selection under the same name is one record.
    expect((await draftFromSelection(css, { language: 'css' })).snippet.id).toBe(draft.snippet.id);
  });
});

describe('draftFromReference', () => {
  const cases: Array<[string, string, string]> = [
    ['markup', '  <ul class="x"><li>a</li></ul>', 'html_code'],
    ['a stylesheet', '.x { color: red }', 'css_code'],
    ['a script', 'const a = b < c;', 'javascript_code'],
  ];
  it.each(cases)('puts %s in its slot and names its source', async (_label, code, slot) => {
    const draft = await draftFromReference(
      { name: 'Ref', description: 'From the web.', code },
      { source: 'MDN', url: 'https://x.test/a' },
    );
    expect(draft.snippet.code_blocks[slot as 'html_code']).toBe(code);
    expect(draft.snippet.tags[0]).toBe('web-reference');
    expect(draft.snippet.provenance).toMatchObject({
      source: 'third-party-derived',
      attribution: 'MDN: https://x.test/a',
    });
  });
});

describe('bad input', () => {
  it('keeps a script end inside the script and refuses what cannot be kept, each with a sentence', async () => {
    const draft = await draftFromSelection('document.write("</script><b>")', { language: 'js' });
    expect(draft.snippet.code_blocks.javascript_code).toBe('document.write("<\\/script><b>")');
    expect(draft.notes).toHaveLength(1);

    const record = (code: Partial<SnippetV2['code_blocks']>, name = 'x'): SnippetV2 => ({
      ...baseCaptureRecord(name, 'A description.'),
      code_blocks: { ...baseCaptureRecord('', '').code_blocks, ...code },
    });
    expect(captureInputProblems(record({ html_code: '<p><?php echo 1; ?></p>' }))).toEqual([
      'The markup holds a PHP open tag. PHP runs only from the PHP slot, so take it out of the markup before saving.',
    ]);
    expect(captureInputProblems(record({ css_code: `a{color:red}${' '.repeat(1024 * 1024)}` }))).toEqual([
      'The stylesheet is larger than 256 KB, so it cannot be kept as one element. Keep the part that makes the element and leave the rest on the page.',
    ]);
    expect(captureInputProblems(record({ html_code: '<p>ok</p>' }, 'broken \uD800 name'))).toEqual([
      'The name holds a broken character (half of a surrogate pair), which the library cannot store. Retype the text around it.',
    ]);
    expect(captureInputProblems(record({ css_code: 'a::after { content: "\uDE00" }' }))).toEqual([
      'The stylesheet holds a broken character (half of a surrogate pair), which the library cannot store. Retype the text around it.',
    ]);
    expect(captureInputProblems(record({ html_code: '<p>\uD83D\uDE00 fine</p>' }))).toEqual([]);
  });

  it('lets the gate refuse a hook outside the taxonomy', async () => {
    const draft = await draftFromSelection('x()', { language: 'js' });
    const { runGate } = await import('../../corpus/gate/validationGate');
    const gate = await runGate([{ ...draft.snippet, hooks: [{ name: 'made.up', weight: 1 }] }], { fragment: true });
    expect(gate.errorCount).toBeGreaterThan(0);
  });
});

describe('draftFromElement', () => {
  const hero = snippetRecord('hero-box', {
    name: 'Hero box',
    parameters: [
      parameter('title', 'Hello there'),
      parameter('wide', true, { type: 'boolean' }),
      parameter('count', 1, { type: 'number' }),
    ],
    code_blocks: {
      html_code: '<section class="hero" data-count="{{count}}"><h2>{{title}}</h2></section>',
      css_code: '.hero { opacity: 0.5; }',
      javascript_code: 'const ready = true;',
      php_code: null,
      sql_code: null,
    },
  });
  const tree = pageTree(
    node('D-1', 'div', { children: ['D-1-S-1', 'D-1-D-1'] as ElementId[] }),
    snippetNode('D-1-S-1', 'hero-box', { params: { title: 'Hello there', wide: true, count: 1 } }),
    node('D-1-D-1', 'div', {
      style: { padding: '12px', margin: '12px', color: 'var(--mx-brand)' },
      children: ['D-1-D-1-T-1'] as ElementId[],
    }),
    node('D-1-D-1-T-1', 'text', { props: { content: 'Inside' } }),
  );

  it('refuses an element that is not there, or one placed from a record that is not loaded', async () => {
    await expect(draftFromElement(tree, 'D-9', {}, { snippets: { 'hero-box': hero } })).rejects.toThrow(
      'D-9 is not in the tree, so there is nothing to capture.',
    );
    await expect(draftFromElement(tree, 'D-1', {}, { snippets: {} })).rejects.toThrow(
      'hero-box is on the page but not in the snippet registry, so capturing it would store an empty element.',
    );
  });

  it('rebases ids and the class, keeps only the tokens it uses, and infers from its styles', async () => {
    const draft = await draftFromElement(
      tree,
      'D-1-D-1',
      { name: 'Box' },
      { snippets: { 'hero-box': hero }, pages: PAGES, tokens: TOKENS },
    );
    const { html_code, css_code } = draft.snippet.code_blocks;
    expect(html_code).toContain('{{class}}');
    expect(html_code).not.toContain('D-1-D-1');
    expect(css_code).toContain('{{class}}');
    expect(css_code).toContain('--mx-brand');
    expect(css_code).not.toMatch(/--mx-(?!brand)[a-z-]+\s*:/);
    expect(draft.snippet.category).toBe('div');
    // The compiler's banner is not the element's name, nor true of a stored record.
    expect(css_code).not.toContain('Generated from the element tree');
    const unnamed = await draftFromElement(tree, 'D-1-D-1', {}, { snippets: { 'hero-box': hero } });
    expect(unnamed.snippet.name).toBe('Captured snippet');
    expect(draft.snippet.hooks.map((hook) => hook.name)).toContain('css.box');
    expect(draft.snippet.provenance.source).toBe('hand-written');
  });

  it('makes a value a placeholder only when it recurs, so a lone true or 1 stays in the code', async () => {
    const draft = await draftFromElement(tree, 'D-1-S-1', {}, { snippets: { 'hero-box': hero } });
    expect(draft.snippet.parameters.map((p) => p.name)).toEqual(['title']);
    const { html_code, css_code, javascript_code } = draft.snippet.code_blocks;
    expect(html_code).toContain('<h2>{{title}}</h2>');
    expect(html_code).toContain('data-count="1"');
    expect(css_code).toContain('opacity: 0.5;');
    expect(javascript_code).toContain('const ready = true;');
    expect(javascript_code ?? '').not.toContain('{{wide}}');
    // The same value written twice in the code is a parameter, as inference would propose it.
    const twice = { ...hero, code_blocks: { ...hero.code_blocks, css_code: '.hero { flex: 1; order: 1; }' } };
    const again = await draftFromElement(tree, 'D-1-S-1', {}, { snippets: { 'hero-box': twice } });
    expect(again.snippet.parameters.map((p) => p.name)).toEqual(['title', 'count']);
    expect(draft.snippet.provenance).toMatchObject({
      source: 'third-party-derived',
      attribution: 'Hero box (hero-box)',
    });
  });
});
