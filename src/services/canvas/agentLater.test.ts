// The later blocks an appended edit brings: the agent appends of them only the rules that may match an edited
// element on the page as it stands (a state in a selector taken as holding).

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startAgent, type AgentHarness } from './agentHarness';
import { BRIDGE_CHANNEL } from './bridgeMessages';

const SHEET = '.el-A { color: red; }';

describe('the agent appends of the later rules only those that may match an edited element', () => {
  const LATER = [
    '.sn-card p { margin: 0; }',
    '.sn-quote { font-style: italic; }',
    '@media (max-width: 40rem) { .el-B { color: red; } .el-A:hover { color: blue; } }',
    '@media (max-width: 30rem) { .el-B { color: green; } }',
    '.sn-card > p:focus-visible::before { content: "x"; }',
  ].join('\n\n');

  let agent: AgentHarness<unknown>;
  beforeAll(() => {
    agent = startAgent(
      `<style>${SHEET}</style>`,
      '<div data-el-id="D" class="sn-card"><p data-el-id="A" class="el-A">a</p><p data-el-id="B" class="el-B">b</p></div>',
    );
  });
  afterAll(() => agent.stop());

  let requestId = 100;
  /** The rules appended for an edit of `id` that brings the later blocks above. */
  function appendedFor(id: string): string {
    requestId += 1;
    const data = JSON.stringify({
      channel: BRIDGE_CHANNEL,
      token: 't',
      kind: 'restyle',
      requestId,
      append: `.el-${id} { color: black; }`,
      later: LATER,
      ids: [id],
    });
    window.dispatchEvent(new MessageEvent('message', { data, source: window }));
    const all = document.head.querySelectorAll('style[data-mx-override]');
    return all[all.length - 1].textContent ?? '';
  }
  const kept = (text: string) =>
    ['.sn-card p', '.sn-quote', '40rem', '30rem', ':focus-visible'].filter((part) => text.includes(part));

  it('tries each rule against the page as it stands at every edit, though the same rules came before', () => {
    expect(kept(appendedFor('A'))).toEqual(['.sn-card p', '40rem', ':focus-visible']);
    expect(kept(appendedFor('B'))).toEqual(['.sn-card p', '40rem', '30rem', ':focus-visible']);
    // The page changed between two edits bringing the same rules: what may match now is appended.
    document.querySelector('[data-el-id=A]')!.classList.add('sn-quote');
    document.querySelector('[data-el-id=D]')!.classList.remove('sn-card');
    expect(kept(appendedFor('A'))).toEqual(['.sn-quote', '40rem']);
  });
});
