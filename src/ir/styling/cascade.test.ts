import { describe, expect, it } from 'vitest';

import type { ElementType } from '../ids';
import { buildTree, deepFreeze, withEntries } from '../testSupport';
import { tokenCssName } from '../tokens';
import type { DesignToken, ElementKind, ElementTree } from '../types';
import {
  insideSnippet,
  isPublishableFor,
  isPublishableProperty,
  isReservedPublishedName,
  publishedProperties,
  publishedPropertyName,
  publishes,
  publishingAncestor,
  publishingAncestors,
  publishRefusal,
  resolveElementStyles,
  resolveStyle,
  takesPartInScope,
  type PublishRefusal,
} from './cascade';

function patch(tree: ElementTree, fields: Record<string, Record<string, unknown>>): ElementTree {
  const elements = tree.elements.toRecord() as Record<string, unknown>;
  for (const [key, values] of Object.entries(fields)) {
    if (elements[key] === undefined) throw new Error(`${key} is not in the tree`);
    elements[key] = { ...(elements[key] as object), ...values };
  }
  return deepFreeze(withEntries(tree, elements));
}

// D-1 > SEC > DIV > T, and a second branch D-1 > S (snippet) > DIV inside it.
const ROOT = 'D-1';
const SECTION = 'D-1-SEC-1';
const BOX = 'D-1-SEC-1-D-1';
const TEXT = 'D-1-SEC-1-D-1-T-1';
const SNIPPET = 'D-1-S-1';
const INNER = 'D-1-S-1-D-1';
const page = () =>
  buildTree([
    ['section', [['div', ['text']]]],
    ['snippet', ['div']],
  ]);

function token(id: string, value: string): DesignToken {
  return { id, cssName: tokenCssName(id), name: id, kind: 'length', value };
}

describe('published names', () => {
  it('travel under the reserved prefix', () => {
    expect(publishedPropertyName('padding')).toBe('--mx-inh-padding');
    expect(isReservedPublishedName('--mx-inh-padding')).toBe(true);
    expect(isReservedPublishedName('--mx-brand')).toBe(false);
    expect(isReservedPublishedName('padding')).toBe(false);
  });

  it('are only catalogued properties the browser does not inherit', () => {
    expect(isPublishableProperty('padding')).toBe(true);
    expect(isPublishableProperty('color')).toBe(false);
    expect(isPublishableProperty('made-up')).toBe(false);
    expect(isPublishableProperty('__proto__')).toBe(false);
  });

  it.each([
    ['padding', 'div', 'flow', null],
    ['padding', 'div', 'anchored', null],
    ['color', 'div', 'flow', 'inherited'],
    ['font-size', 'text', 'flow', 'inherited'],
    ['gap', 'text', 'flow', 'not-applicable'],
    ['gap', 'section', 'flow', null],
    ['width', 'div', 'anchored', 'model-owned'],
    ['width', 'div', 'flow', null],
    ['flex-direction', 'section', 'flow', 'model-owned'],
    ['flex-direction', 'div', 'anchored', 'model-owned'],
    ['top', 'div', 'flow', 'not-applicable'],
    ['left', 'div', 'flow', 'not-applicable'],
    ['left', 'div', 'anchored', 'model-owned'],
    ['display', 'section', 'anchored', 'model-owned'],
    ['max-width', 'div', 'anchored', 'not-applicable'],
    ['made-up', 'div', 'flow', 'unknown-property'],
    ['--mx-inh-padding', 'div', 'flow', 'unknown-property'],
  ] as Array<[string, ElementType, ElementKind, PublishRefusal | null]>)(
    '%s on a %s %s element',
    (property, type, kind, refusal) => {
      expect(publishRefusal(property, type, kind)).toBe(refusal);
      expect(isPublishableFor(property, type, kind)).toBe(refusal === null);
    },
  );

  it('collects every scope once, in the order names first appear in document order', () => {
    const tree = patch(page(), {
      [BOX]: { scope: ['margin', 'padding'] },
      [SECTION]: { scope: ['padding', 'gap'] },
      [INNER]: { scope: ['opacity', 'margin'] },
    });
    expect(publishedProperties(tree)).toEqual(['padding', 'gap', 'margin', 'opacity']);
    expect(publishes(tree.elements.get(SECTION)!, 'gap')).toBe(true);
    expect(publishes(tree.elements.get(TEXT)!, 'gap')).toBe(false);
  });
});

