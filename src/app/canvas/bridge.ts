// The canvas bridge: the message contract between the editor and the preview agent inside each sandboxed
// preview frame, the splicing of the agent and the canvas-only styling into a compiled document, the pure
// geometry that turns reported boxes into overlay positions, hits and insertion zones, and the editor's record
// of the previews' local storage.
//
// A listener hears every message posted to the window, and the previewed page runs code the user did not
// write (snippets, pasted and imported code): every decoder here is strict, messages count only when they come
// from a registered preview frame, and those that change the editor must also carry that frame's token.

import { boxAt } from '../../bindings/geometry';
import { EDGE_BAND_FRACTION, type PointerZone } from '../../ir/move';
import { GUARD_SOURCE, PREVIEW_STORAGE_QUOTA_BYTES, storageEntryBytes } from './agentGuard';
import { AGENT_SOURCE } from './agentSource';
import { EMPTY_CONTAINER_CHROME } from './agentSource';
import { withDeferredVideos } from './mediaControls';

export { AGENT_SOURCE, EMPTY_CONTAINER_CHROME } from './agentSource';
export { GUARD_SOURCE, PREVIEW_STORAGE_QUOTA_BYTES } from './agentGuard';
export { EDGE_BAND_FRACTION, type PointerZone } from '../../ir/move';

export const BRIDGE_CHANNEL = 'quindel-canvas';
export const LIBRARY_DRAG_MIME = 'application/x-quindel-library-snippet';

