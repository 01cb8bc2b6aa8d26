// The preview frames the editor listens to: a message counts only when it comes from a registered frame's
// window, and one that changes the editor only with that frame's current token.

/** A preview frame the editor listens to: only its window's messages count, and only with its token. */
export interface PreviewFrameHandle {
  /** The token the frame's agent must put on reports that change the editor. */
  readonly token: string;
  /** Whether the message came from this frame's window. */
  owns(source: MessageEventSource | null): boolean;
  /** A new token, so whatever an earlier document learnt no longer counts. */
  rotate(): void;
  unregister(): void;
}

const frames = new Set<{ window: () => Window | null; token: string }>();

function freshToken(): string {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function registerPreviewFrame(window: () => Window | null): PreviewFrameHandle {
  const entry = { window, token: freshToken() };
  frames.add(entry);
  return {
    get token() {
      return entry.token;
    },
    owns: (source) => source !== null && entry.window() === source,
    rotate: () => {
      entry.token = freshToken();
    },
    unregister: () => {
      frames.delete(entry);
    },
  };
}

/** Whether a message comes from a registered frame and carries that frame's current token. */
export function isFromPreviewFrame(source: MessageEventSource | null, token: unknown): boolean {
  if (source === null || typeof token !== 'string') return false;
  for (const entry of frames) if (entry.window() === source && entry.token === token) return true;
  return false;
}
