import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { capturedRecord } from './testing/snippetFixture';

// The store reaches storage only through openStorage; each test decides what that answers.
let storage: Storage | null = null;
vi.mock('./storage', () => ({ openStorage: () => storage }));

const {
  SET_ASIDE_NOTICE,
  USER_SNIPPETS_ASIDE_KEY,
  USER_SNIPPETS_KEY,
  USER_STORE_VERSION,
  onUserSnippetsChanged,
  readUserSnippets,
  removeUserSnippet,
  saveUserSnippet,
  userSnippetsForSync,
} = await import('./userSnippets');

/** A Map-backed Storage whose reads and writes can be made to throw. */
class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  failReads = false;
  failWrites = false;
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    if (this.failReads) throw new Error('SecurityError');
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.items.set(key, value);
  }
}

let memory: MemoryStorage;
const unregister: Array<() => void> = [];

beforeEach(() => {
  memory = new MemoryStorage();
  storage = memory;
});
afterEach(() => {
  while (unregister.length > 0) unregister.pop()!();
});

function listen(fn: () => void): () => void {
  const off = onUserSnippetsChanged(fn);
  unregister.push(off);
  return off;
}

function storedIds(): string[] {
  const text = memory.getItem(USER_SNIPPETS_KEY);
  return text === null ? [] : JSON.parse(text).snippets.map((s: { id: string }) => s.id);
}

describe('readUserSnippets', () => {
  const empty = { version: USER_STORE_VERSION, snippets: [] };
  const cases: Array<[string, () => void]> = [
    ['no storage', () => (storage = null)],
    ['a read that throws', () => (memory.failReads = true)],
    ['no entry', () => {}],
    ['text that is not JSON', () => memory.setItem(USER_SNIPPETS_KEY, '{not json')],
    ['a JSON array', () => memory.setItem(USER_SNIPPETS_KEY, '[]')],
    ['a JSON null', () => memory.setItem(USER_SNIPPETS_KEY, 'null')],
    ['snippets that is not an array', () => memory.setItem(USER_SNIPPETS_KEY, '{"version": 1, "snippets": {}}')],
  ];
  it.each(cases)('answers the empty store for %s', (_what, arrange) => {
    arrange();
    expect(readUserSnippets()).toEqual(empty);
  });

  it('keeps whole records in stored order, drops the rest, and ignores the stored version', () => {
    const broken = { ...capturedRecord('broken'), mobile: { state: 'sometimes' } };
    memory.setItem(
      USER_SNIPPETS_KEY,
      JSON.stringify({ version: 7, snippets: [capturedRecord('b'), broken, 'x', capturedRecord('a')] }),
    );
    const store = readUserSnippets();
    expect(store.version).toBe(1);
    expect(store.snippets.map((s) => s.id)).toEqual(['b', 'a']);
  });
});

describe('userSnippetsForSync', () => {
  // The host deletes every mirrored record the set lacks, so a store that cannot be read in full must give
  // no set at all rather than an empty or shortened one.
  const unreadable: Array<[string, () => void]> = [
    ['no storage', () => (storage = null)],
    ['a read that throws', () => (memory.failReads = true)],
    ['text that is not JSON', () => memory.setItem(USER_SNIPPETS_KEY, '{not json')],
    ['a JSON array', () => memory.setItem(USER_SNIPPETS_KEY, '[]')],
    ['snippets that is not an array', () => memory.setItem(USER_SNIPPETS_KEY, '{"version": 1, "snippets": {}}')],
    [
      'an entry that is not a whole record',
      () => memory.setItem(USER_SNIPPETS_KEY, JSON.stringify({ version: 1, snippets: [capturedRecord('a'), 'x'] })),
    ],
  ];
  it.each(unreadable)('gives nothing to sync for %s', (_what, arrange) => {
    saveUserSnippet(capturedRecord('kept'));
    arrange();
    expect(userSnippetsForSync()).toBeNull();
  });

  it('gives the whole set when every entry is read, and the empty set only for a store that holds none', () => {
    expect(userSnippetsForSync()).toEqual([]);
    saveUserSnippet(capturedRecord('b'));
    saveUserSnippet(capturedRecord('a'));
    expect(userSnippetsForSync()?.map((record) => record.id)).toEqual(['b', 'a']);
  });
});

