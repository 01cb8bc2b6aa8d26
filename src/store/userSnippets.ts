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

export interface UserSnippetStore {
  version: typeof USER_STORE_VERSION;
  snippets: SnippetV2[];
}

export interface UserSnippetWrite {
  saved: boolean;
  reason: string;
}

const NOT_A_RECORD = 'the capture is not a complete record, so it was not kept.';
const NO_STORAGE = 'this machine has no browser storage the app can write to, so the capture was not kept.';
const WRITE_REFUSED = 'the browser storage refused the write, so the capture was not kept.';

type Listener = () => void;
// One entry per registration, so registering one function twice calls it twice and each unregisters alone.
const listeners = new Set<{ listener: Listener }>();

interface StoredRead {
  /** False when there was stored text that could not be read, or no storage to read. */
  readable: boolean;
  /** Every stored entry, whole records or not. */
  entries: unknown[];
}

function readStored(): StoredRead {
  const storage = openStorage();
  if (storage === null) return { readable: false, entries: [] };
  let text: string | null;
  try {
    text = storage.getItem(USER_SNIPPETS_KEY);
  } catch {
    return { readable: false, entries: [] };
  }
  if (text === null) return { readable: true, entries: [] };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { readable: false, entries: [] };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return { readable: false, entries: [] };
  const snippets = (parsed as { snippets?: unknown }).snippets;
  if (!Array.isArray(snippets)) return { readable: false, entries: [] };
  return { readable: true, entries: snippets };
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

function writeSnippets(snippets: SnippetV2[]): UserSnippetWrite {
  const storage = openStorage();
  if (storage === null) return { saved: false, reason: NO_STORAGE };
  const store: UserSnippetStore = { version: USER_STORE_VERSION, snippets };
  try {
    storage.setItem(USER_SNIPPETS_KEY, JSON.stringify(store));
  } catch {
    return { saved: false, reason: WRITE_REFUSED };
  }
  notifyListeners();
  return { saved: true, reason: '' };
}

/** Keeps one record, replacing an earlier capture with the same id; the record moves to the end. */
export function saveUserSnippet(record: unknown): UserSnippetWrite {
  if (!isSnippetRecord(record)) return { saved: false, reason: NOT_A_RECORD };
  const kept = readUserSnippets().snippets.filter((snippet) => snippet.id !== record.id);
  return writeSnippets([...kept, record]);
}

/** Drops every record with the id; writes even when there was none. */
export function removeUserSnippet(id: string): UserSnippetWrite {
  return writeSnippets(readUserSnippets().snippets.filter((snippet) => snippet.id !== id));
}

/** Calls the listener after every successful write; answers the function that unregisters it. */
export function onUserSnippetsChanged(listener: Listener): () => void {
  const entry = { listener };
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}
