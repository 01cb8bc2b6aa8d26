import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { COMMANDS, type LlmCompleteRequest } from '../../ipc/types';
import { buildTree, el } from '../../ir/testSupport';
import type { ScalingDecision } from '../../ir/types';
import { NO_PROVIDER_REASON } from '../../providers';
import { defaultProviderSettings, writeProviderSettings } from '../../providers/settings';
import { NO_TOOL_CALL_SENTENCE, parseProposals, proposeScaling, type ScalingProposalRequest } from './proposeScaling';

describe('reading the propose_scaling arguments', () => {
  const entry = (over: Record<string, unknown> = {}) => ({
    elementId: 'D-1',
    target: 'phone',
    proposedKind: 'scale',
    rationale: 'Too wide.',
    ...over,
  });
  it.each<[string, unknown, unknown]>([
    ['an explicit empty list files nothing without an error', { proposals: [] }, []],
    [
      'a bare array is read as the list',
      [entry()],
      [{ elementId: 'D-1', target: 'phone', kind: 'scale', rationale: 'Too wide.' }],
    ],
    [
      'a confidence of 1.5 is dropped, the entry kept',
      { proposals: [entry({ confidence: 1.5 })] },
      [{ elementId: 'D-1', target: 'phone', kind: 'scale', rationale: 'Too wide.' }],
    ],
    [
      'a confidence of 0 is kept',
      { proposals: [entry({ confidence: 0 })] },
      [{ elementId: 'D-1', target: 'phone', kind: 'scale', rationale: 'Too wide.', confidence: 0 }],
    ],
    [
      'entries for another viewport, an unknown kind, a blank rationale or no id are dropped',
      {
        proposals: [
          entry({ target: 'tablet' }),
          entry({ proposedKind: 'shrink' }),
          entry({ rationale: '  ' }),
          entry({ elementId: '' }),
          7,
          entry({ elementId: 'D-2' }),
        ],
      },
      [{ elementId: 'D-2', target: 'phone', kind: 'scale', rationale: 'Too wide.' }],
    ],
    [
      'an empty object carries no list',
      {},
      'The propose_scaling arguments carried no proposal list, so nothing was filed for phone.',
    ],
    [
      'a proposals member that is not a list carries none',
      { proposals: 'reflow' },
      'The propose_scaling arguments carried no proposal list, so nothing was filed for phone.',
    ],
    [
      'one entry, for another viewport',
      { proposals: [entry({ target: 'tablet' })] },
      'The model filed 1 scaling proposal for phone and none were usable, so nothing was filed.',
    ],
    [
      'two entries, none usable',
      [entry({ proposedKind: 'x' }), 3],
      'The model filed 2 scaling proposals for phone and none were usable, so nothing was filed.',
    ],
    [
      'text that is not JSON',
      '{proposals:',
      'The propose_scaling arguments were not valid JSON, so nothing was filed for phone.',
    ],
    ['the JSON null', null, 'The propose_scaling arguments were not valid JSON, so nothing was filed for phone.'],
  ])('%s', (_name, value, expected) => {
    const text = typeof value === 'string' ? value : JSON.stringify(value);
    if (typeof expected === 'string') expect(() => parseProposals(text, 'phone')).toThrow(expected);
    else expect(parseProposals(text, 'phone')).toEqual(expected);
  });
});

