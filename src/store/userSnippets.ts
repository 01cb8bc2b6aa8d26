// The user's own snippets: the authoritative copy of every captured record, kept in browser storage because
// the library belongs to the user on this machine rather than to one project. The host mirrors this set into
// record files when the library syncs.
//
// Never throws: a read that cannot happen is an empty store, and a write that cannot happen answers
// {saved: false} with the sentence the asking surface shows. The set handed to the host's mirror is the
// exception: a store that cannot be read in full gives no set at all (userSnippetsForSync), because the
// mirror deletes what the set lacks.
import type { SnippetV2 } from '../corpus/snippetRecord';
import { openStorage } from './storage';
import { isSnippetRecord } from './userSnippetRecord';

export const USER_SNIPPETS_KEY = 'quindel.user-snippets';
export const USER_STORE_VERSION = 1;
/** Where stored text that could not be read is kept, untouched, before a write starts the store again. */
export const USER_SNIPPETS_ASIDE_KEY = 'quindel.user-snippets.unreadable';
// Set once the mirror's records were copied back after text was kept aside, so a record the user deletes
// afterwards is not copied back again.
const RESTORED_KEY = 'quindel.user-snippets.restored';

export interface UserSnippetStore {
  version: typeof USER_STORE_VERSION;
  snippets: SnippetV2[];
}

export interface UserSnippetWrite {
  saved: boolean;
  reason: string;
  /** Said after a write that first had to keep unreadable stored text aside; absent otherwise. */
  notice?: string;
}

const NOT_A_RECORD = 'the capture is not a complete record, so it was not kept.';
const NO_STORAGE = 'this machine has no browser storage the app can write to, so the capture was not kept.';
const WRITE_REFUSED = 'the browser storage refused the write, so the capture was not kept.';
const READ_FAILED =
  'the browser storage could not be read, so nothing was written over what it holds and the capture was not kept.';
const ASIDE_FAILED =
  'the stored captures could not be read and could not be kept aside either, so nothing was written over them and the capture was not kept.';
export const SET_ASIDE_NOTICE =
  'The captures stored earlier could not be read, so they were kept aside unchanged under "quindel.user-snippets.unreadable" instead of being written over. The library still holds every capture it knew, and they are copied back into your captures.';

type Listener = () => void;
// One entry per registration, so registering one function twice calls it twice and each unregisters alone.
const listeners = new Set<{ listener: Listener }>();

interface StoredRead {
  /** False when there was stored text that could not be read, or no storage to read. */
  readable: boolean;
  /** Every stored entry, whole records or not. */
  entries: unknown[];
  /** The stored text as read; null when there was none or it could not be read at all. */
  text: string | null;
  /** The read itself threw, so what storage holds is not known. */
  failed: boolean;
}

function readStored(): StoredRead {
  const storage = openStorage();
  if (storage === null) return { readable: false, entries: [], text: null, failed: false };
  let text: string | null;
  try {
    text = storage.getItem(USER_SNIPPETS_KEY);
  } catch {
    return { readable: false, entries: [], text: null, failed: true };
  }
  if (text === null) return { readable: true, entries: [], text, failed: false };
  const unreadable = { readable: false, entries: [], text, failed: false };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return unreadable;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return unreadable;
  const snippets = (parsed as { snippets?: unknown }).snippets;
  if (!Array.isArray(snippets)) return unreadable;
  return { readable: true, entries: snippets, text, failed: false };
}

/** Whether stored text was kept aside and the mirror's records have not been copied back since. */
export function needsRestoreFromMirror(): boolean {
  const storage = openStorage();
  if (storage === null) return false;
  try {
    return storage.getItem(USER_SNIPPETS_ASIDE_KEY) !== null && storage.getItem(RESTORED_KEY) === null;
  } catch {
    return false;
  }
}

/**
 * Keeps text that cannot be read in full under the aside key (the first free of the key, then ".2", ".3"...),
 * unless the same text is already kept there. Answers false when it could not be kept.
 */
