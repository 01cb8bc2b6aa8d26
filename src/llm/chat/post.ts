// What the reviewers say in the chat: a finding (with its repair, when it has one) and the record of a repair
// applied on its own. Both go through the store's post, so they land in the conversation on screen, or in
// the review conversation when none is open.

import type { Finding } from '../review/findings';
import type { TreeProposal } from '../review/proposals';
import { chatStore, type ChatStore } from './chatStore';
import type { ChatCodeProposal } from './types';

export interface ChatPost {
  id: string;
  role: 'assistant';
  content: string;
  treeProposals?: TreeProposal[];
  codeProposals?: ChatCodeProposal[];
}

export function postToChat(message: ChatPost, store: ChatStore = chatStore): void {
  const { treeProposals, codeProposals, ...rest } = message;
  store.getState().post({
    ...rest,
    ...(treeProposals !== undefined && treeProposals.length > 0 ? { treeProposals } : {}),
    ...(codeProposals !== undefined && codeProposals.length > 0 ? { codeProposals } : {}),
  });
}

const base36 = (store: ChatStore) => Math.floor(store.deps.now()).toString(36);

export function surfaceFinding(finding: Finding, proposal: TreeProposal | null, store: ChatStore = chatStore): void {
  postToChat(
    {
      id: `finding-${finding.id}-${base36(store)}`,
      role: 'assistant',
      content: finding.message,
      ...(proposal !== null ? { treeProposals: [proposal] } : {}),
    },
    store,
  );
}

export function recordAutoFix(proposal: TreeProposal, store: ChatStore = chatStore): void {
  postToChat(
    {
      id: `fix-${proposal.id}-${base36(store)}`,
      role: 'assistant',
      content: `Auto-fixed: ${proposal.reasoning} Undo returns it.`,
      // The card lets the user turn the repair down, so the daemon never applies it again.
      treeProposals: [proposal],
    },
    store,
  );
}
