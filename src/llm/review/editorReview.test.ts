import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { COMMANDS, type LlmCompleteRequest } from '../../ipc/types';
import { defaultProviderSettings, writeProviderSettings } from '../../providers/settings';
import { bufferEditsPrompt, EDITOR_REVIEW_SYSTEM, requestBufferEdits, runEditorReview } from './editorReview';
import { ruleFinding } from './findings';
import { autoFixFor } from './repairs';
import { contextOf, page, patch } from './reviewTestSupport';

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  shell = installFakeShell();
  writeProviderSettings({ ...defaultProviderSettings(), selected: 'local', reviewAssistEnabled: true });
});
afterEach(() => {
  shell.uninstall();
  localStorage.clear();
});

describe('the model rewrite of the script', () => {
  it('asks nothing for an empty or unchanged script', async () => {
    expect(await requestBufferEdits('a', '', [])).toEqual([]);
    expect(await requestBufferEdits('a\nb', 'a\nb', [])).toEqual([]);
    expect(shell.invocations).toEqual([]);
  });

  it('sends both scripts and the checks, and offers the answer as hunks against the current script', async () => {
    shell.answer(COMMANDS.llmComplete, () => ({
      text: 'let a = 1;\nlet b = 3;',
      inputTokens: 5,
      outputTokens: 5,
      toolCalls: [],
      stopReason: 'stop',
    }));
    const finding = ruleFinding({ ruleId: 'r', message: 'The button has no label.', elementId: 'D-1' });
    const proposals = await requestBufferEdits('', 'let a = 1;\nlet b = 2;', [finding], () => 36 ** 3);
    const request = shell.invocations[0].args.request as LlmCompleteRequest;
    expect(request.maxTokens).toBe(2048);
    expect(request.messages[0].content).toContain(EDITOR_REVIEW_SYSTEM.slice(0, 40));
    expect(request.messages.at(-1)?.content).toBe(
      'The script as it stood at the last review:\n(empty)\n\nThe script as it stands now:\nlet a = 1;\nlet b = 2;\n\nThe deterministic checks reported:\n- The button has no label.',
    );
    expect(proposals).toHaveLength(1);
    expect(proposals[0]).toMatchObject({ id: 'review-1000', tier: 2, source: 'model' });
    expect(proposals[0].hunks).toEqual([{ id: 'hunk-1-line-2', before: ['let b = 2;'], after: ['let b = 3;'] }]);
  });

  it('reports an empty set of checks in words', () => {
    expect(bufferEditsPrompt('x', 'y', []).split('\n\n')[2]).toBe('The deterministic checks reported nothing.');
  });
});

describe('the editor review', () => {
  const { tree, ids } = page(1);
  const twice = [
    { role: 'x', reason: 'r' },
    { role: 'x', reason: 'r' },
  ];
  const context = contextOf(patch(tree, ids[0], { requires: twice }));

  it.each<[string, boolean, () => Promise<never[]>, number]>([
    ['asks the model when allowed', true, async () => [], 1],
    ['never asks the model when model review is off', false, async () => [], 0],
    ['a failing rewrite offers nothing', true, async () => Promise.reject(new Error('down')), 1],
  ])('%s', async (_name, allowed, answer, calls) => {
    let asked = 0;
    const outcome = await runEditorReview(
      { baseline: '', current: 'x', context },
      {
        modelAllowed: () => allowed,
        modelEdits: () => {
          asked += 1;
          return answer();
        },
      },
    );
    expect(asked).toBe(calls);
    expect(outcome.codeProposals).toEqual([]);
    // The repair is offered as a tree proposal, never applied here.
    expect(outcome.treeProposals.map((proposal) => proposal.fix)).toEqual([
      {
        label: autoFixFor({ kind: 'remove-duplicate-requirements', elementId: ids[0] })!.label,
        repair: { kind: 'remove-duplicate-requirements', elementId: ids[0] },
      },
    ]);
    expect(context.tree.elements.get(ids[0])?.requires).toHaveLength(2);
  });
});
