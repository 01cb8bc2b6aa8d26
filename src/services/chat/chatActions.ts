// What the user's accept does to the project, one function per kind of proposal. Each either changes exactly
// what it names or leaves everything as it was and answers the sentence saying why; the panel posts that
// sentence into the conversation as an apply failure.

import {
  acceptCodeProposal,
  type AcceptOutcome,
  type CodeProposal,
  type DeliveryProposal,
  type TreeProposal,
} from '../../llm/review/proposals';
import type { ChatStore } from '../../llm/chat/chatStore';
import type { ContextDelivery } from '../../llm/context/types';
import type { ProjectStore } from '../../store/createProjectStore';
import type { SiteFileKind } from '../../ir/types';
import { commitTreeProposal } from '../review/commitTreeProposal';

export const CODE_BLOCK_REASONING = 'Accepting replaces the script with this code block from the answer.';
export const TREE_APPLY_LABEL = 'Apply chat proposal';

export function applyFailureText(reasoning: string, error: string): string {
  return `The change "${reasoning}" could not be applied: ${error} Nothing was changed.`;
}

/** Appends the apply failure to the conversation on screen; it goes with the conversation's next save. */
export function postApplyFailure(chat: ChatStore, proposal: { id: string; reasoning: string }, error: string): void {
  const now = chat.deps.now();
  chat.getState().appendLocal({
    id: `apply-failed-${proposal.id}-${Math.floor(now).toString(36)}`,
    role: 'assistant',
    content: applyFailureText(proposal.reasoning, error),
    createdAt: now,
  });
}

const errorText = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

/** The script with the chosen hunks applied, or the refusal; the text they apply to is checked hunk by hunk. */
export function scriptAfterAccept(proposal: CodeProposal, text: string, indexes: readonly number[]): AcceptOutcome {
  return acceptCodeProposal(proposal, text, indexes);
}

/** Saves a version first (when a hook is given), then applies the repair to the tree as it stands now. */
export async function applyTreeChange(
  proposal: TreeProposal,
  project: ProjectStore,
  saveVersion?: (label: string) => Promise<void>,
): Promise<string | null> {
  try {
    if (saveVersion !== undefined) await saveVersion(proposal.reasoning);
    commitTreeProposal(proposal, TREE_APPLY_LABEL, project);
    return null;
  } catch (reason) {
    return errorText(reason);
  }
}

/** Turns the named generated file on or off for the site; answers the refusal, or null when done. */
export function applyDeliveryChange(
  proposal: DeliveryProposal,
  project: ProjectStore,
  delivery: ContextDelivery,
): string | null {
  const file = delivery.files.find((f) => f.fileName === proposal.fileName);
  if (file === undefined) return `This site has no file called ${proposal.fileName}, so there is nothing to change.`;
  try {
    const current: SiteFileKind[] = [...(project.getState().site.delivery?.turnedOff ?? [])];
    const next = proposal.on
      ? current.filter((kind) => kind !== file.kind)
      : current.includes(file.kind)
        ? current
        : [...current, file.kind];
    project.getState().setDelivery({ turnedOff: next });
    return null;
  } catch (reason) {
    return errorText(reason);
  }
}
