import { afterEach, describe, expect, it } from 'vitest';

import {
  AGENT_SOURCE,
  GUARD_SOURCE,
  applyPreviewStorageMessage,
  BRIDGE_CHANNEL,
  clearPreviewStorage,
  decodeReply,
  decodeRequest,
  restyledSheet,
  EMPTY_CONTAINER_CHROME,
  encodeRequest,
  hitTestRects,
  installPreviewStorageHost,
  overflowOf,
  pointerZoneFor,
  pointInFrame,
  positionRects,
  previewStorageSnapshot,
  registerPreviewFrame,
  withAgent,
  withPreviewChrome,
  type FrameRect,
} from './bridge';

const C = BRIDGE_CHANNEL;
const rect = (id: string, left: number, top: number, width: number, height: number): FrameRect => ({
  id,
  left,
  top,
  width,
  height,
});

afterEach(() => clearPreviewStorage());

describe('decodeReply', () => {
  // Each row: the raw message and what it decodes to (null: refused).
  const rows: Array<[string, unknown, unknown]> = [
    ['not JSON', '{"channel":', null],
    ['a JSON array', JSON.stringify([{ channel: C, kind: 'ready' }]), null],
    ['a JSON string', JSON.stringify('ready'), null],
    ['another channel', { channel: 'other', kind: 'ready' }, null],
    ['no channel', { kind: 'ready' }, null],
    ['an unknown kind', { channel: C, kind: 'explode' }, null],
    ['a storage report', { channel: C, kind: 'storage', op: 'clear', key: null, value: null }, null],
    ['ready as text', JSON.stringify({ channel: C, kind: 'ready' }), { channel: C, kind: 'ready' }],
    ['ready with a token', { channel: C, kind: 'ready', token: 't' }, { channel: C, kind: 'ready', token: 't' }],
    ['a numeric token is dropped', { channel: C, kind: 'ready', token: 5 }, { channel: C, kind: 'ready' }],
    ['drop without x', { channel: C, kind: 'drop', y: 1, id: null, path: [], rect: null, payload: 'p' }, null],
    ['drag-over with an infinite x', { channel: C, kind: 'drag-over', x: Infinity, y: 1 }, null],
    ['drag-over with a text x', { channel: C, kind: 'drag-over', x: '1', y: 1 }, null],
    [
      'drop with a partial rect and a numeric payload',
      {
        channel: C,
        kind: 'drop',
        x: 1,
        y: 2,
        id: 7,
        path: ['a', 3, null, 'b'],
        rect: { id: 'a', left: 0, top: 0, width: 1 },
        payload: 5,
      },
      { channel: C, kind: 'drop', x: 1, y: 2, id: null, path: ['a', 'b'], rect: null, payload: null },
    ],
    [
      'scroll-position without numbers reads zeros',
      { channel: C, kind: 'scroll-position', top: 'x', left: NaN },
      { channel: C, kind: 'scroll-position', requestId: 0, top: 0, left: 0 },
    ],
    ['scrolled needs a request id', { channel: C, kind: 'scrolled', id: 'x' }, null],
    [
      'scrolled with a non-text id',
      { channel: C, kind: 'scrolled', requestId: 3, id: 4 },
      { channel: C, kind: 'scrolled', requestId: 3, id: null },
    ],
    ['pointer needs both numbers', { channel: C, kind: 'pointer', x: 1 }, null],
    [
      'pointer ctrlKey only when exactly true',
      { channel: C, kind: 'pointer', x: 1, y: 2, ctrlKey: 'yes' },
      { channel: C, kind: 'pointer', x: 1, y: 2, ctrlKey: false },
    ],
    ['geometry needs a request id', { channel: C, kind: 'geometry', rects: [] }, null],
    [
      'geometry keeps only complete rectangles',
      {
        channel: C,
        kind: 'geometry',
        requestId: 2,
        rects: [rect('a', 1, 2, 3, 4), { id: 'b', top: 1 }, null, 'x', { ...rect('c', 0, 0, 1, 1), width: NaN }],
      },
      { channel: C, kind: 'geometry', requestId: 2, rects: [rect('a', 1, 2, 3, 4)] },
    ],
    [
      'geometry whose rects are not a list',
      { channel: C, kind: 'geometry', requestId: 2, rects: {} },
      { channel: C, kind: 'geometry', requestId: 2, rects: [] },
    ],
    [
      'overflow missing a reading',
      { channel: C, kind: 'overflow', requestId: 1, scrollWidth: 1, clientWidth: 1, scrollHeight: 1 },
      null,
    ],
    [
      'natural-size keeps positive sizes with ids',
      {
        channel: C,
        kind: 'natural-size',
        sizes: [
          { id: 'a', naturalWidth: 2, naturalHeight: 3 },
          { id: 'b', naturalWidth: 0, naturalHeight: 3 },
          { naturalWidth: 1, naturalHeight: 1 },
          'x',
        ],
      },
      { channel: C, kind: 'natural-size', sizes: [{ id: 'a', naturalWidth: 2, naturalHeight: 3 }] },
    ],
    [
      'natural-size whose sizes are not a list',
      { channel: C, kind: 'natural-size', sizes: 'a' },
      { channel: C, kind: 'natural-size', sizes: [] },
    ],
    [
      'select shift only when exactly true',
      { channel: C, kind: 'select', id: 'a', path: 'a', shift: 1 },
      { channel: C, kind: 'select', id: 'a', path: [], shift: false },
    ],
    ['hit-test without a request id', { channel: C, kind: 'hit-test', id: 'a', path: [] }, null],
    ['restyled needs a request id', { channel: C, kind: 'restyled', ok: true }, null],
    [
      'restyled ok only when exactly true',
      { channel: C, kind: 'restyled', requestId: 4, ok: 'yes' },
      { channel: C, kind: 'restyled', requestId: 4, ok: false },
    ],
    ['inserted needs a request id', { channel: C, kind: 'inserted', ok: true }, null],
    [
      'sheet-wanted for an edit',
      { channel: C, kind: 'sheet-wanted', requestId: 7, token: 't', css: 'a{}' },
      { channel: C, kind: 'sheet-wanted', requestId: 7, token: 't' },
    ],
    ['sheet-wanted needs a request id', { channel: C, kind: 'sheet-wanted', requestId: '7' }, null],
    [
      'an editor key with its token',
      { channel: C, kind: 'key', key: 'z', ctrl: true, shift: 1, token: 't' },
      { channel: C, kind: 'key', key: 'z', shift: false, ctrl: true, meta: false, repeat: false, token: 't' },
    ],
    [
      'an arrow',
      { channel: C, kind: 'key', key: 'ArrowUp', shift: true, repeat: true },
      { channel: C, kind: 'key', key: 'ArrowUp', shift: true, ctrl: false, meta: false, repeat: true },
    ],
    ['a letter the editor does not answer', { channel: C, kind: 'key', key: 'a' }, null],
    ['Ctrl with a key the editor does not answer', { channel: C, kind: 'key', key: 'w', ctrl: true }, null],
    ['Ctrl+Shift+S is not a version', { channel: C, kind: 'key', key: 'S', ctrl: true, shift: true }, null],
    ['z without Ctrl is typing', { channel: C, kind: 'key', key: 'z' }, null],
    ['a key that is no text', { channel: C, kind: 'key', key: 5, ctrl: true }, null],
    [
      'inserted ok only when exactly true',
      { channel: C, kind: 'inserted', requestId: 5, ok: 1 },
      { channel: C, kind: 'inserted', requestId: 5, ok: false },
    ],
  ];
  it.each(rows)('%s', (_what, raw, expected) => {
    expect(decodeReply(raw)).toEqual(expected);
  });
});

