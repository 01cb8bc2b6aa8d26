import { describe, expect, it } from 'vitest';

import { isRefused } from '../../ir/refusal';
import { decodePalettePayload, encodePalettePayload } from '../panels/palettePayload';
import { decodeDragPayload, encodeDragPayload, placementPermission, resolvedPlacementPermission } from './dragPayload';

const QUARANTINED =
  'Card is quarantined, so it cannot be dragged from the main library list. Filter the library for quarantined snippets to place one deliberately.';

describe('library drag payload', () => {
  it.each([
    ['null', null, null],
    ['empty', '', null],
    ['not JSON', '{', null],
    ['an array', '[]', null],
    ['a number', '5', null],
    ['no name', '{"snippetId":"a"}', null],
    ['a numeric id', '{"snippetId":1,"name":"A"}', null],
    ['the least payload', '{"snippetId":"a","name":"A"}', { snippetId: 'a', name: 'A', category: '' }],
    [
      'unknown source and state are dropped',
      '{"snippetId":"a","name":"A","category":4,"source":"elsewhere","validationState":"gold"}',
      { snippetId: 'a', name: 'A', category: '' },
    ],
    [
      'listed source and state survive',
      '{"snippetId":"a","name":"A","category":"c","source":"inspection","validationState":"quarantined","extra":1}',
      { snippetId: 'a', name: 'A', category: 'c', source: 'inspection', validationState: 'quarantined' },
    ],
  ])('decodes %s', (_what, text, expected) => {
    expect(decodeDragPayload(text)).toEqual(expected);
  });

  it('writes the source only for the inspection view', () => {
    expect(
      JSON.parse(encodeDragPayload({ id: 'a', name: 'A', category: 'c' }, { validationState: 'unverified' })),
    ).toEqual({
      snippetId: 'a',
      name: 'A',
      category: 'c',
      validationState: 'unverified',
    });
    expect(
      JSON.parse(encodeDragPayload({ id: 'a', name: 'A' }, { source: 'inspection', validationState: 'quarantined' })),
    ).toEqual({
      snippetId: 'a',
      name: 'A',
      category: '',
      source: 'inspection',
      validationState: 'quarantined',
    });
  });

  it('applies the quarantine rule on the claim and again on the loaded record', () => {
    const base = { snippetId: 'a', name: 'Card', category: '' };
    expect(placementPermission(base)).toEqual({ refused: '' });
    expect(placementPermission({ ...base, validationState: 'quarantined' })).toEqual({
      refused: QUARANTINED,
    });
    expect(isRefused(placementPermission({ ...base, source: 'inspection', validationState: 'quarantined' }))).toBe(
      false,
    );
    expect(isRefused(resolvedPlacementPermission(base, 'validated'))).toBe(false);
    expect(resolvedPlacementPermission(base, 'quarantined')).toEqual({ refused: QUARANTINED });
    expect(
      isRefused(
        resolvedPlacementPermission({ ...base, source: 'inspection', validationState: 'validated' }, 'quarantined'),
      ),
    ).toBe(true);
    expect(
      isRefused(
        resolvedPlacementPermission({ ...base, source: 'inspection', validationState: 'quarantined' }, 'quarantined'),
      ),
    ).toBe(false);
  });
});

describe('palette payload', () => {
  it.each([
    [null, null],
    ['', null],
    ['x', null],
    ['{"elementType":"snippet"}', null],
    ['{"elementType":"spaceship"}', null],
    ['{"snippetId":"a","name":"A"}', null],
    ['[]', null],
    [encodePalettePayload('section'), { elementType: 'section' }],
    ['{"elementType":"div","more":1}', { elementType: 'div' }],
  ])('decodes %s', (text, expected) => {
    expect(decodePalettePayload(text)).toEqual(expected);
  });
});
