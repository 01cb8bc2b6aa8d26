// The preview agent, spliced into every preview document at the end of its body: its source is the module in
// services/canvas/agent/, built into this text by scripts/buildAgent.mjs. It reaches the editor through the link
// of the guard that ran first in the document (agentGuard.ts), which alone holds the frame's token.

import { AGENT_TEXT } from './agent/agentText.generated';

/** The agent's script text: empty containers, answering, deferred controls, natural sizes, then "ready". */
export const AGENT_SOURCE = AGENT_TEXT;

export const EMPTY_CONTAINER_CHROME =
  '<style data-mx-chrome="empty-container">[data-mx-empty]{min-height:44px;outline:1px dashed rgba(104,118,140,.85);outline-offset:-1px;background:rgba(104,118,140,.05)}</style>';
