import { describe, expect, it } from 'vitest';

import { removeElement } from './remove';
import { buildTree, deepFreeze, el, expectTreeChange, id, outline, withBinding, withEntries } from './testSupport';
import type { ElementTree } from './types';
import { asManualBinding, bindingIdFor, manualBody, removeElementCascade, type CascadeOutcome } from './bindingTree';
import { MANUAL_CODE_PARAM, type Binding } from './types';

// D-1( D-1-B-1  D-1-SEC-1( D-1-SEC-1-B-1  D-1-SEC-1-T-1 )  D-1-T-1 )
const page = () => buildTree(['button', ['section', ['button', 'text']], 'text']);

describe('bindingIdFor', () => {
  it('counts from 1 and never reuses a retired id', () => {
    let tree = page();
    expect(bindingIdFor(tree, id('D-1-B-1'), 'click')).toBe('bind-click-D-1-B-1-1');
    tree = withBinding(tree, 'D-1-B-1', 'click');
    tree = withBinding(tree, 'D-1-B-1', 'click');
    expect(el(tree, 'D-1-B-1').bindings.map((b) => b.id)).toEqual(['bind-click-D-1-B-1-1', 'bind-click-D-1-B-1-2']);
    const dropped: ElementTree = {
      ...withEntries(tree, { 'D-1-B-1': { ...el(tree, 'D-1-B-1'), bindings: el(tree, 'D-1-B-1').bindings.slice(1) } }),
      retiredBindings: ['bind-click-D-1-B-1-1'] as never,
    };
    expect(bindingIdFor(dropped, id('D-1-B-1'), 'click')).toBe('bind-click-D-1-B-1-3');
    expect(bindingIdFor(dropped, id('D-1-B-1'), 'submit')).toBe('bind-submit-D-1-B-1-1');
  });
});

describe('asManualBinding', () => {
  const binding: Binding = {
    id: 'bind-click-D-1-B-1-1' as never,
    trigger: { element: id('D-1-B-1'), event: 'click' },
    action: 'show-toast' as never,
    targets: [id('D-1-T-1'), id('D-1-SEC-1')],
    params: { message: 'Saved', count: 2 },
    isManual: false,
  };

  it('writes a comment block saying what was connected, keeping every other field', () => {
    const manual = asManualBinding(deepFreeze({ ...binding }));
    expect(manual).toEqual({
      ...binding,
      isManual: true,
      params: {
        message: 'Saved',
        count: 2,
        [MANUAL_CODE_PARAM]:
          '// action: show-toast\n// event: click on D-1-B-1\n// targets: D-1-T-1, D-1-SEC-1\n// params: message="Saved", count=2\n',
      },
    });
    expect(manualBody(manual)).toBe(manual.params[MANUAL_CODE_PARAM]);
    expect(manualBody(binding)).toBeNull();
  });

  it('keeps a hand-written body, or takes the one given', () => {
    const written = { ...binding, isManual: true, targets: [], params: { [MANUAL_CODE_PARAM]: 'run();' } };
    expect(asManualBinding(written).params[MANUAL_CODE_PARAM]).toBe('run();');
    expect(asManualBinding(binding, 'go();').params[MANUAL_CODE_PARAM]).toBe('go();');
    expect(asManualBinding({ ...binding, targets: [], params: {} }).params[MANUAL_CODE_PARAM]).toBe(
      '// action: show-toast\n// event: click on D-1-B-1\n',
    );
  });
});

describe('removeElementCascade', () => {
  // One binding triggered inside the section, one acting on it, one between kept elements.
  const wired = () => {
    let tree = page();
    tree = withBinding(tree, 'D-1-SEC-1-B-1', 'click', ['D-1-T-1']);
    tree = withBinding(tree, 'D-1-B-1', 'click', ['D-1-SEC-1-T-1', 'D-1-SEC-1', 'D-1-T-1']);
    tree = withBinding(tree, 'D-1-B-1', 'submit', ['D-1-T-1']);
    return tree;
  };

  it('removes the subtree and every binding that named it, reporting each', () => {
    const input = wired();
    const kept = el(input, 'D-1-B-1').bindings[1];
    const outcome = expectTreeChange(
      input,
      (tree) => removeElementCascade(tree, 'D-1-SEC-1'),
      (r: CascadeOutcome) => r.tree,
      {
        check: (tree) => {
          expect(outline(tree)).toBe('D-1(D-1-B-1 D-1-T-1)');
          expect(el(tree, 'D-1-B-1').bindings).toEqual([kept]);
          expect(tree.retiredBindings).toEqual(['bind-click-D-1-B-1-1', 'bind-click-D-1-SEC-1-B-1-1']);
          expect(tree.retired).toEqual(['D-1-SEC-1', 'D-1-SEC-1-B-1', 'D-1-SEC-1-T-1']);
        },
      },
    );
    // Document order: the root's button comes before the section's.
    expect(
      outcome.removals.map(({ binding, ownerId, lostReferences, reason }) => ({
        id: binding.id,
        ownerId,
        lostReferences,
        reason,
      })),
    ).toEqual([
      {
        id: 'bind-click-D-1-B-1-1',
        ownerId: 'D-1-B-1',
        lostReferences: ['D-1-SEC-1', 'D-1-SEC-1-T-1'],
        reason: 'bind-click-D-1-B-1-1 was acting on D-1-SEC-1 and D-1-SEC-1-T-1, which no longer exist.',
      },
      {
        id: 'bind-click-D-1-SEC-1-B-1-1',
        ownerId: 'D-1-SEC-1-B-1',
        lostReferences: ['D-1-SEC-1-B-1'],
        reason: 'bind-click-D-1-SEC-1-B-1-1 was triggered by D-1-SEC-1-B-1, which no longer exist.',
      },
    ]);
    expect(outcome.removals[0].manual.isManual).toBe(true);
  });

  it('retires the binding ids in the order the removals are reported', () => {
    const outcome = removeElementCascade(wired(), 'D-1-SEC-1');
    expect(outcome.tree.retiredBindings).toEqual(outcome.removals.map((removal) => removal.binding.id));
  });

  it.each([
    ['the root', 'D-1'],
    ['a missing element', 'D-1-T-9'],
  ])('changes nothing for %s', (_, key) => {
    const tree = wired();
    expect(removeElementCascade(tree, key)).toEqual({ tree, removals: [] });
    expect(removeElementCascade(tree, key).tree).toBe(tree);
  });

  it('strips nothing when the element has no binding against it', () => {
    const tree = wired();
    const plain = removeElementCascade(tree, 'D-1-SEC-1-T-1');
    expect(plain.removals.map((removal) => removal.binding.id)).toEqual(['bind-click-D-1-B-1-1']);
    const untouched = removeElementCascade(page(), 'D-1-T-1');
    expect(untouched).toEqual({ tree: removeElement(page(), 'D-1-T-1'), removals: [] });
  });
});