describe('decodeRequest', () => {
  const INSERT = {
    channel: C,
    kind: 'insert',
    requestId: 1,
    parent: 'S',
    place: 'before',
    anchor: 'A',
    html: '<p></p>',
  };
  const rows: Array<[string, unknown, unknown]> = [
    ['no request id', { channel: C, kind: 'ping' }, null],
    ['ping', { channel: C, kind: 'ping', requestId: 0 }, { channel: C, kind: 'ping', requestId: 0 }],
    [
      'geometry keeps text ids',
      { channel: C, kind: 'geometry', requestId: 1, ids: ['a', 2] },
      { channel: C, kind: 'geometry', requestId: 1, ids: ['a'] },
    ],
    ['hit-test without y', { channel: C, kind: 'hit-test', requestId: 1, x: 1 }, null],
    ['restore-scroll without left', { channel: C, kind: 'restore-scroll', requestId: 1, top: 1 }, null],
    ['scroll-to with a number id', { channel: C, kind: 'scroll-to', requestId: 1, id: 3 }, null],
    [
      'pointer-watch enabled only when exactly true',
      { channel: C, kind: 'pointer-watch', requestId: 1, enabled: 'true' },
      { channel: C, kind: 'pointer-watch', requestId: 1, enabled: false },
    ],
    ['unknown kind', { channel: C, kind: 'reload', requestId: 1 }, null],
    ['restyle without a sheet', { channel: C, kind: 'restyle', requestId: 1, css: 5 }, null],
    [
      'restyle',
      { channel: C, kind: 'restyle', requestId: 1, css: 'a{}' },
      { channel: C, kind: 'restyle', requestId: 1, css: 'a{}' },
    ],
    [
      'restyle with rules to append',
      { channel: C, kind: 'restyle', requestId: 1, css: 'a{}', append: 'b{}', later: 'c{}', ids: ['x', 4] },
      { channel: C, kind: 'restyle', requestId: 1, css: 'a{}', append: 'b{}', later: 'c{}', ids: ['x'] },
    ],
    [
      'live-box with its four lengths',
      {
        channel: C,
        kind: 'live-box',
        requestId: 1,
        id: 'B-1',
        box: { left: '1vw', top: '2vh', width: '3vw', height: '4vh', x: 1 },
      },
      {
        channel: C,
        kind: 'live-box',
        requestId: 1,
        id: 'B-1',
        box: { left: '1vw', top: '2vh', width: '3vw', height: '4vh' },
      },
    ],
    [
      'live-box put back',
      { channel: C, kind: 'live-box', requestId: 1, id: 'B-1', box: null },
      { channel: C, kind: 'live-box', requestId: 1, id: 'B-1', box: null },
    ],
    [
      'live-box with a number length',
      {
        channel: C,
        kind: 'live-box',
        requestId: 1,
        id: 'B-1',
        box: { left: 1, top: '2vh', width: '3vw', height: '4vh' },
      },
      null,
    ],
    ['live-box without a box', { channel: C, kind: 'live-box', requestId: 1, id: 'B-1' }, null],
    ['live-box with a text box', { channel: C, kind: 'live-box', requestId: 1, id: 'B-1', box: 'left:0' }, null],
    ['live-box without an id', { channel: C, kind: 'live-box', requestId: 1, box: null }, null],
    ['insert', { ...INSERT, x: 1 }, INSERT],
    [
      'insert with rules to append',
      { ...INSERT, css: 'a{}', append: 'b{}', ids: ['N', 1] },
      { ...INSERT, css: 'a{}', append: 'b{}', later: '', ids: ['N'] },
    ],
    ['insert with a non-text append', { ...INSERT, css: 'a{}', append: 2 }, { ...INSERT, css: 'a{}' }],
    ['insert at an unknown place', { ...INSERT, place: 'in' }, null],
    ['insert without markup', { ...INSERT, html: undefined }, null],
    ['insert without a parent', { ...INSERT, parent: undefined }, null],
    [
      'restyle with a non-text append',
      { channel: C, kind: 'restyle', requestId: 1, css: 'a{}', append: 3 },
      { channel: C, kind: 'restyle', requestId: 1, css: 'a{}' },
    ],
    [
      'restyle of appended rules alone',
      { channel: C, kind: 'restyle', requestId: 1, append: 'b{}', ids: ['x'] },
      { channel: C, kind: 'restyle', requestId: 1, append: 'b{}', later: '', ids: ['x'] },
    ],
    ['restyle with neither sheet nor rules', { channel: C, kind: 'restyle', requestId: 1, later: 'c{}' }, null],
    ['restyle with a non-text append and no sheet', { channel: C, kind: 'restyle', requestId: 1, append: 3 }, null],
    [
      'sheet',
      { channel: C, kind: 'sheet', requestId: 3, css: 'a{}', append: 'b{}' },
      { channel: C, kind: 'sheet', requestId: 3, css: 'a{}' },
    ],
    ['sheet without its text', { channel: C, kind: 'sheet', requestId: 3, css: ['a{}'] }, null],
    ['sheet without a request id', { channel: C, kind: 'sheet', css: 'a{}' }, null],
  ];
  it.each(rows)('%s', (_what, raw, expected) => {
    expect(decodeRequest(raw)).toEqual(expected);
  });

  it('round-trips what encodeRequest writes', () => {
    const text = encodeRequest({ kind: 'scroll-to', requestId: 9, id: 'T-1', token: 'k' });
    expect(decodeRequest(text)).toEqual({ channel: C, kind: 'scroll-to', requestId: 9, id: 'T-1', token: 'k' });
  });
});

