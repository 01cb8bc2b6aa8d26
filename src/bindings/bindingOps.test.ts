import { describe, expect, it } from 'vitest';

import { buildTree, deepFreeze, el, expectTreeChange, expectTreeOp, id, withEntries } from '../ir/testSupport';
import type { ElementTree } from '../ir/types';
import { walkTree } from '../ir/walk';
import {
  addBinding,
  bindingDraftIssue,
  bindingOwners,
  bindingRefsFor,
  findBinding,
  listBindings,
  pageElements,
  referencedElements,
  removeBinding,
  updateBinding,
  type AddOutcome,
} from './bindingOps';
import type { BindingDraft, TriggerEvent } from './types';

// D-1( D-1-B-1  D-1-SEC-1( D-1-SEC-1-B-1  D-1-SEC-1-T-1 )  D-1-T-1 )
const page = () => buildTree(['button', ['section', ['button', 'text']], 'text']);

function draft(
  trigger: string,
  event: TriggerEvent = 'click',
  targets: string[] = [],
  extra: Partial<BindingDraft> = {},
): BindingDraft {
  return {
    trigger: { element: id(trigger), event },
    action: 'toggle-panel' as never,
    targets: targets.map(id),
    params: {},
    isManual: false,
    ...extra,
  };
}

function add(tree: ElementTree, d: BindingDraft): ElementTree {
  return addBinding(tree, d).tree;
}

const ids = (tree: ElementTree) => listBindings(tree).map(({ binding, ownerId }) => `${ownerId}:${binding.id}`);

describe('addBinding', () => {
  it('appends to the trigger with the first free ordinal, and never hands a removed id out again', () => {
    let tree = page();
    const first = expectTreeChange(
      tree,
      (t) => addBinding(t, draft('D-1-B-1', 'click', ['D-1-T-1'])),
      (r: AddOutcome) => r.tree,
      {
        check: (t) =>
          expect(el(t, 'D-1-B-1').bindings).toEqual([
            { id: 'bind-click-D-1-B-1-1', ...draft('D-1-B-1', 'click', ['D-1-T-1']) },
          ]),
      },
    );
    expect(first.id).toBe('bind-click-D-1-B-1-1');
    tree = add(first.tree, draft('D-1-B-1'));
    expect(el(tree, 'D-1-B-1').bindings.map((b) => b.id)).toEqual(['bind-click-D-1-B-1-1', 'bind-click-D-1-B-1-2']);
    tree = removeBinding(tree, 'bind-click-D-1-B-1-1');
    expect(tree.retiredBindings).toEqual(['bind-click-D-1-B-1-1']);
    expect(addBinding(tree, draft('D-1-B-1')).id).toBe('bind-click-D-1-B-1-3');
  });

  it('answers the tree unchanged, with the id it would have taken, when the trigger is not on the page', () => {
    const tree = page();
    const outcome = expectTreeChange(
      tree,
      (t) => addBinding(t, draft('D-1-B-9')),
      (r: AddOutcome) => r.tree,
      { same: true },
    );
    expect(outcome.id).toBe('bind-click-D-1-B-9-1');
  });
});

describe('bindingDraftIssue', () => {
  it.each([
    ['a sound draft', draft('D-1-B-1', 'click', ['D-1-T-1']), null],
    ['an unknown event', draft('D-1-B-1', 'tap' as never), '"tap" is not an event a binding may listen for.'],
    [
      'a missing event',
      { ...draft('D-1-B-1'), trigger: { element: id('D-1-B-1') } } as never,
      'undefined is not an event a binding may listen for.',
    ],
    ['a missing trigger', draft('D-1-B-7'), 'D-1-B-7 is not on the page, so nothing could listen on it.'],
    [
      'the first missing target',
      draft('D-1-B-1', 'click', ['D-1-T-1', 'D-1-T-8', 'D-1-T-9']),
      'D-1-T-8 is not on the page, so the binding would act on nothing.',
    ],
  ])('%s', (_, d, expected) => {
    expect(bindingDraftIssue(page(), d)).toBe(expected);
  });
});

