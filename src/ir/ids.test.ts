import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

import { describe, expect, it } from 'vitest';

import {
  asElementId,
  asSnippetId,
  ELEMENT_PREFIX,
  hasKnownPrefixes,
  isLegacyElementId,
  isSlugId,
  isValidBindingId,
  isValidElementId,
  makeBindingId,
  makeElementId,
  prefixForType,
} from './ids';
import { id } from './testSupport';

interface IdentifierCase {
  value: string;
  slug: boolean;
  element: boolean;
  legacyElement: boolean;
}

const identifierCases = JSON.parse(
  readFileSync(resolve(process.cwd(), 'testdata/shared/identifiers.json'), 'utf8'),
) as IdentifierCase[];

describe('identifier grammars shared with the host', () => {
  it('has accepted and refused values for each grammar', () => {
    for (const key of ['slug', 'element', 'legacyElement'] as const) {
      expect(identifierCases.some((c) => c[key])).toBe(true);
      expect(identifierCases.some((c) => !c[key])).toBe(true);
    }
  });

  it.each(identifierCases)('$value', (c) => {
    expect({ slug: isSlugId(c.value), element: isValidElementId(c.value), legacy: isLegacyElementId(c.value) }).toEqual(
      {
        slug: c.slug,
        element: c.element,
        legacy: c.legacyElement,
      },
    );
    expect(asElementId(c.value)).toBe(c.element ? c.value : null);
  });

  it('accepts every prefix of the table and nothing outside it', () => {
    for (const prefix of Object.values(ELEMENT_PREFIX)) expect(isValidElementId(`${prefix}-1`)).toBe(true);
    expect(Object.values(ELEMENT_PREFIX)).toHaveLength(16);
    expect(isValidElementId('DIV-1')).toBe(true);
    expect(isValidElementId('DV-1')).toBe(false);
  });

  it('never raises on values that are not text', () => {
    for (const value of [null, undefined, 5, {}, [], ['D', '1'], true]) {
      expect(isValidElementId(value)).toBe(false);
      expect(isLegacyElementId(value)).toBe(false);
      expect(isSlugId(value)).toBe(false);
      expect(isValidBindingId(value)).toBe(false);
      expect(asElementId(value)).toBeNull();
      expect(asSnippetId(value)).toBeNull();
    }
  });
});

describe('minting ids', () => {
  it('builds element ids from the prefix, the parent and the ordinal', () => {
    const root = makeElementId('D', null, 1);
    expect(root).toBe('D-1');
    expect(makeElementId('T', root, 1)).toBe('D-1-T-1');
    expect(makeElementId('B', makeElementId('SEC', root, 1), 1)).toBe('D-1-SEC-1-B-1');
  });

  it('counts a type outside the table as a div', () => {
    expect(prefixForType('divider')).toBe('DIV');
    expect(prefixForType('widget')).toBe('D');
    expect(prefixForType(undefined)).toBe('D');
    expect(prefixForType('constructor')).toBe('D');
  });

  it('builds binding ids from the trigger, the event and the ordinal', () => {
    expect(makeBindingId(id('D-1-B-1'), 'click', 1)).toBe('bind-click-D-1-B-1-1');
  });
});

describe('binding id grammar', () => {
  it.each([
    ['bind-click-D-1-B-1-2', true],
    ['bind-keydown-D-1-1', true],
    ['bind-mouseleave-D-1-SEC-2-FORM-1-12', true],
    ['bind-hover-D-1-1', false],
    ['bind-click-X-1-1', false],
    ['bind-click-D-1', false],
    ['bind-click-D-1-', false],
    ['bind-Click-D-1-1', false],
    ['bind--D-1-1', false],
    ['bind-click-D-1-B-1-1a', false],
    ['bind-constructor-D-1-1', false],
    ['binding-click-D-1-1', false],
  ])('%s is %s', (value, valid) => {
    expect(isValidBindingId(value)).toBe(valid);
  });
});

describe('snippet ids and known prefixes', () => {
  it.each([
    ['hero-banner', true],
    ['a1-b2', true],
    ['x', true],
    ['Hero', false],
    ['hero--banner', false],
    ['-hero', false],
    ['hero-', false],
    ['hero_banner', false],
    ['', false],
  ])('%s kebab-case is %s', (value, valid) => {
    expect(asSnippetId(value)).toBe(valid ? value : null);
  });

  it('looks only at the parts at even positions', () => {
    expect(hasKnownPrefixes('D-1-T-3')).toBe(true);
    expect(hasKnownPrefixes('D-x')).toBe(true);
    expect(hasKnownPrefixes('TXT-3')).toBe(false);
    expect(hasKnownPrefixes('D-1-TXT-3')).toBe(false);
    expect(hasKnownPrefixes('')).toBe(false);
  });
});
