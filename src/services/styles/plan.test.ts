import { describe, expect, it } from 'vitest';

import type { ElementId, ElementType } from '../../ir/types';
import type { ApplyToChildrenReport } from '../../store/types';
import {
  applyReportSentence,
  planForElement,
  PUBLISH_INHERITED_SENTENCE,
  PUBLISH_MODEL_OWNED_SENTENCE,
  publishRefusalSentence,
} from './plan';

const names = (list: readonly { name: string }[]) => list.map((entry) => entry.name);
const groupsOf = (type: ElementType, kind: 'flow' | 'anchored' = 'flow') =>
  planForElement({ type, kind }).groups.map((each) => each.group);

describe('planForElement', () => {
  it.each([
    ['div', 'flow', ['box', 'background', 'typography', 'effects', 'size', 'flow']],
    ['section', 'flow', ['box', 'background', 'typography', 'effects', 'size', 'flow']],
    ['text', 'flow', ['box', 'background', 'typography', 'effects', 'size', 'flow']],
    ['button', 'flow', ['box', 'background', 'typography', 'effects', 'size', 'flow']],
    ['link', 'flow', ['box', 'background', 'typography', 'effects', 'size', 'flow']],
    ['image', 'flow', ['box', 'background', 'effects', 'size', 'flow']],
    ['divider', 'flow', ['box', 'background', 'effects', 'size', 'flow']],
    ['icon', 'flow', ['box', 'background', 'effects', 'size', 'flow']],
    ['video', 'flow', ['box', 'background', 'effects', 'size', 'flow']],
    ['image', 'anchored', ['box', 'background', 'effects', 'size']],
    ['text', 'anchored', ['box', 'background', 'typography', 'effects', 'size']],
  ] as const)('a %s (%s) gets the groups %j', (type, kind, groups) => {
    expect(groupsOf(type, kind)).toEqual(groups);
  });

  it('keeps display and position out of an anchored element groups and in its kind-owned list', () => {
    const anchored = planForElement({ type: 'text', kind: 'anchored' });
    expect(names(anchored.kindOwned)).toEqual(['display', 'position']);
    expect(anchored.kindSectionApplies).toBe(true);
    const all = anchored.groups.flatMap((group) => names(group.properties));
    expect(all).not.toContain('display');
    expect(all).not.toContain('position');
    // Anchored-only edges appear, flow-only limits do not.
    expect(all).toContain('left');
    expect(all).not.toContain('min-width');
  });

  it('holds display and position as ordinary flow fields of a flow element, its kind section still there', () => {
    const flow = planForElement({ type: 'section', kind: 'flow' });
    expect(flow.kindOwned).toEqual([]);
    expect(flow.kindSectionApplies).toBe(true);
    const flowGroup = flow.groups.find((group) => group.group === 'flow');
    expect(names(flowGroup?.properties ?? []).slice(0, 4)).toEqual([
      'display',
      'position',
      'flex-direction',
      'grid-template-columns',
    ]);
    expect(names(flow.groups.flatMap((group) => group.properties))).not.toContain('left');
  });

  it('lists declared properties that do not apply, in catalogue order', () => {
    const plan = planForElement({
      type: 'image',
      kind: 'flow',
      style: { 'font-size': '12px', color: 'red', padding: '1px', gap: '2px' },
    });
    expect(names(plan.notApplicable)).toEqual(['gap', 'color', 'font-size']);
    expect(planForElement({ type: 'text', kind: 'flow', style: { color: 'red' } }).notApplicable).toEqual([]);
  });
});

describe('publish refusals', () => {
  it.each([
    ['color', 'text', 'flow', PUBLISH_INHERITED_SENTENCE],
    ['font-size', 'text', 'flow', PUBLISH_INHERITED_SENTENCE],
    ['no-such-property', 'div', 'flow', PUBLISH_INHERITED_SENTENCE],
    ['display', 'div', 'anchored', PUBLISH_MODEL_OWNED_SENTENCE],
    ['flex-direction', 'div', 'flow', PUBLISH_MODEL_OWNED_SENTENCE],
    ['padding', 'div', 'flow', null],
    ['display', 'div', 'flow', null],
    ['border-color', 'text', 'flow', null],
  ] as const)('%s on a %s (%s)', (property, type, kind, sentence) => {
    expect(publishRefusalSentence({ type, kind }, property)).toBe(sentence);
  });
});

describe('applyReportSentence', () => {
  const report = (
    fields: Partial<Omit<ApplyToChildrenReport, 'roots'>> & { roots?: string[] },
  ): ApplyToChildrenReport => ({
    ok: true,
    refused: '',
    properties: 0,
    descendants: 0,
    leftAlone: 0,
    skipped: 0,
    snippetDescendants: 0,
    insideSnippet: 0,
    ...fields,
    roots: (fields.roots ?? []) as ElementId[],
  });
  it.each([
    [{ properties: 2, descendants: 1, roots: ['D-1'] }, 'Applied 2 properties to 1 descendant under D-1.'],
    [{ properties: 1, descendants: 3, roots: ['D-1', 'D-2'] }, 'Applied 1 property to 3 descendants under D-1, D-2.'],
    [{ properties: 0, descendants: 0 }, 'Applied 0 properties to 0 descendants.'],
    [
      { properties: 1, descendants: 2, leftAlone: 1 },
      'Applied 1 property to 2 descendants. 1 descendant already set one of them and was left alone.',
    ],
    [
      { properties: 1, descendants: 2, leftAlone: 2 },
      'Applied 1 property to 2 descendants. 2 descendants already set one of them and were left alone.',
    ],
    [
      { properties: 1, descendants: 1, skipped: 1 },
      'Applied 1 property to 1 descendant. 1 value was skipped because that descendant already declared the property.',
    ],
    [
      { properties: 1, descendants: 1, skipped: 3 },
      'Applied 1 property to 1 descendant. 3 values were skipped because that descendant already declared the property.',
    ],
    [
      { properties: 1, descendants: 2, snippetDescendants: 1 },
      'Applied 1 property to 2 descendants. 1 of them is a snippet element, and a snippet keeps the styling of its own interior.',
    ],
    [
      { properties: 1, descendants: 2, snippetDescendants: 2 },
      'Applied 1 property to 2 descendants. 2 of them are snippet elements, and a snippet keeps the styling of its own interior.',
    ],
    [
      { properties: 1, descendants: 1, insideSnippet: 1 },
      "Applied 1 property to 1 descendant. 1 descendant sits inside a placed snippet and was left alone, because the snippet's own rules decide the styling there.",
    ],
    [
      { properties: 1, descendants: 1, insideSnippet: 4 },
      "Applied 1 property to 1 descendant. 4 descendants sit inside a placed snippet and were left alone, because the snippet's own rules decide the styling there.",
    ],
  ])('%j', (fields, sentence) => {
    expect(applyReportSentence(report(fields))).toBe(sentence);
  });
});
