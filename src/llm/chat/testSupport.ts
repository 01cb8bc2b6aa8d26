// A conversation folder in memory that answers the way the host's conversation commands do (list newest
// first with message counts, load of an unknown id answers null, a save replaces the whole document), with
// switches that make a command fail the way the host refuses.

import type { ChatSummary, ConversationDocument } from '../../ipc/types';
import type { ConversationDeps } from './chatStore';

export interface MemoryConversations extends ConversationDeps {
  stored: Map<string, ConversationDocument>;
  saves: ConversationDocument[];
  failSave: string | null;
  failLoad: string | null;
}

export function memoryConversations(initial: ConversationDocument[] = []): MemoryConversations {
  const stored = new Map(initial.map((doc) => [doc.id, structuredClone(doc)]));
  const deps: MemoryConversations = {
    stored,
    saves: [],
    failSave: null,
    failLoad: null,
    list: async () =>
      [...stored.values()]
        .sort((a, b) => b.updatedAt - a.updatedAt)
        .map((doc): ChatSummary => ({
          id: doc.id,
          title: doc.title,
          messageCount: doc.messages.length,
          updatedAt: doc.updatedAt,
        })),
    load: async (_project, id) => {
      if (deps.failLoad !== null) throw new Error(deps.failLoad);
      const doc = stored.get(id);
      return doc === undefined ? null : structuredClone(doc);
    },
    save: async (_project, doc) => {
      if (deps.failSave !== null) throw new Error(deps.failSave);
      // The bridge carries JSON: what cannot cross it must not be in the document.
      const copy = JSON.parse(JSON.stringify(doc)) as ConversationDocument;
      stored.set(doc.id, copy);
      deps.saves.push(copy);
      return null;
    },
    remove: async (_project, id) => {
      stored.delete(id);
    },
  };
  return deps;
}

/** Lets every queued promise callback run. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}