describe('snippet interiors', () => {
  it.each([
    [INNER, true],
    [SNIPPET, false],
    [TEXT, false],
    [ROOT, false],
    ['D-1-T-9', false],
  ])('%s inside a snippet: %s', (key, inside) => {
    const tree = deepFreeze(page());
    expect(insideSnippet(tree, key)).toBe(inside);
    expect(takesPartInScope(tree, key)).toBe(!inside);
  });

  it('answers false for a parent chain that breaks or loops before any snippet', () => {
    const broken = patch(page(), { [BOX]: { parent: 'D-1-SEC-9' } });
    expect(insideSnippet(broken, TEXT)).toBe(false);
    const looping = patch(page(), { [SECTION]: { parent: TEXT } });
    expect(insideSnippet(looping, TEXT)).toBe(false);
    expect(publishingAncestors(looping, TEXT, 'padding')).toEqual([]);
  });
});

describe('publishing ancestors', () => {
  it('skips a publisher that declares no value and finds the one above it', () => {
    const tree = patch(page(), {
      [SECTION]: { scope: ['padding'], style: { padding: '8px' } },
      [BOX]: { scope: ['padding'], style: {} },
    });
    expect(publishingAncestors(tree, TEXT, 'padding')).toEqual([BOX, SECTION]);
    expect(publishingAncestor(tree, TEXT, 'padding')).toBe(SECTION);
    const resolution = resolveStyle(tree, TEXT, 'padding');
    expect(resolution).toMatchObject({ value: '8px', source: 'scope', origin: SECTION, declared: null });
    expect(resolution.chain).toEqual([
      { source: 'scope', value: null, origin: BOX, between: [] },
      { source: 'scope', value: '8px', origin: SECTION, between: [BOX] },
      { source: 'initial', value: '0px', origin: null, between: [] },
    ]);
  });

  it('passes over an ancestor that may not publish the property, whatever its scope says', () => {
    const tree = patch(page(), {
      [SECTION]: { scope: ['width'], style: { width: '10rem' } },
      [BOX]: { kind: 'anchored', scope: ['width'], style: { width: '5rem' } },
    });
    expect(publishingAncestors(tree, TEXT, 'width')).toEqual([SECTION]);
  });

  it.each([
    ['an element that may not take the property', TEXT, 'gap'],
    ['an inherited property', TEXT, 'color'],
    ['an element inside a placed snippet', INNER, 'padding'],
    ['a missing element', 'D-1-T-9', 'padding'],
  ])('none for %s', (_, key, property) => {
    const tree = patch(page(), {
      [ROOT]: { scope: [property], style: { [property]: '1px' } },
      [SNIPPET]: { scope: [property], style: { [property]: '2px' } },
      [SECTION]: { scope: [property], style: { [property]: '3px' } },
      [BOX]: { scope: [property], style: { [property]: '4px' } },
    });
    expect(publishingAncestors(tree, key, property)).toEqual([]);
    expect(publishingAncestor(tree, key, property)).toBeNull();
  });

  it('lets the snippet element itself take part', () => {
    const tree = patch(page(), { [ROOT]: { scope: ['padding'], style: { padding: '2px' } } });
    expect(publishingAncestor(tree, SNIPPET, 'padding')).toBe(ROOT);
  });
});