describe('the scaling proposal call', () => {
  let shell: FakeShell;
  beforeEach(() => {
    localStorage.clear();
    shell = installFakeShell();
  });
  afterEach(() => {
    shell.uninstall();
    localStorage.clear();
  });

  const tree = buildTree(['text', 'button']);
  const [textId, buttonId] = [...el(tree, tree.root).children];
  const decision = (elementId: string, over: Partial<ScalingDecision> = {}): ScalingDecision =>
    ({
      elementId: elementId as never,
      target: 'phone',
      kind: 'reflow',
      proposal: { kind: 'reflow', rationale: 'Default.' },
      alternatives: [],
      confidence: 0.5,
      source: 'engine',
      resolved: false,
      resolvedBy: null,
      resolvedAt: null,
      ...over,
    }) as ScalingDecision;
  const request: ScalingProposalRequest = {
    tree,
    registry: {},
    plan: {
      decisions: [
        decision(textId),
        decision(buttonId, { resolved: true }),
        decision(textId, { target: 'tablet' }),
        decision('D-9-gone'),
      ],
    },
    target: 'phone',
    targetWidthPx: 375,
    tokens: [],
    projectId: 'default',
  };

  it('fails before anything is asked when no provider is selected', async () => {
    await expect(proposeScaling(request)).rejects.toThrow(NO_PROVIDER_REASON);
    expect(shell.invocations).toEqual([]);
  });

  it('sends the waiting elements with their CSS at the width and reads the one tool call', async () => {
    writeProviderSettings({ ...defaultProviderSettings(), selected: 'openai' });
    shell.answer(COMMANDS.searchLibrary, () => [
      {
        id: 's1',
        name: 'Hero',
        category: 'layout',
        subcategory: 'hero',
        description: 'A hero.',
        mobileState: 'verified',
        parameterCount: 0,
        score: 1,
      },
    ]);
    const args = {
      proposals: [
        { elementId: textId, target: 'phone', proposedKind: 'hidden', rationale: 'Decoration.', confidence: 0.8 },
      ],
    };
    shell.answer(COMMANDS.llmComplete, () => ({
      text: '',
      inputTokens: 9,
      outputTokens: 9,
      toolCalls: [{ id: 'c1', name: 'propose_scaling', arguments: JSON.stringify(args) }],
      stopReason: 'tool_use',
    }));
    expect(await proposeScaling(request)).toEqual([
      { elementId: textId, target: 'phone', kind: 'hidden', rationale: 'Decoration.', confidence: 0.8 },
    ]);

    const search = shell.invocations.find((call) => call.name === COMMANDS.searchLibrary)!;
    expect(search.args).toMatchObject({ query: 'responsive mobile layout hero grid', limit: 4 });
    expect(JSON.parse(search.args.filtersJson as string)).toEqual({ mobileStates: ['verified', 'assumed'] });
    const sent = shell.invocations.find((call) => call.name === COMMANDS.llmComplete)!.args
      .request as LlmCompleteRequest;
    expect(sent.tools.map((tool) => tool.name)).toEqual(['propose_scaling']);
    expect(sent.maxTokens).toBe(2048);
    const user = JSON.parse(sent.messages.at(-1)!.content as string);
    expect(user).toMatchObject({
      target: 'phone',
      targetWidthPx: 375,
      breakpointPx: 768,
      kinds: ['reflow', 'scale', 'fixed', 'hidden', 'relocate', 'resize'],
    });
    expect(user.elements.map((each: { elementId: string }) => each.elementId)).toEqual([textId, 'D-9-gone']);
    expect(user.elements[1]).toEqual({
      elementId: 'D-9-gone',
      currentKind: 'reflow',
      note: 'the element is no longer in the tree',
    });
    expect(user.elements[0]).toMatchObject({
      type: 'text',
      declaredStrategy: null,
      currentKind: 'reflow',
      snippet: null,
    });
    expect(user.compiledCssAtTarget).toContain(`.el-${textId}`);
    expect(user.compiledCssAtTarget).not.toContain(`.el-${buttonId}`);
    expect(user.responsiveLibraryPatterns).toEqual(['Hero (layout/hero; mobile: verified): A hero.']);
  });

  it('fails with its sentence when the model answers without the tool, and a failing library search is no failure', async () => {
    writeProviderSettings({ ...defaultProviderSettings(), selected: 'openai' });
    shell.refuse(COMMANDS.searchLibrary, 'The library is closed.');
    shell.answer(COMMANDS.llmComplete, () => ({
      text: 'Make it smaller.',
      inputTokens: 1,
      outputTokens: 1,
      toolCalls: [],
      stopReason: 'stop',
    }));
    await expect(proposeScaling(request)).rejects.toThrow(NO_TOOL_CALL_SENTENCE);
    const sent = shell.invocations.find((call) => call.name === COMMANDS.llmComplete)!.args
      .request as LlmCompleteRequest;
    expect(JSON.parse(sent.messages.at(-1)!.content as string).responsiveLibraryPatterns).toEqual([]);
  });
});