describe('updateBinding', () => {
  const wired = () =>
    add(
      add(add(page(), draft('D-1-B-1', 'click', ['D-1-T-1'])), draft('D-1-B-1', 'submit')),
      draft('D-1-B-1', 'focus'),
    );

  it('replaces in place, keeping the id and the position', () => {
    const tree = wired();
    const changed = draft('D-1-B-1', 'change', ['D-1-SEC-1-T-1'], { params: { speed: 2 } });
    expectTreeOp(tree, (t) => updateBinding(t, 'bind-submit-D-1-B-1-1', changed), {
      check: (t) => {
        expect(el(t, 'D-1-B-1').bindings.map((b) => b.id)).toEqual(el(tree, 'D-1-B-1').bindings.map((b) => b.id));
        expect(el(t, 'D-1-B-1').bindings[1]).toEqual({ id: 'bind-submit-D-1-B-1-1', ...changed });
        expect(t.retiredBindings ?? []).toEqual([]);
      },
    });
  });

  it.each([
    ['an id no element holds', 'bind-click-D-1-B-1-9', draft('D-1-B-1')],
    ['a draft with a structural defect', 'bind-click-D-1-B-1-1', draft('D-1-B-1', 'click', ['D-1-T-9'])],
  ])('changes nothing for %s', (_, key, d) => {
    expectTreeOp(wired(), (t) => updateBinding(t, key, d), { same: true });
  });

  it('moves a binding whose draft names another trigger onto that element, id kept', () => {
    const tree = wired();
    const moved = expectTreeOp(tree, (t) => updateBinding(t, 'bind-click-D-1-B-1-1', draft('D-1-T-1', 'click')), {
      check: (t) => {
        expect(el(t, 'D-1-B-1').bindings.map((b) => b.id)).toEqual(['bind-submit-D-1-B-1-1', 'bind-focus-D-1-B-1-1']);
        expect(el(t, 'D-1-T-1').bindings.map((b) => b.id)).toEqual(['bind-click-D-1-B-1-1']);
      },
    });
    expect(findBinding(moved, 'bind-click-D-1-B-1-1')?.ownerId).toBe('D-1-T-1');
  });
});

describe('removeBinding', () => {
  it('drops the binding and retires its id; an unknown id changes nothing', () => {
    const tree = add(add(page(), draft('D-1-B-1')), draft('D-1-B-1'));
    expectTreeOp(tree, (t) => removeBinding(t, 'bind-click-D-1-B-1-1'), {
      check: (t) => {
        expect(el(t, 'D-1-B-1').bindings.map((b) => b.id)).toEqual(['bind-click-D-1-B-1-2']);
        expect(t.retiredBindings).toEqual(['bind-click-D-1-B-1-1']);
      },
    });
    expectTreeOp(tree, (t) => removeBinding(t, 'bind-click-D-1-B-1-7'), { same: true });
  });
});

describe('listBindings and findBinding', () => {
  it('walks the elements in document order and each element by id, whatever the stored order', () => {
    let tree = add(page(), draft('D-1-T-1'));
    tree = add(tree, draft('D-1-SEC-1-B-1', 'submit'));
    tree = add(tree, draft('D-1-SEC-1-B-1', 'blur'));
    // Stored as submit, blur; listed by id: blur before submit.
    expect(ids(tree)).toEqual([
      'D-1-SEC-1-B-1:bind-blur-D-1-SEC-1-B-1-1',
      'D-1-SEC-1-B-1:bind-submit-D-1-SEC-1-B-1-1',
      'D-1-T-1:bind-click-D-1-T-1-1',
    ]);
    expect(bindingRefsFor(tree).map((ref) => [ref.owner, ref.ownerName])).toEqual([
      ['D-1-SEC-1-B-1', 'Button'],
      ['D-1-SEC-1-B-1', 'Button'],
      ['D-1-T-1', 'Text'],
    ]);
    expect(findBinding(tree, 'bind-blur-D-1-SEC-1-B-1-1')?.ownerId).toBe('D-1-SEC-1-B-1');
    expect(findBinding(tree, 'bind-blur-D-1-SEC-1-B-1-2')).toBeNull();
  });

  it('lists the same after adding and then removing an unrelated binding on an earlier element', () => {
    const tree = add(add(page(), draft('D-1-T-1')), draft('D-1-SEC-1-B-1'));
    const before = listBindings(tree);
    const after = removeBinding(add(tree, draft('D-1-B-1', 'keydown')), 'bind-keydown-D-1-B-1-1');
    expect(listBindings(after)).toEqual(before);
  });

  it('never lists a binding on an element the root cannot reach', () => {
    const tree = add(page(), draft('D-1-T-1'));
    const orphan = { ...el(tree, 'D-1-T-1'), id: id('D-9'), parent: undefined };
    const damaged = deepFreeze(withEntries(tree, { 'D-9': orphan }));
    expect(ids(damaged)).toEqual(['D-1-T-1:bind-click-D-1-T-1-1']);
    expect(findBinding(damaged, 'bind-click-D-1-T-1-1')?.ownerId).toBe('D-1-T-1');
  });

  it('names the trigger first, then the targets', () => {
    expect(referencedElements(draft('D-1-B-1', 'click', ['D-1-T-1', 'D-1-SEC-1']))).toEqual([
      'D-1-B-1',
      'D-1-T-1',
      'D-1-SEC-1',
    ]);
  });
});