describe('resolveStyle', () => {
  const tokens = [token('space-md', '1rem')];

  it('prefers the own value and still lists the publishers behind it', () => {
    const tree = patch(page(), {
      [BOX]: { scope: ['padding'], style: { padding: 'var(--mx-space-md)' } },
      [TEXT]: { style: { padding: 4 } },
    });
    const resolution = resolveStyle(tree, TEXT, 'padding', tokens);
    expect(resolution).toEqual({
      property: 'padding',
      value: '4',
      source: 'own',
      origin: TEXT,
      declared: '4',
      initial: '0px',
      chain: [
        { source: 'own', value: '4', origin: TEXT, between: [] },
        { source: 'token', value: '1rem', origin: BOX, tokenId: 'space-md', between: [] },
        { source: 'initial', value: '0px', origin: null, between: [] },
      ],
    });
  });

  it.each([
    ['a token the table supplies', tokens, '1rem'],
    ['a token missing from the table', [token('other', '2rem')], 'var(--mx-space-md)'],
    ['no table at all', undefined, 'var(--mx-space-md)'],
  ])('reads an own reference through %s', (_, table, value) => {
    const tree = patch(page(), { [TEXT]: { style: { padding: 'var(--mx-space-md)' } } });
    expect(resolveStyle(tree, TEXT, 'padding', table)).toMatchObject({
      value,
      source: 'token',
      tokenId: 'space-md',
      origin: TEXT,
      declared: 'var(--mx-space-md)',
    });
  });

  it('treats a published-namespace reference as a plain value', () => {
    const tree = patch(page(), { [TEXT]: { style: { padding: 'var(--mx-inh-padding)' } } });
    const resolution = resolveStyle(tree, TEXT, 'padding', tokens);
    expect(resolution.source).toBe('own');
    expect(resolution).not.toHaveProperty('tokenId');
  });

  it.each([
    ['a state that declares the property', { hover: { opacity: '0.5' } }, '0.5', '0.5'],
    ['a state that does not', { hover: { margin: '1px' } }, '1', null],
    ['no state map at all', undefined, '1', null],
  ])('on a state query, %s', (_, states, value, declared) => {
    const tree = patch(page(), { [TEXT]: { style: { opacity: '1' }, states } });
    const resolution = resolveStyle(tree, TEXT, 'opacity', undefined, 'hover');
    expect(resolution).toMatchObject({ value, declared, source: 'own', origin: TEXT, state: 'hover' });
  });

  it('falls back to the initial value, or to nothing for a property the catalogue does not name', () => {
    const tree = deepFreeze(page());
    expect(resolveStyle(tree, TEXT, 'opacity')).toEqual({
      property: 'opacity',
      value: '1',
      source: 'initial',
      origin: null,
      declared: null,
      initial: '1',
      chain: [{ source: 'initial', value: '1', origin: null, between: [] }],
    });
    expect(resolveStyle(tree, TEXT, '--custom')).toMatchObject({ value: '', initial: '', source: 'initial' });
    expect(resolveStyle(tree, 'D-1-T-9', 'opacity')).toMatchObject({ value: '1', source: 'initial', origin: null });
  });

  it('reads a style key such as "__proto__" as an ordinary name', () => {
    const style = JSON.parse('{"__proto__": "x", "margin": "2px"}') as Record<string, string>;
    const tree = patch(page(), { [TEXT]: { style } });
    expect(resolveStyle(tree, TEXT, '__proto__').value).toBe('x');
    expect(resolveStyle(tree, TEXT, 'constructor').source).toBe('initial');
  });
});

describe('resolveElementStyles', () => {
  it('resolves own, published and applicable names in code-point order', () => {
    const tree = patch(page(), {
      [SECTION]: { scope: ['gap'], style: { gap: '2rem' } },
      [TEXT]: { style: { '--local': 'x', margin: '1px' }, states: { hover: { '--hover-only': 'y' } } },
    });
    const base = resolveElementStyles(tree, TEXT);
    const properties = base.map((r) => r.property);
    expect(properties).toEqual([...properties].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
    expect(properties[0]).toBe('--local');
    expect(properties).toContain('gap'); // published on the page, though a text cannot take it
    expect(properties).toContain('color');
    expect(properties).not.toContain('left'); // anchored only
    expect(properties).not.toContain('flex-direction'); // containers only
    expect(properties).not.toContain('--hover-only');
    expect(base.find((r) => r.property === 'gap')).toMatchObject({ source: 'initial', value: 'normal' });
    expect(base.find((r) => r.property === 'margin')).toMatchObject({ source: 'own', value: '1px' });

    const hover = resolveElementStyles(tree, TEXT, undefined, 'hover');
    expect(hover.find((r) => r.property === '--hover-only')).toMatchObject({ declared: 'y', state: 'hover' });
    expect(hover.find((r) => r.property === 'margin')).toMatchObject({ declared: null, value: '1px' });
  });

  it('offers the edges to an anchored element, and nothing for a missing one', () => {
    const tree = patch(page(), { [BOX]: { kind: 'anchored' } });
    const properties = resolveElementStyles(tree, BOX).map((r) => r.property);
    expect(properties).toContain('left');
    expect(properties).not.toContain('min-width');
    expect(resolveElementStyles(tree, 'D-1-T-9')).toEqual([]);
  });
});
