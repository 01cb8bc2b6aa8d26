// The agent's insertion of markup, run in a document of its own: put in inertly where the editor said, or refused
// with the page left as it was.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startAgent, type AgentHarness } from './agentHarness';
import { BRIDGE_CHANNEL, type InsertRequest } from './bridgeMessages';

interface Sent {
  kind: string;
  requestId?: number;
  ok?: boolean;
}

// The page's root stands under the body, so its empty children are marked (the body's own children never are).
const SECTION = `<div data-el-id="D"><section data-el-id="S" class="el-S"><p data-el-id="A" class="el-A">a</p><p data-el-id="B" class="el-B">b</p></section><div data-el-id="E" class="el-E"></div></div>`;
const SHEET = '.el-A { color: red; }';

describe('the agent takes inserted markup', () => {
  let sent: Sent[];
  let requestId = 0;

  function ask(request: Partial<InsertRequest>): boolean | undefined {
    requestId += 1;
    const message = { channel: BRIDGE_CHANNEL, kind: 'insert', requestId, token: 't', ...request };
    window.dispatchEvent(new MessageEvent('message', { data: JSON.stringify(message), source: window }));
    return sent.find((m) => m.kind === 'inserted' && m.requestId === requestId)?.ok;
  }

  const ids = (selector: string) =>
    [...document.querySelectorAll(`${selector} > *`)].map((el) => el.getAttribute('data-el-id'));

  let agent: AgentHarness<Sent>;
  beforeAll(() => {
    agent = startAgent<Sent>(`<style>${SHEET}</style>`, SECTION);
    sent = agent.sent;
  });

  afterAll(() => agent.stop());

  beforeEach(() => {
    document.body.innerHTML = SECTION;
    document.querySelector('[data-el-id=E]')!.setAttribute('data-mx-empty', '');
    for (const extra of document.head.querySelectorAll('style[data-mx-override]')) extra.remove();
  });

  it('at each place, with the empty marks kept right and the new rules appended after the sheet', () => {
    const n = (id: string) => `<p data-el-id="${id}" class="el-${id}">${id}</p>`;
    expect(ask({ parent: 'S', place: 'before', anchor: 'B', html: n('N1') })).toBe(true);
    expect(ask({ parent: 'S', place: 'after', anchor: 'B', html: `\n  ${n('N2')}` })).toBe(true);
    expect(ask({ parent: 'S', place: 'first', anchor: 'S', html: `${n('N3')}\n` })).toBe(true);
    expect(ask({ parent: 'S', place: 'last', anchor: 'S', html: n('N4') })).toBe(true);
    expect(ids('[data-el-id=S]')).toEqual(['N3', 'A', 'N1', 'B', 'N2', 'N4']);

    // An empty element gets its mark; its parent, no longer empty, loses its own.
    const rules = '.el-N5 { color: blue; }';
    const html = '<div data-el-id="N5" class="el-N5"><span data-el-id="N6"></span></div>';
    expect(
      ask({
        parent: 'E',
        place: 'last',
        anchor: 'E',
        html,
        css: `${SHEET}\n${rules}`,
        append: rules,
        later: '',
        ids: ['N5'],
      }),
    ).toBe(true);
    expect(document.querySelector('[data-el-id=E]')!.hasAttribute('data-mx-empty')).toBe(false);
    expect(document.querySelector('[data-el-id=N5]')!.hasAttribute('data-mx-empty')).toBe(false);
    expect(document.querySelector('[data-el-id=N6]')!.hasAttribute('data-mx-empty')).toBe(true);
    const overrides = [...document.head.querySelectorAll('style[data-mx-override]')];
    expect(overrides.map((style) => style.textContent)).toEqual([rules]);
    expect(document.head.querySelector('style:not([data-mx-override])')!.textContent).toBe(SHEET);
  });

  it('refuses, changing nothing, what it would have to run or cannot place as told', () => {
    const n = '<p data-el-id="N" class="el-N">n</p>';
    const w = window as unknown as { ran?: boolean };
    const rows: Array<[string, Partial<InsertRequest>]> = [
      [
        'a script',
        {
          parent: 'S',
          place: 'last',
          anchor: 'S',
          html: `<div data-el-id="N"><script>window.ran = true</script></div>`,
        },
      ],
      [
        'a script element alone',
        { parent: 'S', place: 'last', anchor: 'S', html: '<script>window.ran = true</script>' },
      ],
      ['a frame', { parent: 'S', place: 'last', anchor: 'S', html: '<iframe data-el-id="N" src="x.html"></iframe>' }],
      ['a video', { parent: 'S', place: 'last', anchor: 'S', html: '<video data-el-id="N" src="x.mp4"></video>' }],
      ['loose text beside the element', { parent: 'S', place: 'last', anchor: 'S', html: `text ${n}` }],
      ['nothing but white space', { parent: 'S', place: 'last', anchor: 'S', html: '  ' }],
      ['an unknown parent', { parent: 'Q', place: 'last', anchor: 'Q', html: n }],
      ['a sibling in another parent', { parent: 'E', place: 'before', anchor: 'A', html: n }],
      ['a sibling that is not there', { parent: 'S', place: 'after', anchor: 'Q', html: n }],
      ['an unknown place', { parent: 'S', place: 'inside' as InsertRequest['place'], anchor: 'S', html: n }],
      ['markup that is not text', { parent: 'S', place: 'last', anchor: 'S', html: 5 as unknown as string }],
    ];
    const page = document.body.innerHTML;
    for (const [name, request] of rows) {
      expect(ask(request), name).toBe(false);
      expect(document.body.innerHTML, name).toBe(page);
    }
    expect(w.ran).toBeUndefined();

    // New rules for a page whose own sheet is gone: the markup is not put in either.
    const sheet = document.head.querySelector('style')!;
    sheet.remove();
    try {
      expect(
        ask({ parent: 'S', place: 'last', anchor: 'S', html: n, css: SHEET, append: '', later: '', ids: [] }),
      ).toBe(false);
      expect(document.body.innerHTML).toBe(page);
    } finally {
      document.head.prepend(sheet);
    }
  });
});