export interface FrameRect {
  id: string;
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface OverflowReading {
  scrollWidth: number;
  clientWidth: number;
  scrollHeight: number;
  clientHeight: number;
}

export interface NaturalSize {
  id: string;
  naturalWidth: number;
  naturalHeight: number;
}

interface RequestBase {
  channel: typeof BRIDGE_CHANNEL;
  requestId: number;
  /** The frame's current token, which the agent puts on the reports that change the editor. */
  token?: string;
}

export type HostRequest = RequestBase &
  (
    | { kind: 'geometry'; ids: string[] }
    | { kind: 'hit-test'; x: number; y: number }
    | { kind: 'overflow' }
    | { kind: 'restore-scroll'; top: number; left: number }
    | { kind: 'scroll-to'; id: string }
    | { kind: 'pointer-watch'; enabled: boolean }
    | { kind: 'ping' }
    | { kind: 'restyle'; css: string }
    // Appended rules alone: the frame asks for the sheet they mean when it folds them (see 'sheet').
    | { kind: 'restyle'; css?: string; append: string; later: string; ids: string[] }
    // The whole sheet of the restyle with this request id, answering the frame's 'sheet-wanted' for it.
    | { kind: 'sheet'; css: string }
    | ({ kind: 'insert' } & InsertRequest)
    | { kind: 'live-box'; id: string; box: LiveBoxDeclarations | null }
    | ({ kind: 'patch' } & PatchRequest)
  );

/**
 * Elements of the shown page replaced by their new markup, in place, with the new sheet when rules changed too
 * (as a restyle carries it). `readers` are the selectors the page's scripts look elements up by: an element
 * that is, holds or sits in one of their matches could have been read by them, and the frame refuses the
 * change; `touched` are those whose matches the scripts read only themselves: an element that is or holds one
 * is refused. New markup that is or holds a match of either is refused too (a new document would run the
 * scripts on it). The frame takes all of it or none of it.
 */
export interface PatchRequest {
  /** `keep`: elements inside the new markup whose shown node stays, moved there; `moved`: those whose place changed. */
  replaced: { id: string; html: string; keep?: string[]; moved?: string[] }[];
  readers: string[];
  touched?: string[];
  css?: string;
  append?: string;
  later?: string;
  ids?: string[];
}

/** Where inserted markup goes: before or after the anchor (a child of the parent), or first or last in the parent. */
export type InsertPlace = 'before' | 'after' | 'first' | 'last';

/**
 * Markup for the shown page to put in at one place (see insertion.ts), with the new sheet and the rules to
 * append for it when the sheet changed (as a restyle carries them).
 */
export interface InsertRequest {
  parent: string;
  place: InsertPlace;
  anchor: string;
  html: string;
  css?: string;
  append?: string;
  later?: string;
  ids?: string[];
}

/**
 * Where a drag has the element for now, as the declarations the drop will write: the shown page takes them
 * over its own until its sheet is next replaced, so the preview follows the pointer without a recompile.
 */
export interface LiveBoxDeclarations {
  left: string;
  top: string;
  width: string;
  height: string;
}

/** A request as a caller writes it: the channel is added by `encodeRequest`. */
export type HostRequestBody = HostRequest extends infer R
  ? R extends HostRequest
    ? Omit<R, 'channel'>
    : never
  : never;

interface ReplyBase {
  channel: typeof BRIDGE_CHANNEL;
  /** The token the report carried, when it carried one. */
  token?: string;
}

export type FrameReply = ReplyBase &
  (
    | { kind: 'geometry'; requestId: number; rects: FrameRect[] }
    | { kind: 'hit-test'; requestId: number; id: string | null; path: string[] }
    | { kind: 'select'; id: string | null; path: string[]; shift: boolean }
    | { kind: 'drag-over'; x: number; y: number; id: string | null; path: string[]; rect: FrameRect | null }
    | { kind: 'drag-leave' }
    | {
        kind: 'drop';
        x: number;
        y: number;
        id: string | null;
        path: string[];
        rect: FrameRect | null;
        payload: string | null;
      }
    | ({ kind: 'overflow'; requestId: number } & OverflowReading)
    | { kind: 'natural-size'; sizes: NaturalSize[] }
    | { kind: 'scroll-position'; requestId: number; top: number; left: number }
    | { kind: 'scrolled'; requestId: number; id: string | null }
    | { kind: 'pointer'; x: number; y: number; ctrlKey: boolean }
    | { kind: 'ready' }
    | { kind: 'restyled'; requestId: number; ok: boolean }
    /** The frame wants the whole sheet of the restyle it took last (that restyle's request id). */
    | { kind: 'sheet-wanted'; requestId: number }
    | { kind: 'inserted'; requestId: number; ok: boolean }
    /** Whether the frame took a patch; when not, why (it changed nothing). */
    | { kind: 'patched'; requestId: number; ok: boolean; reason: string | null }
    /** A key the editor answers, pressed while the focus was in the frame. */
    | ({ kind: 'key' } & FrameKey)
  );

/** A key press the frame hands on: one of the editor's own shortcuts, Escape or an arrow. */
export interface FrameKey {
  key: string;
  shift: boolean;
  ctrl: boolean;
  meta: boolean;
  repeat: boolean;
}

const HANDED_KEYS = new Set(['Escape', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']);

/** Whether the editor answers this key when a frame hands it on: the same keys the guard hands, nothing else. */
export function isHandedKey(key: FrameKey): boolean {
  if (key.ctrl || key.meta) {
    const k = key.key.length === 1 ? key.key.toLowerCase() : '';
    return k === 'z' || k === 'y' || (k === 's' && !key.shift);
  }
  return HANDED_KEYS.has(key.key);
}

export type FrameReplyOf<K extends FrameReply['kind']> = Extract<FrameReply, { kind: K }>;

// ---- Decoding --------------------------------------------------------------------------------------------

type Raw = Record<string, unknown>;

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const stringOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const stringsOf = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];

/** The message as a plain object on our channel, or null. */
function channelObject(raw: unknown): Raw | null {
  let value = raw;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const record = value as Raw;
  return record.channel === BRIDGE_CHANNEL ? record : null;
}

function rectOf(v: unknown): FrameRect | null {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return null;
  const r = v as Raw;
  if (typeof r.id !== 'string' || !isNumber(r.top) || !isNumber(r.left) || !isNumber(r.width) || !isNumber(r.height))
    return null;
  return { id: r.id, top: r.top, left: r.left, width: r.width, height: r.height };
}

function withToken<T extends object>(reply: T, raw: Raw): T & { channel: typeof BRIDGE_CHANNEL; token?: string } {
  const out = { channel: BRIDGE_CHANNEL, ...reply } as T & { channel: typeof BRIDGE_CHANNEL; token?: string };
  if (typeof raw.token === 'string') out.token = raw.token;
  return out;
}

/** A frame's reply or report, or null for anything malformed, foreign or not listed. */
export function decodeReply(raw: unknown): FrameReply | null {
  const m = channelObject(raw);
  if (m === null) return null;
  const done = (reply: object): FrameReply => withToken(reply, m) as FrameReply;
  switch (m.kind) {
    case 'natural-size': {
      const sizes = Array.isArray(m.sizes)
        ? m.sizes
            .filter(
              (s): s is NaturalSize =>
                s !== null &&
                typeof s === 'object' &&
                typeof (s as Raw).id === 'string' &&
                isNumber((s as Raw).naturalWidth) &&
                isNumber((s as Raw).naturalHeight) &&
                ((s as Raw).naturalWidth as number) > 0 &&
                ((s as Raw).naturalHeight as number) > 0,
            )
            .map((s) => ({ id: s.id, naturalWidth: s.naturalWidth, naturalHeight: s.naturalHeight }))
        : [];
      return done({ kind: 'natural-size', sizes });
    }
    case 'scroll-position':
      return done({
        kind: 'scroll-position',
        requestId: isNumber(m.requestId) ? m.requestId : 0,
        top: isNumber(m.top) ? m.top : 0,
        left: isNumber(m.left) ? m.left : 0,
      });
    case 'scrolled':
      return isNumber(m.requestId) ? done({ kind: 'scrolled', requestId: m.requestId, id: stringOrNull(m.id) }) : null;
    case 'pointer':
      return isNumber(m.x) && isNumber(m.y)
        ? done({ kind: 'pointer', x: m.x, y: m.y, ctrlKey: m.ctrlKey === true })
        : null;
    case 'ready':
      return done({ kind: 'ready' });
    case 'restyled':
    case 'inserted':
      return isNumber(m.requestId) ? done({ kind: m.kind, requestId: m.requestId, ok: m.ok === true }) : null;
    case 'sheet-wanted':
      return isNumber(m.requestId) ? done({ kind: 'sheet-wanted', requestId: m.requestId }) : null;
    case 'patched':
      return isNumber(m.requestId)
        ? done({ kind: 'patched', requestId: m.requestId, ok: m.ok === true, reason: stringOrNull(m.reason) })
        : null;
    case 'geometry':
      if (!isNumber(m.requestId)) return null;
      return done({
        kind: 'geometry',
        requestId: m.requestId,
        rects: Array.isArray(m.rects) ? m.rects.map(rectOf).filter((r): r is FrameRect => r !== null) : [],
      });
    case 'hit-test':
      if (!isNumber(m.requestId)) return null;
      return done({ kind: 'hit-test', requestId: m.requestId, id: stringOrNull(m.id), path: stringsOf(m.path) });
    case 'overflow':
      if (![m.requestId, m.scrollWidth, m.clientWidth, m.scrollHeight, m.clientHeight].every(isNumber)) return null;
      return done({
        kind: 'overflow',
        requestId: m.requestId,
        scrollWidth: m.scrollWidth,
        clientWidth: m.clientWidth,
        scrollHeight: m.scrollHeight,
        clientHeight: m.clientHeight,
      });
    case 'select':
      return done({ kind: 'select', id: stringOrNull(m.id), path: stringsOf(m.path), shift: m.shift === true });
    case 'drag-leave':
      return done({ kind: 'drag-leave' });
    case 'key': {
      if (typeof m.key !== 'string') return null;
      const key = {
        key: m.key,
        shift: m.shift === true,
        ctrl: m.ctrl === true,
        meta: m.meta === true,
        repeat: m.repeat === true,
      };
      return isHandedKey(key) ? done({ kind: 'key', ...key }) : null;
    }
    case 'drag-over':
    case 'drop': {
      if (!isNumber(m.x) || !isNumber(m.y)) return null;
      const base = { x: m.x, y: m.y, id: stringOrNull(m.id), path: stringsOf(m.path), rect: rectOf(m.rect) };
      return m.kind === 'drag-over'
        ? done({ kind: 'drag-over', ...base })
        : done({ kind: 'drop', ...base, payload: stringOrNull(m.payload) });
    }
    default:
      return null;
  }
}

const INSERT_PLACES: readonly InsertPlace[] = ['before', 'after', 'first', 'last'];

/** A host request, or null; the agent's own reading of the editor's messages mirrors it. */
export function decodeRequest(raw: unknown): HostRequest | null {
  const m = channelObject(raw);
  if (m === null || !isNumber(m.requestId)) return null;
  const base = { channel: BRIDGE_CHANNEL, requestId: m.requestId } as RequestBase;
  if (typeof m.token === 'string') base.token = m.token;
  switch (m.kind) {
    case 'ping':
    case 'overflow':
      return { ...base, kind: m.kind };
    case 'geometry':
      return { ...base, kind: 'geometry', ids: stringsOf(m.ids) };
    case 'hit-test':
      return isNumber(m.x) && isNumber(m.y) ? { ...base, kind: 'hit-test', x: m.x, y: m.y } : null;
    case 'restore-scroll':
      return isNumber(m.top) && isNumber(m.left) ? { ...base, kind: 'restore-scroll', top: m.top, left: m.left } : null;
    case 'scroll-to':
      return typeof m.id === 'string' ? { ...base, kind: 'scroll-to', id: m.id } : null;
    case 'pointer-watch':
      return { ...base, kind: 'pointer-watch', enabled: m.enabled === true };
    case 'restyle': {
      if (typeof m.append !== 'string')
        return typeof m.css === 'string' ? { ...base, kind: 'restyle', css: m.css } : null;
      const appended = { append: m.append, later: typeof m.later === 'string' ? m.later : '', ids: stringsOf(m.ids) };
      return typeof m.css === 'string'
        ? { ...base, kind: 'restyle', css: m.css, ...appended }
        : { ...base, kind: 'restyle', ...appended };
    }
    case 'sheet':
      return typeof m.css === 'string' ? { ...base, kind: 'sheet', css: m.css } : null;
    case 'insert': {
      const { parent, anchor, html } = m;
      const place = INSERT_PLACES.find((p) => p === m.place);
      if (typeof parent !== 'string' || typeof anchor !== 'string' || typeof html !== 'string') return null;
      if (place === undefined) return null;
      const insert = { ...base, kind: 'insert' as const, parent, place, anchor, html };
      if (typeof m.css !== 'string') return insert;
      if (typeof m.append !== 'string') return { ...insert, css: m.css };
      const later = typeof m.later === 'string' ? m.later : '';
      return { ...insert, css: m.css, append: m.append, later, ids: stringsOf(m.ids) };
    }
    case 'patch': {
      if (!Array.isArray(m.replaced)) return null;
      const replaced: PatchRequest['replaced'] = [];
      for (const each of m.replaced) {
        if (each === null || typeof each !== 'object') return null;
        const { id, html, keep, moved } = each as Raw;
        if (typeof id !== 'string' || typeof html !== 'string') return null;
        if (keep === undefined && moved === undefined) {
          replaced.push({ id, html });
          continue;
        }
        if (!Array.isArray(keep) || !keep.every((one) => typeof one === 'string')) return null;
        if (!Array.isArray(moved) || !moved.every((one) => typeof one === 'string')) return null;
        replaced.push({ id, html, keep: keep as string[], moved: moved as string[] });
      }
      const patch = {
        ...base,
        kind: 'patch' as const,
        replaced,
        readers: stringsOf(m.readers),
        touched: stringsOf(m.touched),
      };
      if (typeof m.css !== 'string') return patch;
      if (typeof m.append !== 'string') return { ...patch, css: m.css };
      const later = typeof m.later === 'string' ? m.later : '';
      return { ...patch, css: m.css, append: m.append, later, ids: stringsOf(m.ids) };
    }
    case 'live-box': {
      if (typeof m.id !== 'string') return null;
      if (m.box === null) return { ...base, kind: 'live-box', id: m.id, box: null };
      const box = (typeof m.box === 'object' ? m.box : {}) as Record<string, unknown>;
      const { left, top, width, height } = box;
      if (typeof left !== 'string' || typeof top !== 'string' || typeof width !== 'string') return null;
      if (typeof height !== 'string') return null;
      return { ...base, kind: 'live-box', id: m.id, box: { left, top, width, height } };
    }
    default:
      return null;
  }
}

export function encodeRequest(request: HostRequestBody | HostRequest): string {
  return JSON.stringify({ ...request, channel: BRIDGE_CHANNEL });
}

// ---- Geometry --------------------------------------------------------------------------------------------

export interface ScreenBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** A client point in the frame's own coordinates, or null when it lies outside the frame's box on screen. */
export function pointInFrame(
  clientX: number,
  clientY: number,
  box: ScreenBox,
  zoom: number,
): { x: number; y: number } | null {
  const scale = isNumber(zoom) && zoom > 0 ? zoom : 1;
  if (box.width > 0 || box.height > 0) {
    if (clientX < box.left || clientY < box.top || clientX > box.left + box.width || clientY > box.top + box.height) {
      return null;
    }
  }
  return { x: (clientX - box.left) / scale, y: (clientY - box.top) / scale };
}

/** The innermost rectangle holding the point: least area; of equal areas, a later one lying within wins. */
export function hitTestRects(point: { x: number; y: number }, rects: readonly FrameRect[]): FrameRect | null {
  return boxAt(rects, point);
}

/** The insertion zone of a point over a box: its top and bottom quarter are edges. */
export function pointerZoneFor(rect: FrameRect | null, _x: number, y: number): PointerZone {
  if (rect === null) return 'none';
  const band = rect.height * EDGE_BAND_FRACTION;
  if (y <= rect.top + band) return 'edge-before';
  if (y >= rect.top + rect.height - band) return 'edge-after';
  return 'body';
}

/** The overflow of a reading, or null when nothing overflows. Only content wider than the viewport overflows:
 * a page taller than the device scrolls, as every page does on a phone. Both sizes are kept in the answer. */
export function overflowOf(reading: OverflowReading): { horizontalPx: number; verticalPx: number } | null {
  const horizontal = reading.scrollWidth - reading.clientWidth;
  const vertical = reading.scrollHeight - reading.clientHeight;
  if (horizontal <= 0) return null;
  return { horizontalPx: Math.max(0, horizontal), verticalPx: Math.max(0, vertical) };
}

/** Boxes in overlay pixels: the zoom scales the document's coordinates, never the on-screen origin. */
export function positionRects(
  rects: readonly FrameRect[],
  origin: { left: number; top: number },
  scale = 1,
): FrameRect[] {
  return rects.map((r) => ({
    id: r.id,
    top: origin.top + r.top * scale,
    left: origin.left + r.left * scale,
    width: r.width * scale,
    height: r.height * scale,
  }));
}

// ---- Splicing --------------------------------------------------------------------------------------------

/** The canvas-only styling, just before the first "</head>" (or at the end). */
/**
 * The text of the head's first plain style element in the new document, when that text is all that differs
 * between the two documents (a style edit): the frame can then take it in place instead of loading the whole
 * page again. Null for any other difference.
 */
export function restyledSheet(before: string, after: string): string | null {
  return restyledSheets(before, after)?.after ?? null;
}

/** The head's sheet in both documents, when it is all that differs between them (see restyledSheet). */
export function restyledSheets(before: string, after: string): { before: string; after: string } | null {
  const open = '<style>';
  const close = '</style>';
  const start = before.indexOf(open);
  // The head's own sheet only, the one the agent takes.
  if (start < 0 || after.indexOf(open) !== start || start > before.indexOf('</head>')) return null;
  const from = start + open.length;
  const end = before.indexOf(close, from);
  const newEnd = after.indexOf(close, from);
  if (end < 0 || newEnd < 0) return null;
  const tail = before.length - end;
  if (after.length - newEnd !== tail) return null;
  if (before.slice(0, from) !== after.slice(0, from) || before.slice(end) !== after.slice(newEnd)) return null;
  const sheet = after.slice(from, newEnd);
  const was = before.slice(from, end);
  return sheet === was ? null : { before: was, after: sheet };
}

export function withPreviewChrome(documentText: string): string {
  const at = documentText.indexOf('</head>');
  if (at < 0) return documentText + EMPTY_CONTAINER_CHROME;
  return documentText.slice(0, at) + EMPTY_CONTAINER_CHROME + documentText.slice(at);
}

/**
 * Where the agent goes: in front of the page's own trailing script, else at the last "</body>"; -1 at the end.
 * Scripts are found in the order the parser meets them (a script's text runs to the first "</script>"), so a
 * "<script" written inside a script's own text, as code that builds script elements does, is never taken for
 * a tag.
 */
export function agentInsertionPoint(documentText: string): number {
  const bodyEnd = documentText.lastIndexOf('</body>');
  if (bodyEnd < 0) return -1;
  let last: { start: number; end: number } | null = null;
  let from = 0;
  for (;;) {
    const start = documentText.indexOf('<script', from);
    if (start < 0 || start >= bodyEnd) break;
    const close = documentText.indexOf('</script>', start);
    if (close < 0) return bodyEnd;
    last = { start, end: close + '</script>'.length };
    from = last.end;
  }
  if (last === null || last.end > bodyEnd) return bodyEnd;
  if (documentText.slice(last.end, bodyEnd).trim() !== '') return bodyEnd;
  return last.start;
}

/**
 * Where the guard goes: just inside the first "<head>" tag when nothing but a doctype, comments and the "<html>"
 * tag stand before it, else just after a leading doctype, else at the very start. Either way before anything
 * of the page's own can run.
 */
export function guardInsertionPoint(documentText: string): number {
  const lead = /^(?:\s|<!--[\s\S]*?-->)*(?:<!doctype[^>]*>)?/i.exec(documentText);
  const afterDoctype = lead === null ? 0 : lead[0].length;
  const head = /^(?:\s|<!--[\s\S]*?-->)*(?:<html(?:\s[^>]*)?>)?(?:\s|<!--[\s\S]*?-->)*<head(?:\s[^>]*)?>/i.exec(
    documentText.slice(afterDoctype),
  );
  return head === null ? afterDoctype : afterDoctype + head[0].length;
}

/** The document with the guard and the agent spliced in, and its videos' controls left for the agent. */
export function withAgent(source: string): string {
  const documentText = withDeferredVideos(source);
  const seed = JSON.stringify(previewStorageSnapshot()).replace(/</g, '\\u003c');
  const guard = `<script>${GUARD_SOURCE}(${seed});</script>`;
  const script = `<script>${AGENT_SOURCE}</script>`;
  const at = agentInsertionPoint(documentText);
  const withScript =
    at < 0 ? `${documentText}\n${script}` : `${documentText.slice(0, at)}${script}\n${documentText.slice(at)}`;
  const g = guardInsertionPoint(withScript);
  return `${withScript.slice(0, g)}${guard}${withScript.slice(g)}`;
}

// ---- Registered preview frames --------------------------------------------------------------------------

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

// ---- Preview storage -------------------------------------------------------------------------------------

const previewStorage = new Map<string, string>();
/** What the map holds against the quota; no write takes it past, so no document is seeded with more. */
let previewStorageBytes = 0;

export function previewStorageSnapshot(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of previewStorage) out[key] = value;
  return out;
}

/**
 * The record's changes, newest last, each with the window of the frame that made it (null for any other hand,
 * and for a write the record refused, which the writing frame's own copy may hold): a frame whose document was
 * seeded at some generation holds what a new document would be seeded with while every change since is its own.
 */
let storageGeneration = 0;
const storageChanges: { generation: number; source: unknown }[] = [];
const STORAGE_CHANGES_KEPT = 256;

function noteStorageChange(source: unknown): void {
  storageGeneration += 1;
  storageChanges.push({ generation: storageGeneration, source });
  if (storageChanges.length > STORAGE_CHANGES_KEPT)
    storageChanges.splice(0, storageChanges.length - STORAGE_CHANGES_KEPT);
}

/** The generation of the storage record: what a document seeded now is seeded with. */
export function previewStorageGeneration(): number {
  return storageGeneration;
}

/** Whether the record changed since `generation` by any hand but the frame window `own`. */
export function previewStorageChangedSince(generation: number, own: unknown): boolean {
  if (generation === storageGeneration) return false;
  const oldest = storageChanges[0];
  if (oldest === undefined || oldest.generation > generation + 1) return true;
  return storageChanges.some(
    (change) => change.generation > generation && (change.source === null || change.source !== own),
  );
}

/** Applies a storage report from the frame window `source`; answers whether it was one and was applied. */
export function applyPreviewStorageMessage(raw: unknown, source: unknown = null): boolean {
  const m = channelObject(raw);
  if (m === null || m.kind !== 'storage') return false;
  if (m.op === 'clear') {
    if (previewStorage.size > 0) noteStorageChange(source);
    previewStorage.clear();
    previewStorageBytes = 0;
    return true;
  }
  if (typeof m.key !== 'string') return false;
  const old = previewStorage.get(m.key);
  const oldBytes = old === undefined ? 0 : storageEntryBytes(m.key, old);
  if (m.op === 'remove') {
    if (old !== undefined) noteStorageChange(source);
    previewStorage.delete(m.key);
    previewStorageBytes -= oldBytes;
    return true;
  }
  if (m.op === 'set' && typeof m.value === 'string') {
    const next = previewStorageBytes - oldBytes + storageEntryBytes(m.key, m.value);
    if (next > PREVIEW_STORAGE_QUOTA_BYTES) {
      noteStorageChange(null);
      return false;
    }
    if (old !== m.value) noteStorageChange(source);
    previewStorage.set(m.key, m.value);
    previewStorageBytes = next;
    return true;
  }
  return false;
}

/** One listener for the whole run: storage reports of the registered preview frames, each with its token. */
export function installPreviewStorageHost(target: Window = window): () => void {
  const listener = (event: MessageEvent) => {
    const m = channelObject(event.data);
    if (m === null || m.kind !== 'storage') return;
    if (!isFromPreviewFrame(event.source, m.token)) return;
    applyPreviewStorageMessage(m, event.source);
  };
  target.addEventListener('message', listener);
  return () => target.removeEventListener('message', listener);
}

/** Empties the storage record. */
export function clearPreviewStorage(): void {
  if (previewStorage.size > 0) noteStorageChange(null);
  previewStorage.clear();
  previewStorageBytes = 0;
}