function setAside(storage: Storage, text: string): boolean {
  try {
    for (let n = 1; n < 1000; n += 1) {
      const key = n === 1 ? USER_SNIPPETS_ASIDE_KEY : `${USER_SNIPPETS_ASIDE_KEY}.${n}`;
      const held = storage.getItem(key);
      if (held === text) return true;
      if (held === null) {
        storage.setItem(key, text);
        storage.removeItem(RESTORED_KEY);
        return storage.getItem(key) === text;
      }
    }
  } catch {
    return false;
  }
  return false;
}

/** What the last run left behind; records that are not whole are dropped without a word. */
export function readUserSnippets(): UserSnippetStore {
  return { version: USER_STORE_VERSION, snippets: readStored().entries.filter(isSnippetRecord) };
}

/**
 * The whole set to hand to the host's mirror, or null when the store could not be read in full: no
 * storage, a read that failed, text that is not the store, or an entry that is not a whole record. The
 * host deletes every mirrored record missing from the set it gets, so a set read as empty, or short of a
 * damaged entry, must never be sent in its place.
 */
export function userSnippetsForSync(): SnippetV2[] | null {
  const stored = readStored();
  if (!stored.readable) return null;
  const records = stored.entries.filter(isSnippetRecord);
  return records.length === stored.entries.length ? records : null;
}

function notifyListeners(): void {
  // A copy, so a listener that unregisters (or registers another) during the call disturbs no one.
  for (const entry of [...listeners]) {
    try {
      entry.listener();
    } catch (error) {
      // One failing listener must not hide the write from the others, nor turn a kept capture into a failure.
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

// Every write replaces the stored text, so what was stored must first be read in full or kept aside:
// otherwise one save over a damaged value would lose every capture it held.
function writeSnippets(change: (snippets: SnippetV2[]) => SnippetV2[]): UserSnippetWrite {
  const storage = openStorage();
  if (storage === null) return { saved: false, reason: NO_STORAGE };
  const stored = readStored();
  if (stored.failed) return { saved: false, reason: READ_FAILED };
  const records = stored.entries.filter(isSnippetRecord);
  const whole = stored.readable && records.length === stored.entries.length;
  if (!whole && stored.text !== null && !setAside(storage, stored.text)) return { saved: false, reason: ASIDE_FAILED };
  const store: UserSnippetStore = { version: USER_STORE_VERSION, snippets: change(records) };
  try {
    storage.setItem(USER_SNIPPETS_KEY, JSON.stringify(store));
  } catch {
    return { saved: false, reason: WRITE_REFUSED };
  }
  notifyListeners();
  return whole ? { saved: true, reason: '' } : { saved: true, reason: '', notice: SET_ASIDE_NOTICE };
}

/** Keeps one record, replacing an earlier capture with the same id; the record moves to the end. */
export function saveUserSnippet(record: unknown): UserSnippetWrite {
  if (!isSnippetRecord(record)) return { saved: false, reason: NOT_A_RECORD };
  return writeSnippets((snippets) => [...snippets.filter((snippet) => snippet.id !== record.id), record]);
}

/** Drops every record with the id; writes even when there was none. */
export function removeUserSnippet(id: string): UserSnippetWrite {
  return writeSnippets((snippets) => snippets.filter((snippet) => snippet.id !== id));
}

/**
 * Adds the records the host's mirror still holds that the store lacks, after stored text had to be kept
 * aside: the mirror is then the only readable copy of the captures made before. Records already stored win.
 */
export function restoreUserSnippets(records: readonly unknown[]): UserSnippetWrite {
  const whole = records.filter(isSnippetRecord);
  const outcome = writeSnippets((snippets) => {
    const ids = new Set(snippets.map((snippet) => snippet.id));
    const added = whole.filter((record) => !ids.has(record.id) && (ids.add(record.id), true));
    return [...snippets, ...added];
  });
  if (outcome.saved) {
    try {
      openStorage()?.setItem(RESTORED_KEY, '1');
    } catch {
      // Not marked: the next sync copies the mirror back once more, which loses nothing.
    }
  }
  return outcome;
}

/** Calls the listener after every successful write; answers the function that unregisters it. */
export function onUserSnippetsChanged(listener: Listener): () => void {
  const entry = { listener };
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}
