import { describe, expect, it } from 'vitest';

import { BRIDGE_CHANNEL, decodeReply, decodeRequest, encodeRequest, type FrameRect } from './bridgeMessages';

const C = BRIDGE_CHANNEL;
const rect = (id: string, left: number, top: number, width: number, height: number): FrameRect => ({
  id,
  left,
  top,
  width,
  height,
});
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
    ['a token a page made up is dropped', { channel: C, kind: 'ready', token: 't' }, { channel: C, kind: 'ready' }],
    ["the guard's hand-over is not a reply", { channel: C, kind: 'port' }, null],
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
      { channel: C, kind: 'sheet-wanted', requestId: 7, css: 'a{}' },
      { channel: C, kind: 'sheet-wanted', requestId: 7 },
    ],
    ['sheet-wanted needs a request id', { channel: C, kind: 'sheet-wanted', requestId: '7' }, null],
    [
      'an editor key',
      { channel: C, kind: 'key', key: 'z', ctrl: true, shift: 1 },
      { channel: C, kind: 'key', key: 'z', shift: false, ctrl: true, meta: false, repeat: false },
    ],
    [
      'an arrow',
      { channel: C, kind: 'key', key: 'ArrowUp', shift: true, repeat: true },
      { channel: C, kind: 'key', key: 'ArrowUp', shift: true, ctrl: false, meta: false, repeat: true },
    ],
    [
      'Shift+F10 opens the element menu',
      { channel: C, kind: 'key', key: 'F10', shift: true },
      { channel: C, kind: 'key', key: 'F10', shift: true, ctrl: false, meta: false, repeat: false },
    ],
    [
      'the menu key',
      { channel: C, kind: 'key', key: 'ContextMenu' },
      { channel: C, kind: 'key', key: 'ContextMenu', shift: false, ctrl: false, meta: false, repeat: false },
    ],
    ['F10 without Shift is not the menu', { channel: C, kind: 'key', key: 'F10' }, null],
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
    const text = encodeRequest({ kind: 'scroll-to', requestId: 9, id: 'T-1' });
    expect(decodeRequest(text)).toEqual({ channel: C, kind: 'scroll-to', requestId: 9, id: 'T-1' });
  });
});
