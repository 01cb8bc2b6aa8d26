// The chat store: the one owner of the chat in the interface. It holds the project's stored conversations, the
// conversation on screen and the single turn in flight, and it saves whole documents through the conversation
// commands. It never writes the script and never changes the element tree: accepting anything is the user's
// click in the chat panel.
//
// Every outside effect (the conversation commands, the clock, randomness, the model turn) is injected, so the
// store can be driven in tests without a host; `chatStore` is the application's instance.

import { useStore } from 'zustand';

import { createChatStore } from './createChatStore';
import type { ChatState, ChatStore } from './storeTypes';

export { createChatStore, defaultConversationDeps, defaultTurnDeps, initialChatData } from './createChatStore';
export { CONVERSATION_NOT_FOUND } from './conversationActions';
export {
  DAEMON_CONVERSATION_ID,
  DAEMON_CONVERSATION_TITLE,
  emptyConversation,
  mergeMessages,
  NOT_SAVED,
  NOT_SAVED_AFTER_ANSWER,
} from './storeContext';
export { finishedFields } from './turnActions';
export type * from './storeTypes';
export { IDLE } from './storeTypes';

export const chatStore: ChatStore = createChatStore();

export function useChat<T>(selector: (state: ChatState) => T): T {
  return useStore(chatStore, selector);
}
