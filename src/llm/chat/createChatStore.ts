// The chat store's factory: its data starts empty and its actions come from the conversation and turn groups,
// each built over the one shared context. Every outside effect comes in through `ChatStoreDeps`, the
// application's by default.

import { createStore } from 'zustand/vanilla';

import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import { deleteConversation, listConversations, loadConversation, saveConversation } from '../../ipc/assistantCommands';
import { contextBudgetTokens, getActiveProvider, isProviderReady, streamComplete } from '../../providers';
import { projectStore } from '../../store/projectStore';
import { assembleContextFromStores } from '../context/fromStores';
import { executeTool } from '../tools';
import { conversationActions } from './conversationActions';
import { makeChatContext } from './storeContext';
import {
  IDLE,
  type ChatState,
  type ChatStateData,
  type ChatStore,
  type ChatStoreDeps,
  type ConversationDeps,
  type TurnDeps,
} from './storeTypes';
import { turnActions } from './turnActions';

export const defaultConversationDeps: ConversationDeps = {
  list: listConversations,
  load: loadConversation,
  save: saveConversation,
  remove: deleteConversation,
};

export const defaultTurnDeps: TurnDeps = {
  hasProvider: isProviderReady,
  isProviderReady,
  contextWindow: () => {
    const window = getActiveProvider()?.capabilities.maxContext;
    return typeof window === 'number' && Number.isFinite(window) && window > 0 ? window : null;
  },
  stream: streamComplete,
  toolContext: () => {
    const state = projectStore.getState();
    const { tokens, themes, defaultThemeId } = state.site;
    return {
      tree: state.tree,
      registry: state.snippets,
      tokens,
      ...(themes !== undefined ? { themes } : {}),
      ...(defaultThemeId !== undefined ? { defaultThemeId } : {}),
    };
  },
  executeTool: (name, args, context) => executeTool(name, args, context),
  budgetTokens: contextBudgetTokens,
  assemble: (query, budget) => assembleContextFromStores(query, budget),
  selection: () => projectStore.getState().selection,
  schedule: (flush) => {
    setTimeout(flush, 16);
  },
};

/** The data of a store that has read nothing yet. */
export function initialChatData(): ChatStateData {
  return { conversations: [], current: null, turnPhase: IDLE, status: 'idle', lastError: null, failedTurn: null };
}

export function createChatStore(overrides: Partial<ChatStoreDeps> = {}): ChatStore {
  const deps: ChatStoreDeps = {
    now: overrides.now ?? (() => Date.now()),
    random: overrides.random ?? Math.random,
    conversations: overrides.conversations ?? defaultConversationDeps,
    turn: overrides.turn ?? defaultTurnDeps,
  };
  // Conversations removed while a turn wrote into them: that turn's settle must not save them back.
  const unsaved = new Set<string>();
  const store = createStore<ChatState>()((set, get) => {
    const ctx = makeChatContext({ deps, projectId: DEFAULT_PROJECT_ID, get, set, unsaved });
    return { ...initialChatData(), ...conversationActions(ctx), ...turnActions(ctx) };
  });
  return Object.assign(store, { deps, unsaved });
}
