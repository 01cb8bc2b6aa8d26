// One device view's frame: the page compiled at the viewport's width, served by the preview scheme, laid out
// at the viewport's full size and drawn scaled into the strip's budget. A later document that differs from
// the shown one only in its stylesheet is handed to the shown page in place: nothing is registered with the
// host, loaded or laid out from scratch. Where the change is a few elements' own rules it goes as rules
// appended after the page's sheet, as on the canvas, so only those elements are restyled rather than the
// whole page in each of the frames. A document the compile told the changed elements of (a text, an attribute,
// an element put in, moved or removed) takes their new markup in place under the canvas's conditions (see
// changePlan.ts), and so does the canvas's own list of such an edit in the canvas's turn, ahead of the frame's
// compile, which then only confirms it (see canvasRestyles.ts). Any other document is registered and loaded, the
// reason logged where it follows an edit.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { isMobileWidth } from '../../ir/mobile';
import type { ElementTree } from '../../ir/types';
import type { ViewportBox } from '../../viewports/viewports';
import { encodeRequest, type HostRequestBody } from '../../services/canvas/bridgeMessages';
import { restyledSheets } from '../../services/canvas/documentSplice';
import type { DevicePicture } from '../../services/canvas/deviceStripModel';
import {
  createPreviewFrameSlot,
  notifyPreviewDocumentReady,
  releasePreviewFrameSlot,
  usePreviewDocument,
} from './previewDocument';
import { carriedEdit, patchRefusal, type CanvasPatch, type CanvasRestyle } from '../../services/canvas/canvasRestyles';
import { heldWidthScript, knownPatch, knownSheetChange, type WidthPatch } from './deviceDocument';
import { replacedReaders } from '../../services/canvas/changePlan';
import { logDeviceWait, logPreviewFallback } from '../../services/canvas/previewFallbacks';
import { sheetOverride } from '../../services/canvas/sheetOverride';
import { registerPreviewFrame, type PreviewFrameHandle } from '../../services/canvas/previewFrames';

export interface DeviceFrameHandle {
  /** The frame's window, to tell its replies from the others'. */
  window(): Window | null;
  /** A restyle reply from this frame. */
  restyled(requestId: number, ok: boolean): void;
  /** A reply to elements replaced in place, with the reason of a refusal. */
  patched(requestId: number, ok: boolean, reason: string | null): void;
  /** The frame asks for the whole sheet of the restyle it took last (that restyle's request id). */
  sheetWanted(requestId: number): void;
  /** A style edit the canvas sends now, for a frame that shows the page the edit started from: whether it took it. */
  canvasRestyled(restyle: CanvasRestyle): boolean;
  /** The same for an edit of elements the canvas takes in place as the compile's change list. */
  canvasPatched(patch: CanvasPatch): boolean;
  /** Posts a request over the channel the frame's guard handed over. */
  post(text: string): void;
  /** Where the frame's reports on that channel go. */
  onReport(listener: ((data: unknown) => void) | null): void;
}

interface DeviceFrameProps {
  viewportId: string;
  title: string;
  documentText: string;
  /** The tree the document was compiled from. */
  tree: ElementTree;
  /**
   * What the strip settled on, a new object at every settle: a frame that took the canvas's edit ahead follows
   * the settle even where its document comes out as before (the edit undone before the frame compiled it).
   */
  settled: object;
  box: ViewportBox;
  picture: DevicePicture;
  /** The frame finished loading, or took a new stylesheet: its overflow is asked again. */
  onShown: (viewportId: string, window: Window) => void;
  register: (viewportId: string, handle: DeviceFrameHandle | null) => void;
  nextRequestId: () => number;
}

interface Source {
  url: string | null;
  srcdoc: string | null;
  /** Bumped for every load, so loading the same address again starts the frame over. */
  generation: number;
}

