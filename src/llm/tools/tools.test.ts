import { describe, expect, it } from 'vitest';

import type { LibraryFilters, LibraryHit } from '../../ipc/types';
import { buildTree, el, snippetRecord } from '../../ir/testSupport';
import type { DesignToken } from '../../ir/types';
import type { DesignTokensReport } from './designTokens';
import { executeTool, toolDefsFor, type ToolContext } from '.';

const tree = buildTree(['text']);
const textId = el(tree, tree.root).children[0]!;
const context: ToolContext = { tree, registry: {} };

function searching() {
  const asked: [string, LibraryFilters, number][] = [];
  const hit: LibraryHit = {
    id: 'h',
    name: 'Hero',
    category: 'layout',
    subcategory: 's',
    description: 'd',
    mobileState: 'verified',
    parameterCount: 2,
    score: -3.5,
    verdict: 'pass',
  };
  return {
    asked,
    deps: {
      search: async (q: string, f: LibraryFilters, n: number) => {
        asked.push([q, f, n]);
        return [hit];
      },
    },
  };
}

describe('the tools', () => {
  it.each([
    [{ limit: 0 }, 1],
    [{ limit: 2.7 }, 2],
    [{ limit: 500 }, 50],
    [{ limit: '10' }, 10],
    [{ limit: Number.NaN }, 10],
  ])('library_search with %j asks for %i hits', async (args, limit) => {
    const s = searching();
    await executeTool('library_search', JSON.stringify(args), context, s.deps);
    expect(s.asked[0]![2]).toBe(limit);
  });

  it('library_search keeps only well-formed filters and never sends the rank score', async () => {
    const s = searching();
    const outcome = await executeTool(
      'library_search',
      JSON.stringify({ query: 'hero', category: 'layout', hooks: ['a', 3], mobileStates: ['verified'] }),
      context,
      s.deps,
    );
    expect(s.asked[0]).toEqual(['hero', { category: 'layout', mobileStates: ['verified'] }, 10]);
    expect(outcome).toEqual({
      ok: true,
      value: [
        {
          id: 'h',
          name: 'Hero',
          category: 'layout',
          description: 'd',
          mobileState: 'verified',
          validationState: 'pass',
        },
      ],
    });
  });

  it.each([
    ['get_element', '{}', 'Name the element id to read.'],
    ['get_element', '{"id": "B-404"}', 'No element with id B-404 is on the page.'],
    ['suggest_bindings', '{"triggerType": "button"}', 'Name both the trigger and the target element types.'],
    [
      'suggest_bindings',
      '{"triggerType": "button", "targetType": "carousel"}',
      'Element types are one of div, section, nav, header, footer, main, text, button, image, list, form, snippet, divider, icon, video, link; "button" and "carousel" must both be.',
    ],
    [
      'run_validators',
      'null',
      'The arguments for run_validators were not a JSON object, so the call was refused rather than answered with defaults.',
    ],
    [
      'run_validators',
      '"x"',
      'The arguments for run_validators were not a JSON object, so the call was refused rather than answered with defaults.',
    ],
    ['nope', '{}', 'No tool named nope.'],
  ])('%s(%s) refuses: %s', async (name, args, reason) => {
    expect(await executeTool(name, args, context)).toEqual({ ok: false, reason });
  });

  it('reads an element, the manifest, the findings and the curated actions', async () => {
    expect(await executeTool('get_element', JSON.stringify({ id: textId }), context)).toEqual({
      ok: true,
      value: el(tree, textId),
    });
    expect(await executeTool('get_dependency_manifest', '  ', context)).toMatchObject({
      ok: true,
      value: { entries: [], conflicts: [] },
    });
    const validators = await executeTool('run_validators', '{}', context);
    expect(validators.ok && Array.isArray(validators.value)).toBe(true);
    const registry = {
      'z-toggle': snippetRecord('z-toggle', {
        name: 'Toggle',
        provides: ['linked.target'],
        description: 'Shows a text on button click.',
      }),
      'a-toggle': snippetRecord('a-toggle', {
        name: 'Toggle A',
        provides: ['linked.target'],
        description: 'Shows a text on button click.',
      }),
    };
    const suggested = await executeTool('suggest_bindings', '{"triggerType": "button", "targetType": "text"}', {
      ...context,
      registry,
    });
    expect(suggested).toEqual({
      ok: true,
      value: [
        { id: 'a-toggle', name: 'Toggle A', description: 'Shows a text on button click.', score: 9, validated: false },
        { id: 'z-toggle', name: 'Toggle', description: 'Shows a text on button click.', score: 9, validated: false },
      ],
    });
  });

  it('read_design_tokens answers the site tokens and what each named theme overrides, adds or lacks', async () => {
    const token = (id: string, value: string, kind: DesignToken['kind'] = 'color'): DesignToken => ({
      id,
      cssName: `--mx-${id}`,
      name: id,
      kind,
      value,
    });
    const tokens = [token('space', '8px', 'length'), token('brand', '#3366ff')];
    expect(await executeTool('read_design_tokens', '', { ...context, tokens })).toEqual({
      ok: true,
      value: {
        summary:
          'The site has 2 design tokens and no named themes: every page uses these values, as the custom properties named by cssName on :root. Refer to one in a style as var(<cssName>).',
        tokens: [
          { id: 'brand', cssName: '--mx-brand', name: 'brand', kind: 'color', value: '#3366ff' },
          { id: 'space', cssName: '--mx-space', name: 'space', kind: 'length', value: '8px' },
        ],
        themes: [],
      },
    });
    const themes = [
      { id: 'day', name: 'Day', tokens: [...tokens] },
      { id: 'night', name: 'Night', tokens: [token('brand', '#112244'), token('glow', '#ffee00')] },
    ];
    const outcome = await executeTool('read_design_tokens', '{}', {
      ...context,
      tokens,
      themes,
      defaultThemeId: 'night',
    });
    expect(outcome.ok).toBe(true);
    const value = (outcome as { value: DesignTokensReport }).value;
    expect(value.summary).toContain('2 named themes; "night" is the default');
    expect(value.themes).toEqual([
      {
        id: 'day',
        name: 'Day',
        default: false,
        appliesAt: `[data-theme="day"], when the page's html element carries that attribute`,
        overrides: [],
        adds: [],
        lacks: [],
      },
      {
        id: 'night',
        name: 'Night',
        default: true,
        appliesAt: ':root, so every page opens with these values',
        overrides: [{ id: 'brand', value: '#112244', siteValue: '#3366ff' }],
        adds: [{ id: 'glow', cssName: '--mx-glow', name: 'glow', kind: 'color', value: '#ffee00' }],
        lacks: ['space'],
      },
    ]);
    expect(await executeTool('read_design_tokens', '', context)).toMatchObject({
      ok: true,
      value: { summary: 'The site has no design tokens and no named themes yet.', tokens: [], themes: [] },
    });
    const described = toolDefsFor('implement').find((t) => t.name === 'read_design_tokens')!.description;
    expect(described).not.toMatch(/does not exist|no design-token store/);
  });

  it('offers an explanation the four reading tools and anything else all six', () => {
    expect(toolDefsFor('explain').map((t) => t.name)).toEqual([
      'library_search',
      'get_element',
      'get_dependency_manifest',
      'run_validators',
    ]);
    expect(toolDefsFor('fix')).toHaveLength(6);
    expect(toolDefsFor('whatever')).toHaveLength(6);
  });
});
