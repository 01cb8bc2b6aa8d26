import { describe, expect, it } from 'vitest';

import type { SnippetRegistry, SnippetV2 } from '../corpus/snippetRecord';
import type { ElementId } from './ids';
import {
  defaultParamsFor,
  placedRecords,
  placeSnippetIn,
  planPlacement,
  requirementsFor,
  type PlacementRequest,
  type PlacementResult,
} from './place';
import {
  elementOwner,
  requirementBlockers,
  requirementsByRole,
  satisfyRole,
  unsatisfiedRoles,
  writeRequirements,
} from './requirements';
import { buildTree, chain, el, expectTreeChange, expectTreeOp, id, parameter, snippetRecord } from './testSupport';
import type { ElementTree } from './types';

const page = () => buildTree(['text', 'image', ['section', ['button']]]);

const hero = snippetRecord('hero-banner', {
  name: 'Hero banner',
  dependencies: ['google-fonts', 'tom-select'],
  required_scripts: ['net-runtime'],
  requires: ['linked.target', 'tom-select'],
  parameters: [
    parameter('title', 'Welcome'),
    parameter('count', NaN, { type: 'number' }),
    parameter('flag', null),
    parameter('enabled', true, { type: 'boolean' }),
    parameter('size', 3, { type: 'number' }),
    parameter('__proto__', 'kept'),
  ],
});

// a -> b -> c through `requires` naming ids; c needs a stylesheet the page must carry.
const chainA = snippetRecord('a', { requires: ['b'] });
const chainB = snippetRecord('b', { requires: ['c', 'a'] });
const chainC = snippetRecord('c', { dependencies: ['font-awesome'] });
const registry: SnippetRegistry = { a: chainA, b: chainB, c: chainC, 'hero-banner': hero };

describe('defaultParamsFor and requirementsFor', () => {
  it('writes a null, absent or non-finite default as the empty string', () => {
    const params = defaultParamsFor(hero);
    expect(Object.keys(params)).toEqual(['title', 'count', 'flag', 'enabled', 'size', '__proto__']);
    expect(params).toMatchObject({ title: 'Welcome', count: '', flag: '', enabled: true, size: 3 });
    expect(Object.getOwnPropertyDescriptor(params, '__proto__')?.value).toBe('kept');
    expect(Object.getPrototypeOf(params)).toBe(Object.prototype);
  });

  it('lists the record own roles, or with a registry its transitive ones', () => {
    expect(requirementsFor(hero)).toEqual(['google-fonts', 'tom-select', 'net-runtime', 'linked.target']);
    expect(requirementsFor(chainA)).toEqual(['b']);
    // The walk records b's need of a (the placed record) but never visits it again.
    expect(requirementsFor(chainA, registry)).toEqual(['b', 'c', 'font-awesome', 'a']);
  });
});

interface PlaceRow {
  name: string;
  tree: () => ElementTree;
  request: Omit<PlacementRequest, 'parentId'> & { parentId: string };
  id: string | null;
  refused?: string;
  element?: Record<string, unknown>;
}

const placeRows: PlaceRow[] = [
  {
    name: 'a record under the root, with its defaults and requirements',
    tree: page,
    request: { snippet: hero, parentId: 'D-1', index: 1 },
    id: 'D-1-S-1',
    element: {
      type: 'snippet',
      name: 'Hero banner',
      snippetId: 'hero-banner',
      parent: 'D-1',
      requires: [
        { role: 'google-fonts', reason: 'D-1-S-1 requires google-fonts.' },
        { role: 'tom-select', reason: 'D-1-S-1 requires tom-select.', satisfied: true },
        { role: 'net-runtime', reason: 'D-1-S-1 requires net-runtime.' },
        { role: 'linked.target', reason: 'D-1-S-1 requires linked.target.' },
      ],
    },
  },
  {
    name: 'with a name and accepted roles',
    tree: page,
    request: { snippet: hero, parentId: 'D-1-SEC-1', name: 'Top', accept: ['google-fonts'] },
    id: 'D-1-SEC-1-S-1',
    element: {
      name: 'Top',
      requires: [
        { role: 'google-fonts', reason: 'D-1-SEC-1-S-1 requires google-fonts.', satisfied: true },
        { role: 'tom-select', reason: 'D-1-SEC-1-S-1 requires tom-select.', satisfied: true },
        { role: 'net-runtime', reason: 'D-1-SEC-1-S-1 requires net-runtime.' },
        { role: 'linked.target', reason: 'D-1-SEC-1-S-1 requires linked.target.' },
      ],
    },
  },
  {
    name: 'a handler: the server roles its backend stands on land satisfied, any other server role does not',
    tree: page,
    request: {
      snippet: snippetRecord('mail-handler', { dependencies: ['PDO', 'php-session', 'cURL'] }),
      parentId: 'D-1',
    },
    id: 'D-1-S-1',
    element: {
      requires: [
        { role: 'PDO', reason: 'D-1-S-1 requires PDO.', satisfied: true },
        { role: 'php-session', reason: 'D-1-S-1 requires php-session.', satisfied: true },
        { role: 'cURL', reason: 'D-1-S-1 requires cURL.' },
      ],
    },
  },
  {
    name: 'with a registry, writing the transitive roles',
    tree: page,
    request: { snippet: chainA, parentId: 'D-1', registry },
    id: 'D-1-S-1',
    element: {
      requires: [
        { role: 'b', reason: 'D-1-S-1 requires b.' },
        { role: 'c', reason: 'D-1-S-1 requires c.' },
        { role: 'font-awesome', reason: 'D-1-S-1 requires font-awesome.' },
        { role: 'a', reason: 'D-1-S-1 requires a.' },
      ],
    },
  },
  {
    name: 'a record id that is not kebab-case',
    tree: page,
    request: { snippet: { ...hero, id: 'Hero Banner' as never }, parentId: 'D-1' },
    id: null,
    refused: 'Hero Banner is not a usable snippet identifier.',
  },
  {
    name: 'a missing parent',
    tree: page,
    request: { snippet: hero, parentId: 'D-9' },
    id: null,
    refused: 'D-9 is not in the tree.',
  },
  {
    name: 'a leaf parent',
    tree: page,
    request: { snippet: hero, parentId: 'D-1-IMG-1' },
    id: null,
    refused: 'An image cannot hold children, so nothing was added inside it.',
  },
  {
    name: 'past the nesting limit',
    tree: () => chain(8).tree,
    request: { snippet: hero, parentId: chain(8).deepest },
    id: null,
    refused: 'Nesting here would put an element 9 levels deep, past the limit of 8.',
  },
];