type WithoutId<T> = T extends unknown ? Omit<T, 'requestId'> : never;
type Restyle = WithoutId<Extract<HostRequestBody, { kind: 'restyle' }>>;
type Patch = WithoutId<Extract<HostRequestBody, { kind: 'patch' }>>;

/** A restyle as sent, and the whole sheet it brings the frame to (sent alone when the frame asks for it). */
interface WorkedRestyle {
  message: Restyle | Patch;
  css: string;
}

/** The request of a width change list, worked out once for the frames that take it; a reason where none will do. */
const patchRequests = new WeakMap<WidthPatch, WorkedRestyle | string>();

function patchRequest(patch: WidthPatch): WorkedRestyle | string {
  const held = patchRequests.get(patch);
  if (held !== undefined) return held;
  const readers = replacedReaders(patch.replaced, patch.pageScript);
  let worked: WorkedRestyle | string;
  if ('reason' in readers) {
    worked = readers.reason;
  } else {
    const base: Patch = { kind: 'patch', replaced: patch.replaced, ...readers };
    const sheet = patch.sheets === null ? null : sheetRestyle(patch.sheets);
    // The whole sheet goes with the rules to append: the page takes a patch's sheet at once, never asking for it.
    const appended: { append?: string; later?: string; ids?: string[] } =
      sheet === null ? {} : (sheet.message as { append?: string; later?: string; ids?: string[] });
    const fields =
      patch.sheets === null
        ? {}
        : appended.append === undefined
          ? { css: patch.sheets.after }
          : { css: patch.sheets.after, append: appended.append, later: appended.later, ids: appended.ids };
    worked = { message: { ...base, ...fields }, css: patch.sheets?.after ?? '' };
  }
  patchRequests.set(patch, worked);
  return worked;
}

/** The canvas's change list as a view whose page runs `pageScript` takes it, one per script so views share it. */
const carriedPatches = new WeakMap<CanvasPatch, Map<string, WidthPatch>>();

function carriedWidthPatch(patch: CanvasPatch, pageScript: string): WidthPatch {
  let byScript = carriedPatches.get(patch);
  if (byScript === undefined) {
    byScript = new Map();
    carriedPatches.set(patch, byScript);
  }
  let held = byScript.get(pageScript);
  if (held === undefined) {
    held = { replaced: patch.replaced, pageScript, sheets: null };
    byScript.set(pageScript, held);
  }
  return held;
}

type Replaced = WidthPatch['replaced'];

const sameIds = (left: readonly string[] | undefined, right: readonly string[] | undefined) =>
  (left ?? []).length === (right ?? []).length && (left ?? []).every((id, at) => right?.[at] === id);

/** Whether two change lists make the same elements anew with the same markup, keeping the same nodes. */
function sameReplaced(left: Replaced, right: Replaced): boolean {
  if (left === right) return true;
  if (left.length !== right.length) return false;
  return left.every((each, at) => {
    const other = right[at];
    return (
      each.id === other.id &&
      each.html === other.html &&
      (each.keep === undefined) === (other.keep === undefined) &&
      sameIds(each.keep, other.keep) &&
      sameIds(each.moved, other.moved)
    );
  });
}

/**
 * Whether the list `own` brings a page that took `took` instead of the list before it to the same elements: both
 * only make elements anew from their markup (none kept or moved), and `own` makes anew every element `took` did.
 */
function overrides(own: Replaced, took: Replaced): boolean {
  const plain = (list: Replaced) => list.every((each) => each.keep === undefined && each.moved === undefined);
  if (!plain(own) || !plain(took)) return false;
  const ids = new Set(own.map((each) => each.id));
  return took.every((each) => ids.has(each.id));
}

/** The newest document of each view, for a test to load whole beside the frame. */
const newestTexts = new Map<string, string>();

/** The document a whole load of the view's newest compile would show, or null when the view has none. */
export function newestDeviceDocument(viewportId: string): string | null {
  return newestTexts.get(viewportId) ?? null;
}

