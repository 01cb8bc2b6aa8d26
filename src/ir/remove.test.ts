import { describe, expect, it } from 'vitest';

import { createElement } from './insert';
import { tryRemoveIn, type RemoveOutcome } from './place';
import { isRefused } from './refusal';
import { removeElement } from './remove';
import { writeRequirements } from './requirements';
import {
  buildTree,
  el,
  expectTreeChange,
  expectTreeOp,
  outline,
  readSound,
  soundnessIssue,
  withBinding,
  withEntries,
} from './testSupport';
import { writeTree } from './treeDoor';

// D-1( D-1-T-1  D-1-SEC-1( D-1-SEC-1-D-1( D-1-SEC-1-D-1-T-1 )  D-1-SEC-1-B-1 )  D-1-IMG-1 )
const page = () => buildTree(['text', ['section', [['div', ['text']], 'button']], 'image']);

describe('removeElement', () => {
  it.each([
    ['a leaf', 'D-1-T-1', 'D-1(D-1-SEC-1(D-1-SEC-1-D-1(D-1-SEC-1-D-1-T-1) D-1-SEC-1-B-1) D-1-IMG-1)', ['D-1-T-1']],
    [
      'a subtree, retiring the element first, then its descendants in document order',
      'D-1-SEC-1',
      'D-1(D-1-T-1 D-1-IMG-1)',
      ['D-1-SEC-1', 'D-1-SEC-1-D-1', 'D-1-SEC-1-D-1-T-1', 'D-1-SEC-1-B-1'],
    ],
    ['the root', 'D-1', null, []],
    ['a missing id', 'D-1-T-9', null, []],
  ])('%s', (_, key, after, retired) => {
    expectTreeOp(page(), (tree) => removeElement(tree, key), {
      same: after === null,
      check: (tree) => {
        expect(outline(tree)).toBe(after);
        expect(tree.retired).toEqual(retired);
      },
    });
  });

  it('appends to ids already retired and never mints them again', () => {
    const once = removeElement(page(), 'D-1-T-1');
    const twice = removeElement(once, 'D-1-IMG-1');
    expect(twice.retired).toEqual(['D-1-T-1', 'D-1-IMG-1']);
    expect(createElement(twice, twice.root, 'text').id).toBe('D-1-T-2');
  });

  it('leaves an element whose parent is missing in place', () => {
    const base = page();
    const orphan = withEntries(base, { 'D-1-T-1': { ...el(base, 'D-1-T-1'), parent: 'D-4' } });
    expect(removeElement(orphan, 'D-1-T-1')).toBe(orphan);
  });

  it('leaves no list naming a removed id that a damaged file listed twice: the door keeps the listing the page showed', () => {
    const base = page();
    const { parent: _, ...shared } = el(base, 'D-1-SEC-1-B-1') as unknown as Record<string, unknown>;
    // The button is listed by the section and the root, and names no parent of its own.
    const damaged = withEntries(base, {
      'D-1-SEC-1-B-1': shared,
      'D-1': { ...el(base, 'D-1'), children: [...el(base, 'D-1').children, 'D-1-SEC-1-B-1'] },
    });
    const out = removeElement(readSound(writeTree(damaged)), 'D-1-SEC-1');
    expect(outline(out)).toBe('D-1(D-1-T-1 D-1-IMG-1)');
    expect(soundnessIssue(out)).toBeNull();
  });
});

describe('tryRemoveIn', () => {
  // The image carries an accepted stylesheet; the text still wants it; the button wants a linked role.
  const needy = () => {
    let tree = page();
    tree = writeRequirements(tree, 'D-1-IMG-1', ['google-fonts'], ['google-fonts']);
    tree = writeRequirements(tree, 'D-1-T-1', ['google-fonts', 'linked.target'], []);
    tree = writeRequirements(tree, 'D-1-SEC-1-B-1', ['linked.target'], ['linked.target']);
    return tree;
  };

  it.each([
    ['the carrier while another element wants the role', 'D-1-IMG-1', false, ['google-fonts']],
    ['the element that wants it', 'D-1-T-1', true, []],
    ['the carrier of a linked role', 'D-1-SEC-1', true, []],
    ['the root', 'D-1', false, []],
    ['a missing id', 'D-1-T-9', false, []],
  ])('%s', (_, key, removed, blockingRoles) => {
    const outcome = expectTreeChange(
      needy(),
      (tree) => tryRemoveIn(tree, key),
      (result: RemoveOutcome) => result.tree,
      {
        same: !removed,
        check: (tree) => expect(tree.elements.get(key)!).toBeUndefined(),
      },
    );
    expect(outcome.removed).toBe(removed);
    expect(outcome.blockers.map((blocker) => blocker.role)).toEqual(blockingRoles);
    // Only a blocked removal is refused; one with nothing to take is not.
    expect(isRefused(outcome)).toBe(blockingRoles.length > 0);
  });

  it('names the role and the element that wants it', () => {
    const [blocker] = tryRemoveIn(needy(), 'D-1-IMG-1').blockers;
    expect(blocker).toEqual({
      role: 'google-fonts',
      linkage: false,
      satisfied: true,
      owners: [
        { elementId: 'D-1-T-1', elementName: 'Text', snippetId: null, satisfied: false },
        { elementId: 'D-1-IMG-1', elementName: 'Image', snippetId: null, satisfied: true },
      ],
    });
  });

  it('removes and retires the bindings that named the subtree', () => {
    let tree = withBinding(page(), 'D-1-T-1', 'click', ['D-1-SEC-1-B-1']);
    tree = withBinding(tree, 'D-1-T-1', 'click', ['D-1-IMG-1']);
    const outcome = expectTreeChange(
      tree,
      (input) => tryRemoveIn(input, 'D-1-SEC-1'),
      (result: RemoveOutcome) => result.tree,
      {
        check: (out) => {
          expect(el(out, 'D-1-T-1').bindings.map((binding) => binding.id)).toEqual(['bind-click-D-1-T-1-2']);
          expect(out.retiredBindings).toEqual(['bind-click-D-1-T-1-1']);
        },
      },
    );
    expect(outcome).toMatchObject({ removed: true, blockers: [] });
  });

  it('reports removed false, not success, when the removal could not apply', () => {
    const base = page();
    const orphan = withEntries(base, { 'D-1-T-1': { ...el(base, 'D-1-T-1'), parent: 'D-4' } });
    expect(tryRemoveIn(orphan, 'D-1-T-1')).toEqual({ tree: orphan, removed: false, blockers: [], refused: '' });
  });
});
