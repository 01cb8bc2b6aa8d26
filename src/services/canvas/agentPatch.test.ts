// The agent's replacement of elements in place, run in a document of its own: the whole change list taken, or
// none of it with the reason, never a page holding some of it.

import { afterEach, describe, expect, it } from 'vitest';

import { withGuard } from './agentHarness';
import { AGENT_SOURCE } from './agentSource';
import { BRIDGE_CHANNEL, type PatchRequest } from './bridgeMessages';

interface Sent {
  kind: string;
  requestId?: number;
  ok?: boolean;
  reason?: string | null;
}

const PAGE = `<div data-el-id="D"><section data-el-id="S" class="el-S"><h2 data-el-id="A" class="el-A">a</h2><p data-el-id="B" class="el-B">b</p></section><div data-el-id="E" class="el-E"><span data-el-id="F">kept</span></div></div>`;

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
});

function start(): Sent[] {
  const sent: Sent[] = [];
  const post = window.postMessage;
  const parse = JSON.parse;
  document.head.innerHTML = '<style>.el-A { color: red; }</style>';
  document.body.innerHTML = PAGE;
  window.postMessage = ((message: string) => sent.push(parse(message) as Sent)) as typeof window.postMessage;
  const undo = withGuard(() => new Function(AGENT_SOURCE)());
  stop = () => {
    undo();
    window.postMessage = post;
    document.head.innerHTML = '';
    document.body.innerHTML = '';
  };
  return sent;
}

let requestId = 0;
function ask(sent: Sent[], request: Partial<PatchRequest>): Sent | undefined {
  requestId += 1;
  const message = { channel: BRIDGE_CHANNEL, kind: 'patch', requestId, token: 't', readers: [], ...request };
  window.dispatchEvent(new MessageEvent('message', { data: JSON.stringify(message), source: window }));
  return sent.find((m) => m.kind === 'patched' && m.requestId === requestId);
}

function send(sent: Sent[], request: Record<string, unknown>): Sent | undefined {
  requestId += 1;
  const message = { channel: BRIDGE_CHANNEL, requestId, token: 't', ...request };
  window.dispatchEvent(new MessageEvent('message', { data: JSON.stringify(message), source: window }));
  return sent.find((m) => m.kind !== 'patched' && m.requestId === requestId);
}