/**
 * The last restyle worked out: frames that held the same text and take the same new one share it, and so do
 * frames whose texts differ elsewhere but carry the same two sheets (two widths that compile to one sheet).
 */
let lastRestyle: {
  held: string;
  next: string;
  sheets: { before: string; after: string } | null;
  restyle: WorkedRestyle | null;
} | null = null;

/**
 * The request that brings a frame holding `held` to `next` in place, or null when only loading it whole
 * will do: where the change is a few elements' own rules, those as rules to append; else the new sheet.
 */
function restyleBetween(held: string, next: string): WorkedRestyle | null {
  const last = lastRestyle;
  if (last !== null && last.held === held && last.next === next) return last.restyle;
  const sheets = knownSheetChange(held, next) ?? restyledSheets(held, next);
  const restyle = sheets === null ? null : sheetRestyle(sheets);
  lastRestyle = { held, next, sheets, restyle };
  return restyle;
}

/** The request that brings a page showing the sheet `before` to `after`, shared with the last one worked out. */
function sheetRestyle(sheets: { before: string; after: string }): WorkedRestyle {
  const last = lastRestyle;
  if (
    last?.sheets != null &&
    last.restyle !== null &&
    last.sheets.before === sheets.before &&
    last.sheets.after === sheets.after
  )
    return last.restyle;
  const css = sheets.after;
  const append = sheetOverride(sheets.before, css);
  const message: Restyle =
    append === null
      ? { kind: 'restyle', css }
      : { kind: 'restyle', append: append.own, later: append.later, ids: append.ids };
  return { message, css };
}

/** The head's sheet of a document text, as `restyledSheets` reads it. */
function headSheet(text: string): string | null {
  const open = text.indexOf('<style>');
  if (open < 0 || open > text.indexOf('</head>')) return null;
  const close = text.indexOf('</style>', open);
  return close < 0 ? null : text.slice(open + '<style>'.length, close);
}

/** The canvas's edit as a frame holding `held` takes it, worked out once for the frames holding one text. */
let lastCarried: { held: string; restyle: CanvasRestyle; carried: WorkedRestyle | null } | null = null;

function carriedRestyle(held: string, restyle: CanvasRestyle): WorkedRestyle | null {
  const last = lastCarried;
  if (last !== null && last.restyle === restyle && last.held === held) return last.carried;
  const sheet = headSheet(held);
  const edit = sheet === null ? null : carriedEdit(restyle, sheet);
  const carried: WorkedRestyle | null =
    edit === null
      ? null
      : {
          message: { kind: 'restyle', append: edit.override.own, later: edit.override.later, ids: edit.override.ids },
          css: edit.sheet,
        };
  lastCarried = { held, restyle, carried };
  return carried;
}

/** Each message as sent, but for its request id: a whole sheet is written out once, not per frame. */
const encodedMessages = new WeakMap<object, string>();
const ID_HEAD = '{"requestId":0,';

function withRequestId(message: Restyle | Patch | SheetAnswer, requestId: number): string {
  let body = encodedMessages.get(message);
  if (body === undefined) {
    body = encodeRequest({ requestId: 0, ...message });
    encodedMessages.set(message, body);
  }
  return body.startsWith(ID_HEAD)
    ? `{"requestId":${requestId},${body.slice(ID_HEAD.length)}`
    : encodeRequest({ ...message, requestId });
}

type SheetAnswer = WithoutId<Extract<HostRequestBody, { kind: 'sheet' }>>;
const sheetAnswers = new WeakMap<WorkedRestyle, SheetAnswer>();

/** The answer carrying a restyle's whole sheet, one object per restyle so frames sharing it share its text. */
function sheetAnswer(restyle: WorkedRestyle): SheetAnswer {
  let answer = sheetAnswers.get(restyle);
  if (answer === undefined) {
    answer = { kind: 'sheet', css: restyle.css };
    sheetAnswers.set(restyle, answer);
  }
  return answer;
}

