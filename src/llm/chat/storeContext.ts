// The internal steps the chat store's actions share: the store's state doors, the saves (a turn's, and the
// queued background save of posts), and the documents they start from.

import { failureText } from '../../ipc/errors';
import { NEW_CONVERSATION_TITLE, newConversationId } from './ids';
import { conversationRecord, readConversation } from './records';
import type { ChatState, ChatStoreDeps } from './storeTypes';
import type { ChatConversation, ChatMessage, TurnPhase } from './types';

export const DAEMON_CONVERSATION_ID = 'chat-daemon';
export const DAEMON_CONVERSATION_TITLE = 'Review findings';

export const NOT_SAVED_AFTER_ANSWER =
  'The answer is complete, but this conversation could not be saved, so it will be gone after a restart: ';
export const NOT_SAVED = 'This conversation could not be saved, so it will be gone after a restart: ';

export function emptyConversation(now: number, random: number): ChatConversation {
  return { id: newConversationId(now, random), title: NEW_CONVERSATION_TITLE, messages: [], updatedAt: now };
}

/** Stored messages first, then the new ones the store has not seen. */
export function mergeMessages(stored: readonly ChatMessage[], fresh: readonly ChatMessage[]): ChatMessage[] {
  const ids = new Set(stored.map((m) => m.id));
  return [...stored, ...fresh.filter((m) => !ids.has(m.id))];
}

export const errorText = (reason: unknown): string => (reason instanceof Error ? reason.message : failureText(reason));

export interface ChatContext {
  deps: ChatStoreDeps;
  projectId: string;
  get: () => ChatState;
  set: (changes: Partial<ChatState>) => void;
  /** Conversations removed while a turn wrote into them: that turn's settle must not save them back. */
  unsaved: Set<string>;
  running: () => boolean;
  /** Saves the document in the background, one save per conversation at a time; failures are ignored. */
  queueBackgroundSave: (document: ChatConversation) => void;
  /** Saves a turn's document; a failure is said with `prefix` while the turn still owns the store. */
  saveAfterTurn: (document: ChatConversation, owner: TurnPhase, prefix: string) => Promise<void>;
}

export function makeChatContext(
  doors: Pick<ChatContext, 'deps' | 'projectId' | 'get' | 'set' | 'unsaved'>,
): ChatContext {
  const { deps, projectId, get, set, unsaved } = doors;

  /** Saves the document and refreshes the list; the caller decides what a failure means. */
  const saveDocument = async (document: ChatConversation): Promise<void> => {
    await deps.conversations.save(projectId, conversationRecord(document));
    await get().refresh(projectId);
  };

  // The copy on screen, while it is still this conversation, holds every later post as well.
  const latestOf = (document: ChatConversation): ChatConversation => {
    const shown = get().current;
    return shown !== null && shown.id === document.id ? shown : document;
  };

  const backgroundSave = async (document: ChatConversation): Promise<void> => {
    if (document.id === DAEMON_CONVERSATION_ID) {
      const stored = readConversation(await deps.conversations.load(projectId, DAEMON_CONVERSATION_ID));
      if (stored !== null) {
        const latest = latestOf(document);
        const merged = {
          ...latest,
          messages: mergeMessages(stored.messages, latest.messages),
          updatedAt: deps.now(),
        };
        if (get().current?.id === DAEMON_CONVERSATION_ID) set({ current: merged });
        await saveDocument(merged);
        return;
      }
    }
    await saveDocument(latestOf(document));
  };

  // A review surfaces all its findings at once, each a post: one background save per conversation runs at a
  // time, and the posts made meanwhile go with one more save of the newest copy. A save per post would carry
  // the whole growing conversation across the bridge once per finding, hundreds of times for a large page.
  const queuedSaves = new Map<string, { next: ChatConversation | null }>();
  const queueBackgroundSave = (document: ChatConversation): void => {
    const queued = queuedSaves.get(document.id);
    if (queued !== undefined) {
      queued.next = document;
      return;
    }
    const entry: { next: ChatConversation | null } = { next: document };
    queuedSaves.set(document.id, entry);
    void (async () => {
      while (entry.next !== null) {
        const each = entry.next;
        entry.next = null;
        await backgroundSave(each).catch(() => undefined);
      }
      queuedSaves.delete(document.id);
    })();
  };

  const saveAfterTurn = async (document: ChatConversation, owner: TurnPhase, prefix: string): Promise<void> => {
    if (unsaved.has(document.id)) return;
    try {
      await saveDocument(document);
    } catch (reason) {
      // A good answer stays a good answer: the failure is the save's, said as such, never the turn's.
      const phase = get().turnPhase;
      if (phase === owner || phase.kind === 'idle') set({ lastError: `${prefix}${errorText(reason)}` });
    }
  };

  return {
    ...doors,
    running: () => get().turnPhase.kind === 'running',
    queueBackgroundSave,
    saveAfterTurn,
  };
}
