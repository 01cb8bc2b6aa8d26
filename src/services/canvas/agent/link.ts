// How the agent reaches the editor: through the link the guard (guard.ts) left on the window,
// which holds nothing of the guard's channel and sends only reports that change nothing in the editor.

/** An editor's request as the guard hands it on: parsed text; any field may hold anything. */
export type AgentRequest = Readonly<Record<string, unknown>>;

/** What the guard hands the agent: harmless in any hands. */
export interface AgentLink {
  listen(fn: (req: AgentRequest) => void): void;
  send(text: string): void;
  /** Reports the images' natural sizes (the guard measures them itself). */
  sizes(): void;
  /** Asks the editor for the sheet of the edit with this request id. */
  askSheet(requestId: unknown): void;
  /** Reports that the document is ready, over the guard's channel (and to the window, for the shell). */
  ready(): void;
}

/** Posts one report to the editor. */
export type Send = (fields: Record<string, unknown>) => void;

/** The editor's channel (bridge.ts's BRIDGE_CHANNEL): the agent is built apart and imports nothing of the editor. */
export const CHANNEL = 'quindel-canvas';

/** The guard's first message, carrying its channel's port (previewFrames.ts's PORT_HAND_OVER). */
export const PORT_HAND_OVER = '{"channel":"quindel-canvas","kind":"port"}';

/** The guard's link and a sender over it; null in a document the guard did not start in. */
export function openLink(): { link: AgentLink; send: Send } | null {
  const link = (window as Window & { __mxAgentLink?: AgentLink }).__mxAgentLink;
  if (!link) return null;
  const stringify = JSON.stringify;
  const send: Send = (fields) => {
    const out = Object.create(null) as Record<string, unknown>;
    out.channel = CHANNEL;
    for (const k in fields) if (Object.prototype.hasOwnProperty.call(fields, k)) out[k] = fields[k];
    try {
      link.send(stringify(out));
    } catch {
      // the editor is gone
    }
  };
  return { link, send };
}