describe('the agent replaces elements in place', () => {
  it('takes a text edit and its undo, leaving every other element the same node', () => {
    const sent = start();
    const kept = document.querySelector('[data-el-id=F]');
    expect(ask(sent, { replaced: [{ id: 'A', html: '<h2 data-el-id="A" class="el-A">new</h2>' }] })).toMatchObject({
      ok: true,
      reason: null,
    });
    expect(document.querySelector('[data-el-id=A]')?.textContent).toBe('new');
    expect(ask(sent, { replaced: [{ id: 'A', html: '<h2 data-el-id="A" class="el-A">a</h2>' }] })?.ok).toBe(true);
    expect(document.body.innerHTML).toBe(PAGE);
    expect(document.querySelector('[data-el-id=F]')).toBe(kept);
  });

  it('takes elements put in, moved and removed, and their undo, keeping the shown nodes it names', () => {
    const sent = start();
    const nodes = () => ['A', 'B', 'F'].map((id) => document.querySelector(`[data-el-id=${id}]`));
    const before = nodes();
    const section = (inner: string) => `<section data-el-id="S" class="el-S">${inner}</section>`;
    // F moved into the section after B, a new element put in where F was; a script reads A, which is kept.
    const moved = ask(sent, {
      replaced: [
        {
          id: 'S',
          html: section('<h2 data-el-id="A"></h2><p data-el-id="B"></p><span data-el-id="F"></span>'),
          keep: ['A', 'B', 'F'],
          moved: ['F'],
        },
        { id: 'E', html: '<div data-el-id="E" class="el-E"><i data-el-id="N">n</i></div>', keep: [], moved: [] },
      ],
      readers: ['.el-A'],
    });
    expect(moved).toMatchObject({ ok: true, reason: null });
    expect(document.body.innerHTML).toBe(
      `<div data-el-id="D">${section('<h2 data-el-id="A" class="el-A">a</h2><p data-el-id="B" class="el-B">b</p><span data-el-id="F">kept</span>')}<div data-el-id="E" class="el-E"><i data-el-id="N">n</i></div></div>`,
    );
    expect(nodes()).toEqual(before);
    // The undo: F back, the new element and B removed (B's node is not kept), then B put back.
    const undo = ask(sent, {
      replaced: [
        { id: 'S', html: section('<h2 data-el-id="A"></h2>'), keep: ['A'], moved: [] },
        {
          id: 'E',
          html: '<div data-el-id="E" class="el-E"><span data-el-id="F"></span></div>',
          keep: ['F'],
          moved: ['F'],
        },
      ],
    });
    expect(undo?.ok).toBe(true);
    expect(document.querySelector('[data-el-id=N]')).toBeNull();
    expect(document.querySelector('[data-el-id=E]')?.hasAttribute('data-mx-empty')).toBe(false);
    const back = ask(sent, {
      replaced: [
        {
          id: 'S',
          html: section('<h2 data-el-id="A"></h2><p data-el-id="B" class="el-B">b</p>'),
          keep: ['A'],
          moved: [],
        },
      ],
    });
    expect(back?.ok).toBe(true);
    expect(document.body.innerHTML).toBe(PAGE);
    expect(nodes()[0]).toBe(before[0]);
    expect(nodes()[2]).toBe(before[2]);
  });

  it('takes an edit inside an element a script reads only by itself, or outside what it looks up', () => {
    const sent = start();
    const edits = [
      { id: 'A', html: '<h2 data-el-id="A" class="el-A">new</h2>' },
      { id: 'F', html: '<span data-el-id="F">changed</span>' },
    ];
    const answer = ask(sent, { replaced: edits, touched: ['section', 'main, h1'], readers: ['.el-B', 'form'] });
    expect(answer).toMatchObject({ ok: true, reason: null });
    expect(document.querySelector('[data-el-id=A]')?.textContent).toBe('new');
    expect(document.querySelector('[data-el-id=F]')?.textContent).toBe('changed');
  });

  it.each([
    [
      'an element the page no longer has',
      { replaced: [{ id: 'gone', html: '<p data-el-id="gone"></p>' }] },
      'no single element gone',
    ],
    [
      'an element a script looks up',
      { replaced: [{ id: 'F', html: '<span data-el-id="F">x</span>' }], readers: ['#nothing', '.el-E'] },
      'could have been read',
    ],
    [
      'markup that would run',
      { replaced: [{ id: 'B', html: '<p data-el-id="B"><script>1</script></p>' }] },
      'load or run',
    ],
    ['markup of two elements', { replaced: [{ id: 'B', html: '<p data-el-id="B"></p><p></p>' }] }, 'not one element'],
    ['markup of another element', { replaced: [{ id: 'B', html: '<p data-el-id="C"></p>' }] }, 'another element'],
    [
      'a kept element the page no longer has',
      {
        replaced: [
          { id: 'E', html: '<div data-el-id="E"><span data-el-id="gone"></span></div>', keep: ['gone'], moved: [] },
        ],
      },
      'no single element gone to keep',
    ],
    [
      'a move under a parent that is gone',
      {
        replaced: [
          { id: 'gone', html: '<div data-el-id="gone"><span data-el-id="F"></span></div>', keep: ['F'], moved: ['F'] },
        ],
      },
      'no single element gone',
    ],
    [
      'a move of an element a script looks up',
      {
        replaced: [
          {
            id: 'S',
            html: '<section data-el-id="S"><span data-el-id="F"></span></section>',
            keep: ['F'],
            moved: ['F'],
          },
        ],
        readers: ['[data-el-id="F"]'],
      },
      'could have been read',
    ],
    [
      'a removal of an element a script looks up',
      { replaced: [{ id: 'S', html: '<section data-el-id="S"></section>', keep: [], moved: [] }], readers: ['.el-B'] },
      'could have been read',
    ],
    [
      'new markup with no place for a kept element',
      { replaced: [{ id: 'E', html: '<div data-el-id="E"></div>', keep: ['F'], moved: [] }] },
      'no single place for element F',
    ],
    [
      'an element kept twice',
      {
        replaced: [
          { id: 'E', html: '<div data-el-id="E"><span data-el-id="F"></span></div>', keep: ['F'], moved: [] },
          {
            id: 'S',
            html: '<section data-el-id="S"><span data-el-id="F"></span></section>',
            keep: ['F'],
            moved: ['F'],
          },
        ],
      },
      'kept twice',
    ],
    [
      'an element made anew inside one kept',
      {
        replaced: [
          { id: 'D', html: '<div data-el-id="D"><div data-el-id="E"></div></div>', keep: ['E'], moved: [] },
          { id: 'F', html: '<span data-el-id="F">x</span>' },
        ],
      },
      'which is kept',
    ],
    [
      'an element a script reads by itself',
      {
        replaced: [{ id: 'S', html: '<section data-el-id="S"></section>', keep: [], moved: [] }],
        touched: ['section'],
      },
      'could have been read',
    ],
    [
      'a removal of an element a script reads by itself',
      { replaced: [{ id: 'S', html: '<section data-el-id="S"></section>', keep: [], moved: [] }], touched: ['p'] },
      'could have been read',
    ],
    [
      'a move of an element a script reads by itself',
      {
        replaced: [
          {
            id: 'S',
            html: '<section data-el-id="S"><span data-el-id="F"></span></section>',
            keep: ['F'],
            moved: ['F'],
          },
        ],
        touched: ['span'],
      },
      'could have been read',
    ],
    [
      'new markup a script would find by its class',
      { replaced: [{ id: 'F', html: '<span data-el-id="F" class="js-count">x</span>' }], readers: ['.js-count'] },
      'new markup of element F could be read',
    ],
    [
      'new markup a script would find inside one of its ancestors',
      { replaced: [{ id: 'F', html: '<span data-el-id="F" data-year="">x</span>' }], readers: ['.el-E [data-year]'] },
      'new markup of element F could be read',
    ],
    [
      'new markup holding an element a script reads by itself',
      { replaced: [{ id: 'B', html: '<p data-el-id="B"><b data-el-id="N" id="n">b</b></p>' }], touched: ['[id="n"]'] },
      'new markup of element B could be read',
    ],
    [
      'an edit where a script looks elements up by their place',
      { replaced: [{ id: 'F', html: '<span data-el-id="F">x</span>' }], readers: ['li + li'] },
      'could be read by the page',
    ],
  ])('refuses %s and changes nothing, even of the elements listed before it', (_name, request, reason) => {
    const sent = start();
    const first = { id: 'A', html: '<h2 data-el-id="A" class="el-A">changed</h2>' };
    const answer = ask(sent, { ...request, replaced: [first, ...(request.replaced ?? [])] });
    expect(answer?.ok).toBe(false);
    expect(answer?.reason).toContain(reason);
    expect(document.body.innerHTML).toBe(PAGE);
    // A later list, worked out from a page that took the refused one, is refused too.
    expect(ask(sent, { replaced: [{ id: 'B', html: '<p data-el-id="B" class="el-B">later</p>' }] })?.ok).toBe(false);
    // So are a restyle and an insertion sent behind it.
    const restyle = send(sent, { kind: 'restyle', css: '.el-A { color: blue; }' });
    expect(restyle).toMatchObject({ kind: 'restyled', ok: false });
    const insert = send(sent, { kind: 'insert', parent: 'E', place: 'last', html: '<i data-el-id="N">n</i>' });
    expect(insert).toMatchObject({ kind: 'inserted', ok: false });
    expect(document.body.innerHTML).toBe(PAGE);
    expect(document.head.innerHTML).toContain('color: red');
  });
});