describe('placeSnippetIn', () => {
  it.each(placeRows)('$name', (row) => {
    const result = expectTreeChange(
      row.tree(),
      (tree) => placeSnippetIn(tree, { ...row.request, parentId: row.request.parentId as ElementId }),
      (outcome: PlacementResult) => outcome.tree,
      {
        same: row.refused !== undefined,
        check: (tree) => expect(el(tree, row.id as string)).toMatchObject(row.element ?? {}),
      },
    );
    expect(result.id).toBe(row.id);
    expect(result.refused).toBe(row.refused ?? '');
  });
});

describe('planPlacement', () => {
  const offerNames = (plan: ReturnType<typeof planPlacement>) => ({
    missing: plan.missing.map((offer) => offer.name),
    hostProvided: plan.hostProvided.map((offer) => offer.name),
  });

  it('offers what the page must carry and reports what the host supplies', () => {
    const record = snippetRecord('map-view', {
      dependencies: ['font-awesome', 'leaflet', 'MySQL', 'tom-select', 'net-runtime'],
      required_scripts: ['leaflet'],
      requires: ['linked.trigger', 'c'],
    });
    const plan = planPlacement(page(), registry, record);
    expect(offerNames(plan)).toEqual({ missing: ['font-awesome', 'leaflet'], hostProvided: ['MySQL'] });
    expect(plan.missing[1]).toEqual({
      name: 'leaflet',
      provision: 'page',
      how: 'the leaflet resource this snippet loads',
      known: false,
    });
    expect(plan.hostProvided[0]).toEqual({
      name: 'MySQL',
      provision: 'host',
      how: 'a MySQL server this page connects to at run time',
      known: true,
    });
    expect(plan.conflicts).toEqual([]);
  });

  it('offers nothing the page already carries, nor a role a held snippet answers', () => {
    const carried = writeRequirements(page(), 'D-1-T-1', ['font-awesome'], ['font-awesome']);
    expect(offerNames(planPlacement(carried, registry, chainA))).toEqual({ missing: [], hostProvided: [] });
    expect(offerNames(planPlacement(page(), registry, chainA))).toEqual({
      missing: ['font-awesome'],
      hostProvided: [],
    });
  });

  it('reports only the conflicts this drop causes', () => {
    const reset = (key: string) =>
      snippetRecord(key, {
        code_blocks: {
          html_code: null,
          css_code: '*, *::before { box-sizing: border-box; }',
          javascript_code: null,
          php_code: null,
          sql_code: null,
        },
      });
    const first = reset('reset-one');
    const second = reset('reset-two');
    const third = reset('reset-three');
    const plain = snippetRecord('plain-card');
    const local: SnippetRegistry = {
      'reset-one': first,
      'reset-two': second,
      'reset-three': third,
      'plain-card': plain,
    };
    let tree = page();
    for (const record of [first, second]) tree = placeSnippetIn(tree, { snippet: record, parentId: tree.root }).tree;
    expect(placedRecords(tree, local).map((record) => record.id)).toEqual(['reset-one', 'reset-two']);
    expect(planPlacement(tree, local, plain).conflicts).toEqual([]);
    const clash = planPlacement(tree, local, third).conflicts;
    expect(clash).toHaveLength(1);
    expect(clash[0].culprits).toEqual(['reset-one', 'reset-two', 'reset-three']);
    // A second copy of a record already on the page is not a rival of itself.
    const single = placeSnippetIn(page(), { snippet: first, parentId: id('D-1') }).tree;
    expect(planPlacement(single, local, first).conflicts).toEqual([]);
  });
});

