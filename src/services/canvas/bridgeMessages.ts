// The message contract between the editor and the preview agent inside each sandboxed preview frame: what
// each side may send, and the strict decoders of both directions.
//
// A listener hears every message posted to the window, and the previewed page runs code the user did not
// write (snippets, pasted and imported code): every decoder here is strict, messages count only when they come
// from a registered preview frame (previewFrames.ts), and those that change the editor only when they arrive on
// the channel that frame's guard handed over.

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

const HANDED_KEYS = new Set(['Escape', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'ContextMenu']);

/** The menu key, or Shift+F10: opens the selected element's menu. */
export function isMenuKey(key: Pick<FrameKey, 'key' | 'shift' | 'ctrl' | 'meta'>): boolean {
  if (key.ctrl || key.meta) return false;
  return key.key === 'ContextMenu' || (key.key === 'F10' && key.shift);
}

/** Whether the editor answers this key when a frame hands it on: the same keys the guard hands, nothing else. */
export function isHandedKey(key: FrameKey): boolean {
  if (key.ctrl || key.meta) {
    const k = key.key.length === 1 ? key.key.toLowerCase() : '';
    return k === 'z' || k === 'y' || (k === 's' && !key.shift);
  }
  return HANDED_KEYS.has(key.key) || isMenuKey(key);
}

export type FrameReplyOf<K extends FrameReply['kind']> = Extract<FrameReply, { kind: K }>;

// ---- Decoding --------------------------------------------------------------------------------------------

type Raw = Record<string, unknown>;

export const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const stringOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const stringsOf = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];

/** The message as a plain object on our channel, or null. */
export function channelObject(raw: unknown): Raw | null {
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

/** A frame's reply or report, or null for anything malformed, foreign or not listed. */
export function decodeReply(raw: unknown): FrameReply | null {
  const m = channelObject(raw);
  if (m === null) return null;
  const done = (reply: object): FrameReply => ({ channel: BRIDGE_CHANNEL, ...reply }) as FrameReply;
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
  const base: RequestBase = { channel: BRIDGE_CHANNEL, requestId: m.requestId };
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
