// Preview documents served by the host: each distinct document text is registered once, its URL handed to the
// frames that show it, and the documents a frame has left evicted once that frame's replacement has loaded.
//
// Every frame keeps its own served id: a document handed to one frame stays served until that frame itself
// reports ready on its replacement, and an id another frame still shows or is still leaving is never evicted.

import { useLayoutEffect, useMemo, useRef, useState } from 'react';

import { hasApplicationShell } from '../../ipc/backend';
import { evictPreviewDocument, registerPreviewDocument } from '../../ipc/siteCommands';

/** One frame's share of the registry. */
export interface PreviewFrameSlot {
  servedId: string | null;
  replacedIds: Set<string>;
}

const registry = new Map<string, Promise<string>>();
const textById = new Map<string, string>();
const slots = new Set<PreviewFrameSlot>();

export function createPreviewFrameSlot(): PreviewFrameSlot {
  const slot: PreviewFrameSlot = { servedId: null, replacedIds: new Set() };
  slots.add(slot);
  return slot;
}

/** The frame has gone: what it showed or was leaving may be evicted once no other frame needs it. */
export function releasePreviewFrameSlot(slot: PreviewFrameSlot): void {
  if (slot.servedId !== null) slot.replacedIds.add(slot.servedId);
  slot.servedId = null;
  evictReplaced(slot);
  slots.delete(slot);
}

const defaultSlot = createPreviewFrameSlot();

export function previewProtocolBase(userAgent: string): string {
  return userAgent.includes('Windows') ? 'http://mxpreview.localhost' : 'mxpreview://localhost';
}

export function previewUrlFor(id: string, userAgent: string = globalThis.navigator?.userAgent ?? ''): string {
  return `${previewProtocolBase(userAgent)}/${id}.html`;
}

function previewDocumentId(text: string): Promise<string> {
  const known = registry.get(text);
  if (known !== undefined) return known;
  const pending = registerPreviewDocument(text);
  registry.set(text, pending);
  pending.then(
    (id) => {
      textById.set(id, text);
    },
    () => {
      if (registry.get(text) === pending) registry.delete(text);
    },
  );
  return pending;
}

function handOut(slot: PreviewFrameSlot, id: string): void {
  if (slot.servedId !== null && slot.servedId !== id) slot.replacedIds.add(slot.servedId);
  slot.replacedIds.delete(id);
  slot.servedId = id;
}

function stillNeeded(id: string, except: PreviewFrameSlot): boolean {
  for (const other of slots) {
    if (other === except) continue;
    if (other.servedId === id || other.replacedIds.has(id)) return true;
  }
  return false;
}

function evictReplaced(slot: PreviewFrameSlot): void {
  if (slot.replacedIds.size === 0) return;
  const ids = [...slot.replacedIds];
  slot.replacedIds.clear();
  for (const id of ids) {
    if (stillNeeded(id, slot)) continue;
    const text = textById.get(id);
    if (text !== undefined) {
      textById.delete(id);
      // The host never serves an evicted id again, so the same text must register anew.
      registry.delete(text);
    }
    void evictPreviewDocument(id).catch(() => undefined);
  }
}

/** The frame's new document reported ready: the documents it left are evicted. */
export function notifyPreviewDocumentReady(slot: PreviewFrameSlot = defaultSlot): void {
  evictReplaced(slot);
}

export function clearPreviewDocumentRegistry(): void {
  registry.clear();
  textById.clear();
  for (const slot of slots) {
    slot.servedId = null;
    slot.replacedIds.clear();
  }
}

export interface ServedDocument {
  /** The URL to load, once the host has answered. */
  url: string | null;
  /** The document text the URL serves (the previous text's URL stays until the newest one's arrives). */
  text: string | null;
  /** No URL will come (no shell, or the registration failed): put the document into `srcdoc`. */
  fallback: boolean;
}

/** The URL for the frame's document, and whether the frame must fall back to `srcdoc`. */
export function usePreviewDocument(documentText: string | null, slot: PreviewFrameSlot = defaultSlot): ServedDocument {
  const [served, setServed] = useState<ServedDocument>({ url: null, text: null, fallback: false });
  const shell = hasApplicationShell();
  const slotRef = useRef(slot);
  slotRef.current = slot;
  // Sent to the host as soon as the text is known, not after the window has painted what else changed with it;
  // a text already registered is not sent again, so a repeated render costs nothing.
  const pending = useMemo(
    () => (shell && documentText !== null ? previewDocumentId(documentText) : null),
    [documentText, shell],
  );
  // Waited for from the commit on, not from after the window's next paint: a large page's paint would hold
  // the frame's address back.
  useLayoutEffect(() => {
    // No text: the caller keeps the document it has (it took the change some other way).
    if (pending === null || documentText === null) return undefined;
    let alive = true;
    const take = (registration: Promise<string>) =>
      registration.then(
        (id) => {
          if (!alive) return;
          // The id was looked up before it arrived here: a frame that reported ready meanwhile may have had it
          // evicted (a page left, opened and left again at once), and the host serves an evicted id no more.
          if (registry.get(documentText) !== registration) {
            void take(previewDocumentId(documentText));
            return;
          }
          handOut(slotRef.current, id);
          setServed({ url: previewUrlFor(id), text: documentText, fallback: false });
        },
        () => {
          if (alive) setServed({ url: null, text: null, fallback: true });
        },
      );
    void take(pending);
    return () => {
      alive = false;
    };
  }, [documentText, pending]);
  return shell ? served : { url: null, text: null, fallback: true };
}

/**
 * The URL of the document for the frame, or null without the application shell, before the first id arrives
 * and after a failed registration (the caller then puts the document into `srcdoc`). Between a change of the
 * text and the arrival of its id the previous URL stays, so the frame keeps its document until the next.
 */
export function usePreviewDocumentUrl(documentText: string, slot: PreviewFrameSlot = defaultSlot): string | null {
  return usePreviewDocument(documentText, slot).url;
}
