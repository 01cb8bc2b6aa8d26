// The preview agent started in the test's own document: in a top document the parent is the window itself, so
// what the agent posts to the editor is caught on the window's postMessage.

import { AGENT_SOURCE } from './bridge';

export interface AgentHarness<T> {
  /** What the agent has posted, parsed, oldest first. */
  sent: T[];
  /** Puts the window's postMessage back and empties the document. */
  stop(): void;
}

export function startAgent<T>(head: string, body: string): AgentHarness<T> {
  const sent: T[] = [];
  const post = window.postMessage;
  document.head.innerHTML = head;
  document.body.innerHTML = body;
  window.postMessage = ((message: string) => sent.push(JSON.parse(message) as T)) as typeof window.postMessage;
  new Function(AGENT_SOURCE)();
  return {
    sent,
    stop() {
      window.postMessage = post;
      document.head.innerHTML = '';
      document.body.innerHTML = '';
    },
  };
}