describe('the page walk after an edit', () => {
  const restyled = (tree: ElementTree, key: string) =>
    withEntries(tree, { [key]: { ...el(tree, key), style: { color: 'red' } } });
  const reordered = (tree: ElementTree, key: string) =>
    withEntries(tree, { [key]: { ...el(tree, key), children: [...el(tree, key).children].reverse() } });
  // An element the map holds but no element lists: never on the page, whatever happens to it.
  const stray = (tree: ElementTree) =>
    withEntries(tree, { STRAY: { ...el(tree, id('D-1-T-1')), id: 'STRAY', parent: id('D-1') } });
  it.each([
    ['a restyle', (t: ElementTree) => restyled(t, id('D-1-SEC-1-T-1'))],
    ['a rename', (t: ElementTree) => withEntries(t, { [id('D-1-B-1')]: { ...el(t, id('D-1-B-1')), name: 'Go' } })],
    ['a reorder', (t: ElementTree) => reordered(t, id('D-1-SEC-1'))],
    ['a binding added', (t: ElementTree) => add(t, draft('D-1-B-1', 'click', ['D-1-T-1']))],
    ['an edit of an element that is on no page', (t: ElementTree) => restyled(t, 'STRAY')],
  ])('after %s is the walk of the new tree', (_name, edit) => {
    const before = stray(page());
    pageElements(before);
    const after = edit(before);
    expect([...pageElements(after)]).toEqual(walkTree(after).map((element) => [element.id, element]));
    expect(pageElements(after).has('STRAY')).toBe(false);
  });
});

describe('the bindings listed after an edit', () => {
  // Two owners, one of them inside the section, and elements without bindings around them.
  const bound = () =>
    add(add(page(), draft('D-1-SEC-1-B-1', 'click', ['D-1-T-1'])), draft('D-1-B-1', 'click', ['D-1-SEC-1-T-1']));
  const edited = (tree: ElementTree, key: string, change: Record<string, unknown>) =>
    withEntries(tree, { [id(key)]: { ...el(tree, id(key)), ...change } });
  it.each([
    [
      'a text edit of an element without bindings',
      (t: ElementTree) => edited(t, 'D-1-T-1', { props: { content: 'x' } }),
      true,
    ],
    ['a restyle of an owner', (t: ElementTree) => edited(t, 'D-1-B-1', { style: { color: 'red' } }), false],
    ['a rename of an owner', (t: ElementTree) => edited(t, 'D-1-SEC-1-B-1', { name: 'Go' }), false],
    ['a binding added', (t: ElementTree) => add(t, draft('D-1-T-1', 'click', ['D-1-B-1'])), false],
    ['a binding removed', (t: ElementTree) => removeBinding(t, listBindings(t)[0].binding.id), false],
    [
      'the owners put in the other order',
      (t: ElementTree) => edited(t, 'D-1', { children: [...el(t, id('D-1')).children].reverse() }),
      false,
    ],
  ])('after %s are those of the new tree', (_name, edit, kept) => {
    const before = bound();
    const refs = bindingRefsFor(before);
    const after = edit(before);
    const walked = walkTree(after).filter((element) => (element.bindings ?? []).length > 0);
    expect(bindingOwners(after)).toEqual(walked);
    expect(bindingRefsFor(after)).toEqual(
      walked.flatMap((element) =>
        (element.bindings ?? []).map((binding) => ({ binding, owner: element.id, ownerName: element.name })),
      ),
    );
    // The same list object only when nothing the list shows changed, so the connectors drawn are kept.
    expect(bindingRefsFor(after) === refs).toBe(kept);
  });
});