describe('restyledSheet', () => {
  const doc = (sheet: string, body = '<p>x</p>', head = '') =>
    `<!doctype html><html><head><title>t</title>${head}<style>${sheet}</style><style data-mx-chrome="x">c</style></head><body>${body}<style>s</style></body></html>`;
  const rows: Array<[string, string, string, string | null]> = [
    ['only the sheet changed', doc('a{color:red}'), doc('a{color:blue}\nb{}'), 'a{color:blue}\nb{}'],
    ['the sheet emptied', doc('a{}'), doc(''), ''],
    ['nothing changed', doc('a{}'), doc('a{}'), null],
    ['the body changed too', doc('a{}'), doc('b{}', '<p>y</p>'), null],
    ['the head changed before the sheet', doc('a{}'), doc('b{}', '<p>x</p>', '<meta name="x">'), null],
    ['the body alone changed', doc('a{}'), doc('a{}', '<p>y</p>'), null],
    [
      'no sheet in the head',
      '<html><head></head><body><style>a{}</style></body></html>',
      '<html><head></head><body><style>b{}</style></body></html>',
      null,
    ],
  ];
  it.each(rows)('%s', (_what, before, after, expected) => {
    expect(restyledSheet(before, after)).toBe(expected);
  });
});

describe('splicing', () => {
  it('puts the chrome before the first </head>, or at the end without one', () => {
    expect(withPreviewChrome('<html><head></head><head></head></html>')).toBe(
      `<html><head>${EMPTY_CONTAINER_CHROME}</head><head></head></html>`,
    );
    expect(withPreviewChrome('<p>x</p>')).toBe(`<p>x</p>${EMPTY_CONTAINER_CHROME}`);
  });

  const agentAt = (doc: string) => {
    const guard = `<script>${GUARD_SOURCE}({});</script>`;
    const spliced = withAgent(doc);
    expect(spliced.startsWith(guard)).toBe(true);
    const out = spliced.slice(guard.length);
    const start = out.indexOf(`<script>${AGENT_SOURCE}`);
    const end = start + `<script>${AGENT_SOURCE}</script>`.length;
    return { before: out.slice(0, start), after: out.slice(end) };
  };
  const rows: Array<[string, string, string, string]> = [
    [
      'in front of the page script',
      '<body><p>a</p>\n  <script>page()</script>\n</body></html>',
      '<body><p>a</p>\n  ',
      '\n<script>page()</script>\n</body></html>',
    ],
    [
      'at </body> when markup follows the last script',
      '<body><script>a()</script><p>b</p></body>',
      '<body><script>a()</script><p>b</p>',
      '\n</body>',
    ],
    ['at </body> without any script', '<body><p>a</p></body>', '<body><p>a</p>', '\n</body>'],
    [
      'at </body> when the last script is unclosed',
      '<body><script>a()</script><script>b()</body>',
      '<body><script>a()</script><script>b()',
      '\n</body>',
    ],
    ['at the end without </body>', '<p>a</p>', '<p>a</p>\n', ''],
    [
      'in front of a page script whose own text writes "<script"',
      '<body><script>var s = "<script>x()</" + "script>";</script>\n</body>',
      '<body>',
      '\n<script>var s = "<script>x()</" + "script>";</script>\n</body>',
    ],
    [
      'before the last </body> only',
      '<body></body><body><script>x</script></body>',
      '<body></body><body>',
      '\n<script>x</script></body>',
    ],
  ];
  it.each(rows)('agent %s', (_what, doc, before, after) => {
    expect(agentAt(doc)).toEqual({ before, after });
  });

  it('seeds preview storage with "<" escaped so a stored value cannot end the script', () => {
    applyPreviewStorageMessage({ channel: C, kind: 'storage', op: 'set', key: 'k', value: '</script><b>' });
    const out = withAgent('<body></body>');
    expect(out).toContain(`${GUARD_SOURCE}({"k":"\\u003c/script>\\u003cb>"});</script>`);
    expect(out.split('</script>').length).toBe(3);
    expect(out).toContain(AGENT_SOURCE);
  });

  it('is a script that parses (a template escape turned into a line break inside a string breaks every page)', () => {
    expect(() => new Function(AGENT_SOURCE)).not.toThrow();
    expect(() => new Function(`${GUARD_SOURCE}({});`)).not.toThrow();
  });
});

