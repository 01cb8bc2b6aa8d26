// Keys pressed while the focus is inside a preview frame: the frame's guard hands on the editor's own keys
// (undo, redo, a version, Escape, the selection's arrows and menu), and they are pressed again here, on the
// frame's element in the editor's document, so that the very handlers that answer a key pressed anywhere else
// in the window answer it, once: the frame's own document has cancelled it and nothing else sees it.

import { decodeReply, type FrameKey } from '../canvas/bridgeMessages';
import { listenToPreviewFrames } from '../canvas/previewFrames';

/** The element in this document whose window the message came from, or null. */
function frameElementOf(doc: Document, source: MessageEventSource | null): HTMLIFrameElement | null {
  if (source === null) return null;
  for (const frame of doc.querySelectorAll('iframe')) if (frame.contentWindow === source) return frame;
  return null;
}

/** The key as the editor's handlers read it, pressed on the frame's element. */
export function pressOn(target: Element, key: FrameKey): KeyboardEvent {
  const event = new KeyboardEvent('keydown', {
    key: key.key,
    shiftKey: key.shift,
    ctrlKey: key.ctrl,
    metaKey: key.meta,
    repeat: key.repeat,
    bubbles: true,
    cancelable: true,
    composed: true,
  });
  target.dispatchEvent(event);
  return event;
}

/** Listens for keys handed on over the channels of the canvas's preview frames; answers how to stop. */
export function installFrameKeys(target: Window = window): () => void {
  return listenToPreviewFrames((data, source) => {
    if (typeof data !== 'string' || !data.includes('"kind":"key"')) return;
    const reply = decodeReply(data);
    if (reply === null || reply.kind !== 'key') return;
    const frame = frameElementOf(target.document, source);
    if (frame === null) return;
    pressOn(frame, reply);
  });
}
