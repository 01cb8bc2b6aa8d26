import { describe, expect, it } from 'vitest';

import { migrateTreeIds, needsMigration } from './migrate';
import { buildTree, deepFreeze } from './testSupport';
import { treeShapeIssue } from './treeShape';

type Raw = Record<string, unknown>;

function node(id: string, type: string, children: string[] = [], parent?: string, extra: Raw = {}): Raw {
  const out: Raw = { id, name: id, type, kind: 'flow', params: {}, props: {}, children, bindings: [], requires: [] };
  if (parent !== undefined) out.parent = parent;
  return { ...out, ...extra };
}

/** The legacy scheme: a section root holding a text that triggers a binding on itself. */
function legacyTree(extraElements: Record<string, Raw> = {}): Raw {
  return {
    root: 'SECTION-1',
    version: 1,
    retired: ['TXT-2', 'D-1-T-9'],
    retiredBindings: ['bind-click-TXT-2-1'],
    mobileEnabled: false,
    elements: {
      'SECTION-1': node('SECTION-1', 'section', ['TXT-3']),
      'TXT-3': node('TXT-3', 'text', [], 'SECTION-1', {
        bindings: [
          {
            id: 'bind-click-TXT-3-1',
            trigger: { element: 'TXT-3', event: 'click' },
            action: 'toggle',
            targets: ['SECTION-1'],
            params: {},
            isManual: false,
          },
        ],
      }),
      ...extraElements,
    },
  };
}

describe('needsMigration', () => {
  it.each([
    ['null', null, false],
    ['a tree without an element map', { root: 'D-1' }, false],
    ['an element list', { elements: [] }, false],
    ['current ids', buildTree(['text']), false],
    ['a divider root', { elements: { 'DIV-1': {} } }, false],
    ['a legacy prefix', legacyTree(), true],
    ['a legacy prefix below a current one', { elements: { 'D-1': {}, 'D-1-TXT-1': {} } }, true],
  ])('%s: %s', (_, value, expected) => {
    expect(needsMigration(value)).toBe(expected);
  });
});

