// The preview agent: a script spliced into every preview document at the end of its body, so that every element
// the compiler wrote exists when it runs. It measures and reports; it decides nothing. It reaches the editor
// through the link of the guard that ran first in the document (guard.ts): the guard alone holds
// the frame's channel to the editor and sends the reports that change the editor, so nothing the page did before
// the agent ran (setters on the prototypes, a replaced JSON or postMessage) can reach that channel through the
// agent.
//
// It runs in the page's frame, apart from the editor: scripts/buildAgent.mjs bundles it into one classic script
// (AGENT_TEXT in agentText.generated.ts), so it imports nothing but its own folder.

import { startAnswering } from './answering';
import { markEmptyContainers } from './dom';
import { openLink } from './link';
import { restoreDeferredControls } from './media';

/** The agent in its run order: empty containers, answering, deferred controls, natural sizes, then "ready". */
export function runAgent(): void {
  try {
    const self = document.currentScript;
    if (self && self.parentNode) self.parentNode.removeChild(self);
  } catch {
    // left in the page
  }
  const opened = openLink();
  if (opened === null) return;
  try {
    markEmptyContainers();
  } catch {
    // the containers stay unmarked
  }
  startAnswering(opened.link, opened.send);
  try {
    restoreDeferredControls();
  } catch {
    // the videos keep what they arrived with
  }
  opened.link.sizes();
  opened.link.ready();
}