describe('geometry', () => {
  it('maps client points into the frame, scaled about its corner, edges inside', () => {
    const box = { left: 100, top: 50, width: 400, height: 300 };
    expect(pointInFrame(450, 50, box, 0.5)).toEqual({ x: 700, y: 0 });
    expect(pointInFrame(500, 350, box, 0.5)).toEqual({ x: 800, y: 600 });
    expect(pointInFrame(501, 60, box, 0.5)).toBeNull();
    expect(pointInFrame(99, 60, box, 0.5)).toBeNull();
    expect(pointInFrame(120, 49, box, 0.5)).toBeNull();
    expect(pointInFrame(150, 60, box, NaN)).toEqual({ x: 50, y: 10 });
    expect(pointInFrame(150, 60, box, -2)).toEqual({ x: 50, y: 10 });
    expect(pointInFrame(-5, -5, { left: 0, top: 0, width: 0, height: 0 }, 2)).toEqual({ x: -2.5, y: -2.5 });
  });

  it('hits the innermost box; coextensive boxes go to the later one, overlapping equal ones to the first', () => {
    const page = rect('root', 0, 0, 100, 100);
    const record = rect('S-1', 0, 0, 100, 100);
    const inner = rect('T-1', 10, 10, 20, 20);
    expect(hitTestRects({ x: 15, y: 15 }, [page, record, inner])?.id).toBe('T-1');
    expect(hitTestRects({ x: 50, y: 50 }, [page, record])?.id).toBe('S-1');
    expect(hitTestRects({ x: 15, y: 15 }, [rect('a', 0, 0, 20, 20), rect('b', 10, 10, 20, 20)])?.id).toBe('a');
    expect(hitTestRects({ x: 30, y: 30 }, [inner])?.id).toBe('T-1');
    expect(hitTestRects({ x: 31, y: 30 }, [inner])).toBeNull();
    expect(hitTestRects({ x: 1, y: 1 }, [])).toBeNull();
  });

  it.each([
    [110, 'edge-before'],
    [111, 'body'],
    [129, 'body'],
    [130, 'edge-after'],
    [99, 'edge-before'],
  ])('zone at y %d', (y, zone) => {
    expect(pointerZoneFor(rect('a', 0, 100, 10, 40), 5, y)).toBe(zone);
  });

  it('answers none without a box, and reads overflow and overlay positions', () => {
    expect(pointerZoneFor(null, 0, 0)).toBe('none');
    // A long page scrolls; only content wider than the viewport overflows, and the reading keeps both sizes.
    expect(overflowOf({ scrollWidth: 10, clientWidth: 10, scrollHeight: 20, clientHeight: 10 })).toBeNull();
    expect(overflowOf({ scrollWidth: 10, clientWidth: 10, scrollHeight: 10, clientHeight: 10 })).toBeNull();
    expect(overflowOf({ scrollWidth: 5, clientWidth: 10, scrollHeight: 12, clientHeight: 10 })).toBeNull();
    expect(overflowOf({ scrollWidth: 14, clientWidth: 10, scrollHeight: 12, clientHeight: 10 })).toEqual({
      horizontalPx: 4,
      verticalPx: 2,
    });
    expect(positionRects([rect('a', 10, 20, 30, 40)], { left: 5, top: 7 }, 0.5)).toEqual([rect('a', 10, 17, 15, 20)]);
    expect(positionRects([rect('a', 10, 20, 30, 40)], { left: 5, top: 7 })).toEqual([rect('a', 15, 27, 30, 40)]);
  });
});