describe('migrateTreeIds', () => {
  it('answers the very same object when every id is current', () => {
    const tree = buildTree(['text', ['section', ['button']]]);
    expect(migrateTreeIds(tree)).toBe(tree);
    const divider = { root: 'DIV-1', version: 1, elements: { 'DIV-1': node('DIV-1', 'divider') } };
    expect(migrateTreeIds(divider)).toBe(divider);
  });

  it('gives legacy ids the ids the model would have minted, bindings and retired ids with them', () => {
    const input = deepFreeze(legacyTree());
    const out = migrateTreeIds(input) as Raw;
    const elements = out.elements as Record<string, Raw>;
    expect(Object.keys(elements)).toEqual(['SEC-1', 'SEC-1-T-3']);
    expect(out.root).toBe('SEC-1');
    expect(elements['SEC-1']).toMatchObject({ id: 'SEC-1', children: ['SEC-1-T-3'] });
    expect(elements['SEC-1-T-3']).toMatchObject({ id: 'SEC-1-T-3', parent: 'SEC-1' });
    expect(elements['SEC-1-T-3'].bindings).toEqual([
      {
        id: 'bind-click-SEC-1-T-3-1',
        trigger: { element: 'SEC-1-T-3', event: 'click' },
        action: 'toggle',
        targets: ['SEC-1'],
        params: {},
        isManual: false,
      },
    ]);
    // Retired ids follow their renames; those without one stay. Retired binding ids are never touched.
    expect(out.retired).toEqual(['TXT-2', 'D-1-T-9']);
    expect(out.retiredBindings).toEqual(['bind-click-TXT-2-1']);
    expect(out.mobileEnabled).toBe(false);
    expect(treeShapeIssue(out)).toBeNull();
  });

  it('moves to the next free ordinal when the wanted id is taken', () => {
    const input = legacyTree({ 'SEC-1-T-3': node('SEC-1-T-3', 'text') });
    const out = migrateTreeIds(input) as Raw;
    expect(Object.keys(out.elements as Raw)).toEqual(['SEC-1', 'SEC-1-T-4', 'SEC-1-T-3']);
    expect((out.elements as Record<string, Raw>)['SEC-1'].children).toEqual(['SEC-1-T-4']);
  });

  it('uses the position when the id carries no ordinal, and counts an unknown type as a div', () => {
    const input = {
      root: 'PAGE',
      version: 1,
      elements: {
        PAGE: node('PAGE', 'div', ['GADGET', 'LABEL-0']),
        GADGET: node('GADGET', 'widget', [], 'PAGE'),
        'LABEL-0': node('LABEL-0', 'text', [], 'PAGE'),
      },
    };
    const out = migrateTreeIds(input) as Raw;
    // The root wants position 1; the gadget sits first (ordinal 1); "LABEL-0" wants 0, which is raised to 1.
    expect(Object.keys(out.elements as Raw)).toEqual(['D-1', 'D-1-D-1', 'D-1-T-1']);
    expect(treeShapeIssue(out)).toBeNull();
  });

  it('keeps ordinals of any length', () => {
    const input = {
      root: 'SECTION-1',
      version: 1,
      elements: {
        'SECTION-1': node('SECTION-1', 'section', ['TXT-123456789012345678901234567890']),
        'TXT-123456789012345678901234567890': node('TXT-123456789012345678901234567890', 'text', [], 'SECTION-1'),
      },
    };
    const out = migrateTreeIds(input) as Raw;
    expect(Object.keys(out.elements as Raw)).toContain('SEC-1-T-123456789012345678901234567890');
  });

  it('loses nothing it cannot rename, and leaves the verdict to the shape check', () => {
    const input = JSON.parse(
      JSON.stringify(
        legacyTree({
          'ORPHAN-4': node('ORPHAN-4', 'text', [], 'NOWHERE-1', { bindings: 'not a list' }),
          'ODD-5': 7 as unknown as Raw,
        }),
      ).replace('"ODD-5"', '"__proto__"'),
    );
    const out = migrateTreeIds(input) as Raw;
    const elements = out.elements as Raw;
    expect(Object.keys(elements)).toEqual(['SEC-1', 'SEC-1-T-3', 'ORPHAN-4', '__proto__']);
    expect(Object.getPrototypeOf(elements)).toBe(Object.prototype);
    expect(elements.__proto__).toBe(7);
    expect((elements['ORPHAN-4'] as Raw).bindings).toEqual([]);
    expect(treeShapeIssue(out)).toBe('The element id "ORPHAN-4" does not match the id grammar.');
  });

  it('walks nothing from a root that is not text, yet rewrites every entry', () => {
    const input = { root: 5, version: 1, elements: { 'TXT-1': node('TXT-1', 'text', [], undefined, { id: 'other' }) } };
    const out = migrateTreeIds(input) as Raw;
    expect((out.elements as Record<string, Raw>)['TXT-1']).toMatchObject({ id: 'TXT-1', bindings: [] });
    expect(out.root).toBe(5);
  });

  it('rewrites a binding id only when its trigger can be read', () => {
    const bindings = [
      'not an object',
      { id: 'bind-click-TXT-3-2', trigger: 'broken', targets: 'none' },
      { id: 'custom-id', trigger: { element: 'TXT-3', event: 'click' }, targets: ['TXT-3'] },
    ];
    const input = legacyTree();
    ((input.elements as Record<string, Raw>)['TXT-3'] as Raw).bindings = bindings;
    const migrated = (migrateTreeIds(input) as Raw).elements as Record<string, Raw>;
    expect(migrated['SEC-1-T-3'].bindings).toEqual([
      'not an object',
      { id: 'bind-click-TXT-3-2', trigger: 'broken', targets: 'none' },
      { id: 'custom-id', trigger: { element: 'SEC-1-T-3', event: 'click' }, targets: ['SEC-1-T-3'] },
    ]);
  });
});
