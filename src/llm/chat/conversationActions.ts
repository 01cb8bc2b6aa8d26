// The chat store's conversation actions: the stored list, opening, starting and removing a conversation, and the
// messages others post into the one on screen.

import { failureText } from '../../ipc/errors';
import { readConversation } from './records';
import { DAEMON_CONVERSATION_ID, DAEMON_CONVERSATION_TITLE, emptyConversation, type ChatContext } from './storeContext';
import type { ConversationActions } from './storeTypes';
import type { ChatConversation } from './types';

export const CONVERSATION_NOT_FOUND = 'That conversation could not be found.';

export function conversationActions(ctx: ChatContext): ConversationActions {
  const { deps, get, set, running } = ctx;
  return {
    refresh: async (id = ctx.projectId) => {
      try {
        const rows = await deps.conversations.list(id);
        set({ conversations: Array.isArray(rows) ? rows : [] });
      } catch (reason) {
        set({ lastError: failureText(reason) });
      }
    },

    newConversation: () => {
      set({ current: emptyConversation(deps.now(), deps.random()), lastError: null, failedTurn: null });
    },

    open: async (id, conversationId) => {
      if (!running()) set({ status: 'loading', lastError: null });
      let document: ChatConversation | null;
      try {
        document = readConversation(await deps.conversations.load(id, conversationId));
      } catch (reason) {
        set(running() ? { lastError: failureText(reason) } : { lastError: failureText(reason), status: 'failed' });
        return;
      }
      if (document === null) {
        set(
          running() ? { lastError: CONVERSATION_NOT_FOUND } : { lastError: CONVERSATION_NOT_FOUND, status: 'failed' },
        );
        return;
      }
      set(running() ? { current: document } : { current: document, status: 'idle' });
    },

    remove: async (id, conversationId) => {
      const phase = get().turnPhase;
      if (phase.kind === 'running' && phase.conversationId === conversationId) {
        // The stopped turn settles without saving: the document it would save is being deleted.
        ctx.unsaved.add(conversationId);
        get().stop();
      }
      try {
        await deps.conversations.remove(id, conversationId);
      } catch (reason) {
        set({ lastError: failureText(reason) });
        return;
      }
      if (get().current?.id === conversationId) {
        set({ current: emptyConversation(deps.now(), deps.random()), failedTurn: null });
      }
      await get().refresh(id);
    },

    post: (message) => {
      const now = deps.now();
      const base = get().current ?? {
        id: DAEMON_CONVERSATION_ID,
        title: DAEMON_CONVERSATION_TITLE,
        messages: [],
        updatedAt: 0,
      };
      const document: ChatConversation = {
        ...base,
        messages: [...base.messages, { ...message, createdAt: now }],
        updatedAt: now,
      };
      set({ current: document });
      ctx.queueBackgroundSave(document);
    },

    appendLocal: (message) => {
      const shown = get().current;
      if (shown === null) return;
      set({ current: { ...shown, messages: [...shown.messages, message], updatedAt: deps.now() } });
    },
  };
}