describe('preview storage', () => {
  it('applies well-formed reports and refuses the rest', () => {
    const rows: Array<[unknown, boolean]> = [
      [{ channel: C, kind: 'storage', op: 'set', key: 'a', value: '1' }, true],
      [{ channel: C, kind: 'storage', op: 'set', key: 'b', value: 2 }, false],
      [{ channel: C, kind: 'storage', op: 'set', key: 3, value: '2' }, false],
      [{ channel: C, kind: 'storage', op: 'rename', key: 'a', value: 'x' }, false],
      [{ channel: 'x', kind: 'storage', op: 'set', key: 'c', value: '1' }, false],
      [JSON.stringify({ channel: C, kind: 'storage', op: 'set', key: 'c', value: '3' }), true],
      [{ channel: C, kind: 'storage', op: 'remove', key: 'c', value: null }, true],
    ];
    for (const [raw, applied] of rows) expect(applyPreviewStorageMessage(raw), JSON.stringify(raw)).toBe(applied);
    expect(previewStorageSnapshot()).toEqual({ a: '1' });
    expect(applyPreviewStorageMessage({ channel: C, kind: 'storage', op: 'clear', key: null, value: null })).toBe(true);
    expect(previewStorageSnapshot()).toEqual({});
  });

  it('takes reports only from a registered frame carrying its current token', () => {
    const frameWindow = {} as Window;
    const stranger = {} as Window;
    const handle = registerPreviewFrame(() => frameWindow);
    const off = installPreviewStorageHost(window);
    const send = (source: Window | null, token: unknown, key: string) =>
      window.dispatchEvent(
        new MessageEvent('message', {
          data: JSON.stringify({ channel: C, kind: 'storage', op: 'set', key, value: 'v', token }),
          source: source as MessageEventSource | null,
        }),
      );
    send(frameWindow, handle.token, 'good');
    send(frameWindow, 'guess', 'wrong-token');
    send(frameWindow, undefined, 'no-token');
    send(stranger, handle.token, 'other-window');
    send(window, handle.token, 'own-window');
    send(null, handle.token, 'no-source');
    const old = handle.token;
    handle.rotate();
    send(frameWindow, old, 'old-token');
    handle.unregister();
    send(frameWindow, handle.token, 'unregistered');
    off();
    expect(previewStorageSnapshot()).toEqual({ good: 'v' });
  });
});