/** The benchmark and the tests read when each frame has its newest document. */
function markShown(viewportId: string): void {
  globalThis.performance?.mark?.(`marlix:device-shown:${viewportId}`);
}

export function DeviceFrame({
  viewportId,
  title,
  documentText,
  tree,
  settled,
  box,
  picture,
  onShown,
  register,
  nextRequestId,
}: DeviceFrameProps) {
  const slot = useMemo(() => createPreviewFrameSlot(), []);
  useEffect(() => () => releasePreviewFrameSlot(slot), [slot]);
  // The text the frame must load whole; a restyled text never is.
  const [loadText, setLoadText] = useState(documentText);
  const [loadRequest, setLoadRequest] = useState(0);
  const served = usePreviewDocument(loadText, slot);
  const frame = useRef<HTMLIFrameElement | null>(null);
  const [source, setSource] = useState<Source>({ url: null, srcdoc: null, generation: 0 });
  /** The text the frame holds (loaded, or taken in place), and whether its load has finished. */
  const heldText = useRef<string | null>(null);
  const loaded = useRef(false);
  const pendingRestyle = useRef<number | null>(null);
  /** The last restyle the frame took as appended rules alone, whose sheet it asks for when it folds them. */
  const appended = useRef<{ requestId: number; restyle: WorkedRestyle } | null>(null);
  /** The sheet the frame shows since it took a canvas edit ahead of its own compile, over the held text's. */
  const ahead = useRef<string | null>(null);
  /**
   * The canvas's change list the frame took ahead of its own compile: the tree it brings the page to, the list,
   * and its request. The frame shows the held text with those elements made anew.
   */
  const aheadPatch = useRef<{ tree: ElementTree; replaced: Replaced; requestId: number } | null>(null);
  const latestText = useRef(documentText);
  latestText.current = documentText;
  const mobile = isMobileWidth(box.widthPx);
  const mobileRef = useRef(mobile);
  mobileRef.current = mobile;
  useEffect(() => {
    newestTexts.set(viewportId, documentText);
  }, [viewportId, documentText]);
  useEffect(
    () => () => {
      newestTexts.delete(viewportId);
    },
    [viewportId],
  );

  // The frame's channel to its document's guard: requests go over it alone, and the reports that change the
  // editor come from it alone.
  const channel = useRef<PreviewFrameHandle | null>(null);
  const reportTo = useRef<((data: unknown) => void) | null>(null);
  useEffect(() => {
    const made = registerPreviewFrame(() => frame.current?.contentWindow ?? null, {
      onReport: (data) => reportTo.current?.(data),
      // The frame shows a document the view did not load: the view's next document is loaded whole.
      onForeign: () => {
        loaded.current = false;
      },
    });
    channel.current = made;
    return () => {
      made.unregister();
      channel.current = null;
    };
  }, []);

  /** Sends a restyle the loaded frame takes in place. */
  const sendRestyle = useCallback(
    (restyle: WorkedRestyle) => {
      const requestId = nextRequestId();
      pendingRestyle.current = requestId;
      const appends = restyle.message.kind === 'restyle' && restyle.message.css === undefined;
      appended.current = appends ? { requestId, restyle } : null;
      channel.current?.post(withRequestId(restyle.message, requestId));
    },
    [nextRequestId],
  );

  const loadWhole = useCallback((text: string) => {
    heldText.current = null;
    appended.current = null;
    ahead.current = null;
    aheadPatch.current = null;
    setLoadText(text);
    setLoadRequest((n) => n + 1);
  }, []);

  useEffect(() => {
    const handle: DeviceFrameHandle = {
      window: () => frame.current?.contentWindow ?? null,
      restyled: (requestId, ok) => {
        if (pendingRestyle.current !== requestId) return;
        pendingRestyle.current = null;
        // The page dropped its sheet (its own script did): the document is loaded whole instead.
        if (!ok) {
          loadWhole(heldText.current ?? '');
          return;
        }
        markShown(viewportId);
        const win = frame.current?.contentWindow;
        if (win) onShown(viewportId, win);
      },
      patched: (requestId, ok, reason) => {
        if (pendingRestyle.current !== requestId) return;
        pendingRestyle.current = null;
        if (!ok && aheadPatch.current?.requestId === requestId) {
          // The page takes all of a list or none of it: it shows the held text still, and the frame's own compile
          // brings the edit (in place where it can, else whole with the reason logged).
          aheadPatch.current = null;
          logDeviceWait(viewportId, `the page refused the canvas's change list: ${reason ?? 'no reason given'}`);
          return;
        }
        if (!ok) {
          logPreviewFallback(viewportId, reason ?? 'the page refused the change list');
          loadWhole(heldText.current ?? '');
          return;
        }
        markShown(viewportId);
        const win = frame.current?.contentWindow;
        if (win) onShown(viewportId, win);
      },
      sheetWanted: (requestId) => {
        const last = appended.current;
        const win = frame.current?.contentWindow;
        if (last === null || last.requestId !== requestId || !win) return;
        channel.current?.post(withRequestId(sheetAnswer(last.restyle), requestId));
      },
      canvasRestyled: (restyle) => {
        const held = heldText.current;
        const win = frame.current?.contentWindow;
        // Only a loaded frame at rest on its newest text: anything else waits for the frame's own compile.
        if (held === null || held !== latestText.current || !loaded.current || !win) return false;
        if (pendingRestyle.current !== null || ahead.current !== null || aheadPatch.current !== null) return false;
        const carried = carriedRestyle(held, restyle);
        if (carried === null) return false;
        ahead.current = carried.css;
        sendRestyle(carried);
        return true;
      },
      canvasPatched: (patch) => {
        const held = heldText.current;
        const win = frame.current?.contentWindow;
        if (held === null || held !== latestText.current || !loaded.current || !win) return false;
        if (pendingRestyle.current !== null || ahead.current !== null || aheadPatch.current !== null) return false;
        const refusal = patchRefusal(patch, mobileRef.current);
        const script = refusal === null ? heldWidthScript(held) : null;
        const request =
          refusal ??
          (script === null
            ? "the view's document is no longer held, or the preview's storage changed since it was seeded"
            : patchRequest(carriedWidthPatch(patch, script)));
        if (typeof request === 'string') {
          logDeviceWait(viewportId, request);
          return false;
        }
        sendRestyle(request);
        aheadPatch.current = { tree: patch.toTree, replaced: patch.replaced, requestId: pendingRestyle.current ?? 0 };
        return true;
      },
      post: (text) => channel.current?.post(text),
      onReport: (listener) => {
        reportTo.current = listener;
      },
    };
    register(viewportId, handle);
    return () => {
      reportTo.current = null;
      register(viewportId, null);
    };
  }, [viewportId, register, onShown, loadWhole, sendRestyle]);

  // A new text: in place when only the sheet differs from what the loaded frame holds, else loaded whole. Sent
  // as the commit lands, not after the window's next paint, so the frame restyles in that paint.
  // A frame that took the canvas's edit ahead shows its own sheet with that edit: where the new text's sheet is
  // just that, nothing is sent; else the frame is brought from the sheet it shows to the new one.
  useLayoutEffect(() => {
    const took = aheadPatch.current;
    if (took !== null) {
      aheadPatch.current = null;
      const held = heldText.current;
      const win = frame.current?.contentWindow;
      if (held !== null && loaded.current && win) {
        const own = held === documentText ? null : knownPatch(held, documentText);
        // The own compile only confirms the list the page took: nothing to send but a sheet that changed with it.
        if (own !== null && tree === took.tree && sameReplaced(own.replaced, took.replaced)) {
          heldText.current = documentText;
          if (own.sheets !== null) sendRestyle(sheetRestyle(own.sheets));
          return;
        }
        // Another list (the edits went on, or this width writes the elements otherwise) that makes anew every
        // element the page took: it brings the page there all the same.
        const request = own !== null && overrides(own.replaced, took.replaced) ? patchRequest(own) : null;
        if (request !== null && typeof request !== 'string') {
          heldText.current = documentText;
          sendRestyle(request);
          return;
        }
      }
      logPreviewFallback(viewportId, "the view's own compile does not follow the canvas's change list it took");
      loadWhole(documentText);
      return;
    }
    const held = heldText.current;
    if (held === documentText) return;
    const win = frame.current?.contentWindow;
    const shows = ahead.current;
    ahead.current = null;
    // Why an edit of the shown page loads it whole (nothing is logged for the frame's first document).
    let why: string | null = !loaded.current || !win ? 'the frame is still loading an earlier document' : null;
    if (held !== null && loaded.current && win) {
      let restyle: WorkedRestyle | null;
      const patch = shows === null && pendingRestyle.current === null ? knownPatch(held, documentText) : null;
      if (patch !== null) {
        const request = patchRequest(patch);
        if (typeof request !== 'string') {
          heldText.current = documentText;
          sendRestyle(request);
          return;
        }
        why = request;
        restyle = null;
      } else if (shows === null) {
        restyle = restyleBetween(held, documentText);
      } else {
        const sheets = knownSheetChange(held, documentText) ?? restyledSheets(held, documentText);
        if (sheets !== null && sheets.after === shows) {
          heldText.current = documentText;
          return;
        }
        restyle = sheets === null ? null : sheetRestyle({ before: shows, after: sheets.after });
      }
      if (restyle !== null) {
        heldText.current = documentText;
        sendRestyle(restyle);
        return;
      }
      why ??=
        pendingRestyle.current !== null
          ? 'the frame has not yet answered the change before'
          : 'the compile could not tell what changed (a setting of the whole page, or an element in a placed record)';
    }
    // A frame whose whole load is under way takes this document with that load.
    if (held !== null) logPreviewFallback(viewportId, why ?? 'a new document');
    loadWhole(documentText);
  }, [documentText, tree, settled, sendRestyle, loadWhole, viewportId]);

  // The registered address of the text to load, once the host has answered for that very text.
  useEffect(() => {
    if (heldText.current === loadText) return;
    let next: Omit<Source, 'generation'> | null = null;
    if (served.fallback) next = { url: null, srcdoc: loadText };
    else if (served.url !== null && served.text === loadText) next = { url: served.url, srcdoc: null };
    if (next === null) return;
    const chosen = next;
    heldText.current = loadText;
    loaded.current = false;
    pendingRestyle.current = null;
    appended.current = null;
    ahead.current = null;
    aheadPatch.current = null;
    setSource((was) => ({ ...chosen, generation: was.generation + 1 }));
  }, [loadText, loadRequest, served.url, served.fallback, served.text]);

  const onLoad = useCallback(() => {
    const win = frame.current?.contentWindow;
    if (!win) return;
    loaded.current = true;
    notifyPreviewDocumentReady(slot);
    markShown(viewportId);
    onShown(viewportId, win);
  }, [onShown, slot, viewportId]);

  const hasDocument = source.url !== null || source.srcdoc !== null;
  return (
    <div
      className="device-window"
      style={{ width: `${picture.windowWidthPx}px`, height: `${picture.windowHeightPx}px` }}
      data-testid="device-window"
    >
      {hasDocument && (
        <iframe
          key={source.generation}
          ref={frame}
          title={title}
          className="device-frame"
          sandbox="allow-scripts"
          data-viewport={viewportId}
          {...(source.url !== null ? { src: source.url } : { srcDoc: source.srcdoc ?? '' })}
          onLoad={onLoad}
          style={{
            width: `${box.widthPx}px`,
            height: `${box.heightPx}px`,
            transform: `scale(${picture.scale})`,
            transformOrigin: '0 0',
          }}
        />
      )}
    </div>
  );
}
