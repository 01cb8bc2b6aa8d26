import { describe, expect, it } from 'vitest';

import type { BindingDraft } from '../../app/bindings/model/types';
import { setStyle, setStateStyle } from '../../ir/edit';
import { withElements } from '../../ir/insert';
import { buildTree, withBinding } from '../../ir/testSupport';
import type { DesignToken, Element, ElementId, SnippetId } from '../../ir/types';
import { addBinding, bindingDraftIssue, deleteWithBindingsKept, findBinding, updateBinding } from './bindingEdits';
import { firstFontFamilyName, usedFontFamilies, usedIconNames } from './pageAssetNames';
import { pageExportPath } from './pageExportPath';

const id = (text: string) => text as ElementId;

describe('page asset names', () => {
  it('lists families in document order, states after the base, tokens last, without generic names or repeats', () => {
    let tree = buildTree(['text', 'text', 'text']);
    tree = setStyle(tree, 'D-1-T-1', { 'font-family': '"Inter", sans-serif' });
    tree = setStateStyle(tree, 'D-1-T-1', 'hover', { 'font-family': "'Lora'" });
    tree = setStyle(tree, 'D-1-T-2', { 'font-family': 'inter' });
    tree = setStyle(tree, 'D-1-T-3', { 'font-family': 'monospace' });
    const tokens: DesignToken[] = [
      { id: 'body', cssName: '--mx-body', name: 'Body', kind: 'font-family', value: 'Roboto, serif' },
      { id: 'c', cssName: '--mx-c', name: 'C', kind: 'color', value: 'Arial' },
    ];
    expect(usedFontFamilies(tree, tokens)).toEqual(['Inter', 'Lora', 'Roboto']);
    expect(firstFontFamilyName(' "Open Sans" , x')).toBe('Open Sans');
  });

  it('lists icon names once, first use first, without empty ones', () => {
    const tree = buildTree(['icon', 'icon', 'icon', 'icon']);
    const named = (at: string, name: string, variant: 'outline' | 'filled') =>
      ({ ...tree.elements[id(at)], props: { name, variant } }) as Element;
    const next = withElements(tree, [
      named('D-1-ICON-1', 'star', 'outline'),
      named('D-1-ICON-2', '', 'outline'),
      named('D-1-ICON-3', 'star', 'filled'),
      named('D-1-ICON-4', 'home', 'outline'),
    ]);
    expect(usedIconNames(next)).toEqual(['star', 'home']);
  });

  it('places a page’s document by its route', () => {
    expect(pageExportPath({ fileName: 'about' })).toBe('about');
    expect(pageExportPath({ fileName: 'about', route: '/' })).toBe('index');
    expect(pageExportPath({ fileName: 'about', route: '/company/about/' })).toBe('company/about/index');
  });
});

describe('binding edits', () => {
  const draft = (patch: Partial<BindingDraft> = {}): BindingDraft => ({
    trigger: { element: id('D-1-B-1'), event: 'click' },
    action: 'toggle-panel' as SnippetId,
    targets: [id('D-1-T-1')],
    params: {},
    isManual: false,
    ...patch,
  });

  it('names a draft’s first structural defect', () => {
    const tree = buildTree(['text', 'button']);
    expect(bindingDraftIssue(tree, draft({ trigger: { element: id('D-1-B-1'), event: 'tap' as never } }))).toBe(
      '"tap" is not an event a binding may listen for.',
    );
    expect(bindingDraftIssue(tree, draft({ trigger: { element: id('D-1-B-9'), event: 'click' } }))).toBe(
      'D-1-B-9 is not on the page, so nothing could listen on it.',
    );
    expect(bindingDraftIssue(tree, draft())).toBeNull();
  });

  it('replaces a binding in place, keeping its id', () => {
    const added = addBinding(buildTree(['text', 'button']), draft());
    const updated = updateBinding(added.tree, added.id, draft({ targets: [] }));
    expect(findBinding(updated, added.id)?.binding).toMatchObject({ id: added.id, targets: [] });
  });

  it('moves a binding whose trigger was removed to the nearest surviving ancestor, in hand-written form', () => {
    const tree = withBinding(buildTree(['text', ['section', ['button']]]), 'D-1-SEC-1-B-1', 'click', ['D-1-T-1']);
    const { tree: next } = deleteWithBindingsKept(tree, 'D-1-SEC-1');
    const [binding] = next.elements[id('D-1')].bindings;
    expect(binding).toMatchObject({
      id: 'bind-click-D-1-1',
      trigger: { element: 'D-1', event: 'click' },
      targets: ['D-1-T-1'],
      isManual: true,
      params: { convertedFrom: 'bind-click-D-1-SEC-1-B-1-1', lostTrigger: 'D-1-SEC-1-B-1' },
    });
    expect(typeof binding.params.manualCode).toBe('string');
    expect(next.retiredBindings).toEqual(['bind-click-D-1-SEC-1-B-1-1']);
  });
});