describe('saveUserSnippet and removeUserSnippet', () => {
  it('appends, replaces an earlier capture of the same id at the end, and removes', () => {
    expect(saveUserSnippet(capturedRecord('one'))).toEqual({ saved: true, reason: '' });
    expect(saveUserSnippet(capturedRecord('two'))).toEqual({ saved: true, reason: '' });
    expect(saveUserSnippet(capturedRecord('one', 'Renamed')).saved).toBe(true);
    expect(storedIds()).toEqual(['two', 'one']);
    expect(readUserSnippets().snippets[1].name).toBe('Renamed');
    expect(JSON.parse(memory.getItem(USER_SNIPPETS_KEY)!).version).toBe(1);

    expect(removeUserSnippet('two')).toEqual({ saved: true, reason: '' });
    expect(storedIds()).toEqual(['one']);
    // Removing an id that is not stored still writes.
    expect(removeUserSnippet('absent')).toEqual({ saved: true, reason: '' });
    expect(storedIds()).toEqual(['one']);
  });

  it('refuses a record that is not whole and leaves the store unchanged', () => {
    saveUserSnippet(capturedRecord('kept'));
    const before = memory.getItem(USER_SNIPPETS_KEY);
    const partial = { ...capturedRecord('partial'), code_blocks: { html_code: '<p></p>' } };
    expect(saveUserSnippet(partial)).toEqual({
      saved: false,
      reason: 'the capture is not a complete record, so it was not kept.',
    });
    expect(memory.getItem(USER_SNIPPETS_KEY)).toBe(before);
  });

  // Stored text that cannot be read in full is never written over: it is kept aside unchanged, and the write
  // says so; the store starts again from what could be read.
  const damaged: Array<[string, string, string[]]> = [
    ['text that is not JSON', 'garbage', []],
    ['a JSON array', '[{"id": "a"}]', []],
    ['snippets that is not an array', '{"version": 1, "snippets": {"a": 1}}', []],
    [
      'an entry that is not a whole record',
      JSON.stringify({ version: 1, snippets: [capturedRecord('old'), { id: 'half' }] }),
      ['old'],
    ],
  ];
  it.each(damaged)('keeps %s aside before the next save and says so', (_what, text, kept) => {
    memory.setItem(USER_SNIPPETS_KEY, text);
    const outcome = saveUserSnippet(capturedRecord('fresh'));
    expect(outcome).toEqual({ saved: true, reason: '', notice: SET_ASIDE_NOTICE });
    expect(memory.getItem(USER_SNIPPETS_ASIDE_KEY)).toBe(text);
    expect(storedIds()).toEqual([...kept, 'fresh']);
    // The store is whole again: the next save keeps nothing aside and writes over no other aside text.
    expect(saveUserSnippet(capturedRecord('next'))).toEqual({ saved: true, reason: '' });
    expect(memory.getItem(`${USER_SNIPPETS_ASIDE_KEY}.2`)).toBeNull();
    // A later, different damage goes beside the first, never over it.
    memory.setItem(USER_SNIPPETS_KEY, 'garbage again');
    expect(removeUserSnippet('next').notice).toBe(SET_ASIDE_NOTICE);
    expect(memory.getItem(USER_SNIPPETS_ASIDE_KEY)).toBe(text);
    expect(memory.getItem(`${USER_SNIPPETS_ASIDE_KEY}.2`)).toBe('garbage again');
  });

  it('writes nothing when what is stored cannot be read or cannot be kept aside', () => {
    memory.setItem(USER_SNIPPETS_KEY, 'garbage');
    memory.failReads = true;
    expect(saveUserSnippet(capturedRecord('fresh'))).toEqual({
      saved: false,
      reason:
        'the browser storage could not be read, so nothing was written over what it holds and the capture was not kept.',
    });
    memory.failReads = false;
    memory.failWrites = true;
    expect(saveUserSnippet(capturedRecord('fresh')).reason).toBe(
      'the stored captures could not be read and could not be kept aside either, so nothing was written over them and the capture was not kept.',
    );
    memory.failWrites = false;
    expect(memory.getItem(USER_SNIPPETS_KEY)).toBe('garbage');
    expect(memory.getItem(USER_SNIPPETS_ASIDE_KEY)).toBeNull();
  });

  it('answers why when there is no storage or the write is refused', () => {
    storage = null;
    expect(saveUserSnippet(capturedRecord())).toEqual({
      saved: false,
      reason: 'this machine has no browser storage the app can write to, so the capture was not kept.',
    });
    expect(removeUserSnippet('x').saved).toBe(false);
    storage = memory;
    memory.failWrites = true;
    const refusedWrite = {
      saved: false,
      reason: 'the browser storage refused the write, so the capture was not kept.',
    };
    expect(saveUserSnippet(capturedRecord())).toEqual(refusedWrite);
    expect(removeUserSnippet('x')).toEqual(refusedWrite);
  });
});

describe('onUserSnippetsChanged', () => {
  it('calls listeners once per successful write, in registration order', () => {
    const calls: string[] = [];
    listen(() => calls.push('first'));
    listen(() => calls.push('second'));
    saveUserSnippet(capturedRecord());
    removeUserSnippet('my-card');
    expect(calls).toEqual(['first', 'second', 'first', 'second']);
  });

  it('calls no listener for a refused or failed write', () => {
    const calls = vi.fn();
    listen(calls);
    saveUserSnippet({ id: 'not whole' });
    memory.failWrites = true;
    saveUserSnippet(capturedRecord());
    storage = null;
    removeUserSnippet('x');
    expect(calls).not.toHaveBeenCalled();
  });

  it('keeps calling the others when a listener unregisters itself or another during the call', () => {
    const calls: string[] = [];
    let offSecond: () => void = () => {};
    const offFirst = listen(() => {
      calls.push('first');
      offFirst();
      offSecond();
    });
    offSecond = listen(() => calls.push('second'));
    listen(() => calls.push('third'));
    saveUserSnippet(capturedRecord());
    expect(calls).toEqual(['first', 'second', 'third']);
    calls.length = 0;
    saveUserSnippet(capturedRecord());
    expect(calls).toEqual(['third']);
  });

  it('does not let a throwing listener stop the others or fail the write', () => {
    // The failure is rethrown on a microtask, where the page's error reporting sees it.
    const rethrow = vi.spyOn(globalThis, 'queueMicrotask').mockImplementation(() => {});
    const after = vi.fn();
    listen(() => {
      throw new Error('listener failed');
    });
    listen(after);
    try {
      expect(saveUserSnippet(capturedRecord()).saved).toBe(true);
      expect(after).toHaveBeenCalledOnce();
      expect(rethrow).toHaveBeenCalledOnce();
    } finally {
      rethrow.mockRestore();
    }
  });

  it('calls a function registered twice twice, and each registration unregisters alone', () => {
    const fn = vi.fn();
    const offA = listen(fn);
    listen(fn);
    saveUserSnippet(capturedRecord());
    expect(fn).toHaveBeenCalledTimes(2);
    offA();
    saveUserSnippet(capturedRecord());
    expect(fn).toHaveBeenCalledTimes(3);
  });
});