describe('requirements', () => {
  // Text and button want a font; the image carries it; the button also wants a linked role.
  const needy = () => {
    let tree = page();
    tree = writeRequirements(tree, 'D-1-T-1', ['google-fonts'], []);
    tree = writeRequirements(tree, 'D-1-IMG-1', ['google-fonts'], ['google-fonts']);
    tree = writeRequirements(tree, 'D-1-SEC-1-B-1', ['linked.target', 'google-fonts', 'google-fonts'], []);
    return tree;
  };

  it('writes one entry per role in order, and leaves a missing element alone', () => {
    expectTreeOp(page(), (tree) => writeRequirements(tree, 'D-1-T-1', ['x', 'y'], ['y']), {
      check: (tree) =>
        expect(el(tree, 'D-1-T-1').requires).toStrictEqual([
          { role: 'x', reason: 'D-1-T-1 requires x.' },
          { role: 'y', reason: 'D-1-T-1 requires y.', satisfied: true },
        ]),
    });
    expectTreeOp(page(), (tree) => writeRequirements(tree, 'D-1-T-9', ['x'], []), { same: true });
  });

  it('gathers roles in document order with every declaration as an owner', () => {
    const roles = requirementsByRole(needy());
    expect(
      roles.map((entry) => [
        entry.role,
        entry.linkage,
        entry.satisfied,
        entry.owners.map((o) => [o.elementId, o.satisfied]),
      ]),
    ).toEqual([
      [
        'google-fonts',
        false,
        true,
        [
          ['D-1-T-1', false],
          ['D-1-IMG-1', true],
          ['D-1-SEC-1-B-1', false],
          ['D-1-SEC-1-B-1', false],
        ],
      ],
      ['linked.target', true, false, [['D-1-SEC-1-B-1', false]]],
    ]);
    expect(unsatisfiedRoles(needy()).map((entry) => entry.role)).toEqual(['linked.target']);
    expect(elementOwner(el(needy(), 'D-1-T-1'), true)).toEqual({
      elementId: 'D-1-T-1',
      elementName: 'Text',
      snippetId: null,
      satisfied: true,
    });
  });

  it('answers a role on every element that still waits for it', () => {
    expectTreeOp(needy(), (tree) => satisfyRole(tree, 'google-fonts'), {
      check: (tree) => {
        expect(requirementsByRole(tree)[0].owners.every((owner) => owner.satisfied)).toBe(true);
        expect(el(tree, 'D-1-SEC-1-B-1').requires[0]).toStrictEqual({
          role: 'linked.target',
          reason: 'D-1-SEC-1-B-1 requires linked.target.',
        });
      },
    });
    expectTreeOp(needy(), (tree) => satisfyRole(tree, 'unknown-role'), { same: true });
    expectTreeOp(satisfyRole(needy(), 'google-fonts'), (tree) => satisfyRole(tree, 'google-fonts'), { same: true });
  });

  it.each([
    ['the carrier', ['D-1-IMG-1'], ['google-fonts']],
    ['a wanter', ['D-1-T-1'], []],
    ['the section around the last wanter', ['D-1-SEC-1'], []],
    ['the carrier together with every wanter', ['D-1-IMG-1', 'D-1-T-1', 'D-1-SEC-1'], []],
    ['an id the tree does not hold', ['D-1-T-9'], []],
  ])('blocks removing %s as needed', (_, ids, roles) => {
    expect(requirementBlockers(needy(), ids).map((entry) => entry.role)).toEqual(roles);
  });

  it('never blocks on a linked role', () => {
    const tree = writeRequirements(
      writeRequirements(page(), 'D-1-T-1', ['linked.target'], ['linked.target']),
      'D-1-IMG-1',
      ['linked.target'],
      [],
    );
    expect(requirementBlockers(tree, ['D-1-T-1'])).toEqual([]);
  });
});

describe('placedRecords', () => {
  it('lists each placed record once, in document order, skipping records the registry lacks', () => {
    let tree = page();
    const records: SnippetV2[] = [chainC, chainA, chainC, snippetRecord('not-registered')];
    for (const record of records) tree = placeSnippetIn(tree, { snippet: record, parentId: tree.root }).tree;
    expect(placedRecords(tree, registry).map((record) => record.id)).toEqual(['c', 'a']);
    expect(placedRecords(tree, {})).toEqual([]);
  });
});
