import { describe, expect, it } from 'vitest';

import { buildTree, el, expectTreeOp, outline, withBinding } from '../ir/testSupport';
import type { ElementTree } from '../ir/types';
import { listBindings } from './bindingOps';
import { checkBinding } from './checks';
import { deleteWithBindingsKept, isOrphaned, lostTargetsFor, orphanedBindings } from './orphans';

// D-1( D-1-B-1  D-1-SEC-1( D-1-SEC-1-D-1( D-1-SEC-1-D-1-B-1 )  D-1-SEC-1-T-1 )  D-1-T-1 )
const page = () => buildTree(['button', ['section', [['div', ['button']], 'text']], 'text']);

const run = (tree: ElementTree, id: string) => expectTreeOp(tree, (t) => deleteWithBindingsKept(t, id).tree, {});
const all = (tree: ElementTree) => listBindings(tree).map(({ binding, ownerId }) => ({ ownerId, ...binding }));

describe('deleteWithBindingsKept', () => {
  it("re-homes a binding whose trigger went on the trigger's parent, converted, under a fresh id", () => {
    const tree = withBinding(page(), 'D-1-SEC-1-D-1-B-1', 'click', ['D-1-T-1'], { params: { speed: 2 } });
    const after = run(tree, 'D-1-SEC-1-D-1-B-1');
    expect(after.retiredBindings).toEqual(['bind-click-D-1-SEC-1-D-1-B-1-1']);
    expect(all(after)).toEqual([
      {
        ownerId: 'D-1-SEC-1-D-1',
        id: 'bind-click-D-1-SEC-1-D-1-1',
        trigger: { element: 'D-1-SEC-1-D-1', event: 'click' },
        action: 'toggle-panel',
        targets: ['D-1-T-1'],
        params: {
          speed: 2,
          manualCode:
            '// action: toggle-panel\n// event: click on D-1-SEC-1-D-1-B-1\n// targets: D-1-T-1\n// params: speed=2\n',
          'orphaned-from': 'D-1-SEC-1-D-1-B-1',
          origin: 'converted',
        },
        isManual: true,
      },
    ]);
  });

  it('re-homes on the first ancestor outside a removed container holding the trigger and its parent', () => {
    const tree = withBinding(page(), 'D-1-SEC-1-D-1-B-1', 'submit', []);
    const after = run(tree, 'D-1-SEC-1');
    expect(outline(after)).toBe('D-1(D-1-B-1 D-1-T-1)');
    expect(all(after).map((b) => [b.ownerId, b.id, b.params['orphaned-from']])).toEqual([
      ['D-1', 'bind-submit-D-1-1', 'D-1-SEC-1-D-1-B-1'],
    ]);
  });

  it('keeps a binding whose only target went on its trigger, with the loss recorded and the body in step', () => {
    const tree = withBinding(page(), 'D-1-B-1', 'click', ['D-1-T-1']);
    const after = run(tree, 'D-1-T-1');
    const [kept] = all(after);
    expect(kept.ownerId).toBe('D-1-B-1');
    expect(kept.id).toBe('bind-click-D-1-B-1-2');
    expect(kept.targets).toEqual([]);
    expect(kept.params['lost-targets']).toBe('D-1-T-1');
    expect(kept.params.manualCode).toBe('// action: toggle-panel\n// event: click on D-1-B-1\n// targets: none\n');
    expect(isOrphaned(kept)).toBe(false);
    expect(orphanedBindings(after)).toEqual([
      {
        binding: el(after, 'D-1-B-1').bindings[0],
        owner: 'D-1-B-1',
        lostTrigger: '',
        lostTargets: ['D-1-T-1'],
        action: 'toggle-panel',
        answered: false,
      },
    ]);
    // A hand-written binding with no targets left is still a sound binding to emit.
    expect(checkBinding(el(after, 'D-1-B-1').bindings[0], after, {})).toEqual([]);
  });

  it('keeps a hand-written body, bringing only its targets line in step', () => {
    const body = 'const x = 1;\n// targets: D-1-SEC-1-T-1, D-1-T-1\nrun(x);\n// targets: stays as written';
    const tree = withBinding(page(), 'D-1-B-1', 'click', ['D-1-SEC-1-T-1', 'D-1-T-1'], {
      isManual: true,
      params: { manualCode: body },
    });
    const [kept] = all(run(tree, 'D-1-SEC-1'));
    expect(kept.targets).toEqual(['D-1-T-1']);
    expect(kept.params.manualCode).toBe('const x = 1;\n// targets: D-1-T-1\nrun(x);\n// targets: stays as written');
    expect(lostTargetsFor(kept)).toEqual(['D-1-SEC-1-T-1']);
  });

  it('leaves bindings that named nothing removed alone, ids and positions kept', () => {
    let tree = withBinding(page(), 'D-1-B-1', 'click', ['D-1-T-1']);
    tree = withBinding(tree, 'D-1-B-1', 'focus', ['D-1-SEC-1-T-1']);
    tree = withBinding(tree, 'D-1-B-1', 'blur', ['D-1-T-1']);
    const after = run(tree, 'D-1-SEC-1-T-1');
    expect(el(after, 'D-1-B-1').bindings.map((b) => b.id)).toEqual([
      'bind-click-D-1-B-1-1',
      'bind-blur-D-1-B-1-1',
      'bind-focus-D-1-B-1-2',
    ]);
    expect(el(after, 'D-1-B-1').bindings.slice(0, 2)).toEqual([
      el(tree, 'D-1-B-1').bindings[0],
      el(tree, 'D-1-B-1').bindings[2],
    ]);
  });

  it('asks again about a binding that loses something after its earlier loss was answered', () => {
    const tree = withBinding(page(), 'D-1-B-1', 'click', ['D-1-SEC-1-T-1', 'D-1-T-1'], {
      isManual: true,
      params: { manualCode: 'go();', 'lost-targets': 'D-1-T-7', 'orphaned-answered': true },
    });
    const after = run(tree, 'D-1-T-1');
    expect(orphanedBindings(after).map((orphan) => [orphan.lostTargets, orphan.answered])).toEqual([
      [['D-1-T-1'], false],
    ]);
  });

  it.each([
    ['the root', 'D-1'],
    ['a missing element', 'D-1-T-9'],
  ])('changes nothing for %s', (_, key) => {
    const tree = withBinding(page(), 'D-1-B-1', 'click', ['D-1-T-1']);
    expectTreeOp(tree, (t) => deleteWithBindingsKept(t, key).tree, { same: true });
  });
});

describe('orphanedBindings', () => {
  it('reads the records defensively: a blank or non-text record means no loss', () => {
    let tree = withBinding(page(), 'D-1-B-1', 'click', [], { params: { 'lost-targets': '  ', 'orphaned-from': '' } });
    tree = withBinding(tree, 'D-1-T-1', 'click', [], {
      params: { 'lost-targets': 5, 'orphaned-from': 'D-1-B-7', 'orphaned-answered': 'yes' },
    });
    expect(
      orphanedBindings(tree).map((orphan) => [orphan.owner, orphan.lostTrigger, orphan.lostTargets, orphan.answered]),
    ).toEqual([['D-1-T-1', 'D-1-B-7', [], false]]);
  });
});
