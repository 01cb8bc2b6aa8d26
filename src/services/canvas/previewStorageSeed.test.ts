// A shown document holds what a new document would be seeded with while every storage change since its seeding
// is its own; a change by another frame, a refused write or a clear by the editor means it does not.

import { afterEach, describe, expect, it } from 'vitest';

import {
  applyPreviewStorageMessage,
  clearPreviewStorage,
  previewStorageChangedSince,
  previewStorageGeneration,
} from './previewStorage';
import { decodeReply, decodeRequest } from './bridgeMessages';
import { PREVIEW_STORAGE_QUOTA_BYTES } from './agentGuard';

const set = (key: string, value: string) => ({ channel: 'quindel-canvas', kind: 'storage', op: 'set', key, value });

afterEach(() => clearPreviewStorage());

describe('previewStorageChangedSince', () => {
  it.each([
    ['only its own writes', [['own', set('a', '1')]], false],
    [
      'the same value written again by another frame',
      [
        ['own', set('a', '1')],
        ['other', set('a', '1')],
      ],
      false,
    ],
    ['another frame changing a value', [['other', set('a', '2')]], true],
    ['a write the record refused', [['own', set('big', 'x'.repeat(PREVIEW_STORAGE_QUOTA_BYTES))]], true],
  ] as const)('%s', (_name, writes, changed) => {
    const own = {};
    const other = {};
    applyPreviewStorageMessage(set('a', '1'), other);
    const seeded = previewStorageGeneration();
    for (const [who, message] of writes) applyPreviewStorageMessage(message, who === 'own' ? own : other);
    expect(previewStorageChangedSince(seeded, own)).toBe(changed);
  });

  it('counts a clear by the editor', () => {
    applyPreviewStorageMessage(set('a', '1'), {});
    const seeded = previewStorageGeneration();
    clearPreviewStorage();
    expect(previewStorageChangedSince(seeded, {})).toBe(true);
  });
});

describe('patch messages', () => {
  it('decodes a patch and refuses one with a malformed element', () => {
    const patch = { channel: 'quindel-canvas', kind: 'patch', requestId: 3, replaced: [{ id: 'a', html: '<p></p>' }] };
    expect(decodeRequest(JSON.stringify({ ...patch, readers: ['#x', 4] }))).toMatchObject({
      kind: 'patch',
      replaced: [{ id: 'a', html: '<p></p>' }],
      readers: ['#x'],
    });
    expect(decodeRequest({ ...patch, replaced: [{ id: 'a' }] })).toBeNull();
    // Elements kept and moved by a change list that puts in, moves or removes elements: lists of ids, both.
    const kept = { id: 'a', html: '<p><i data-el-id="b"></i></p>', keep: ['b'], moved: ['b'] };
    expect(decodeRequest({ ...patch, replaced: [kept] })).toMatchObject({ replaced: [kept] });
    for (const bad of [{ keep: ['b'] }, { keep: 'b', moved: [] }, { keep: [1], moved: [] }, { keep: [], moved: [{}] }])
      expect(decodeRequest({ ...patch, replaced: [{ id: 'a', html: '<p></p>', ...bad }] })).toBeNull();
    expect(
      decodeReply({ channel: 'quindel-canvas', kind: 'patched', requestId: 3, ok: false, reason: 'gone' }),
    ).toMatchObject({ kind: 'patched', ok: false, reason: 'gone' });
  });
});
