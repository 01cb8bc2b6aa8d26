// The site export's sends to the host, paced by the window's frames. Every send copies its text on the window's
// thread on its way to the host, and again on the host's main loop, which the window's frames wait for too: a
// page's megabyte-long document sent at once holds a frame for tens of milliseconds, and two sent in one task
// hold it twice as long. So a long document goes ahead in slices that the host joins again before it writes the
// page whole, and a frame takes a further send only while the sends it has made and the next one, at the pace
// the sends so far have gone, fit its budget: a quiet window packs many slices into a frame, a busy one a single
// slice, and neither holds the frame much past the budget.
import { exportAppend, exportPage } from '../../ipc/siteCommands';
import type { ExportRequest, ExportResult } from '../../ipc/types';

export interface FrameSendDeps {
  write: (request: ExportRequest) => Promise<ExportResult>;
  /** Sends slice `slice` of the document named `upload` (slice 0 starts it anew). */
  append: (upload: string, slice: number, text: string) => Promise<void>;
  /** Resolves once the window has drawn a frame since it was asked. */
  nextFrame: () => Promise<void>;
  /** The clock the sends of one frame are timed by, in milliseconds. */
  now: () => number;
  /** No further send starts in a frame whose sends, with it, are expected to take longer than this. */
  budgetMs: number;
  /** The longest document one send carries, in UTF-16 code units; a longer one goes in slices. */
  sliceChars: number;
}

/** The longest document the window sends at once: long enough that a page of a few hundred elements goes
 * whole, short enough that one send holds a frame for a few milliseconds. */
export const SLICE_CHARS = 131_072;

/** A text in slices of at most `size` code units (at least one), never parting a surrogate pair: each slice
 * crosses to the host as UTF-8 of its own, and half a pair would not survive the crossing. */
export function documentSlices(text: string, size: number): string[] {
  const step = Math.max(1, Math.floor(size));
  const slices: string[] = [];
  let at = 0;
  while (at < text.length) {
    let end = Math.min(text.length, at + step);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end = end - 1 > at ? end - 1 : end + 1;
    slices.push(text.slice(at, end));
    at = end;
  }
  return slices;
}

/** Resolves in a task after the window's next frame (or after 100 ms, as a hidden window draws none). */
export function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      clearTimeout(fallback);
      setTimeout(resolve, 0);
    };
    const fallback = setTimeout(go, 100);
    requestAnimationFrame(go);
  });
}

/** How long the sends of one frame may be expected to take: a third of the longest frame the export may
 * cause, the rest left to the window's own work and its painting. */
export const FRAME_BUDGET_MS = 16;

/** Sends shorter than this many code units cost the window next to nothing, whatever their timing says: they
 * neither teach the pace nor wait for a frame of their own. */
const TIMED_CHARS = 4_096;

/** The expected time of a send of `chars` at `pace` (milliseconds per code unit, null before a long send was
 * timed: a long send is then expected to fill the frame alone). */
export function expectedSendMs(pace: number | null, chars: number): number {
  if (chars < TIMED_CHARS) return 0;
  return pace === null ? Number.POSITIVE_INFINITY : pace * chars;
}

let writers = 0;

/** The texts a request carries, in code units: what its send copies. */
function requestChars(request: ExportRequest): number {
  let chars = (request.document?.length ?? 0) + request.html.length + request.css.length + request.js.length;
  for (const extra of request.extraFiles ?? []) chars += extra.content.length;
  return chars;
}

/** A writer that sends what `deps.write` would, in the order asked, each send after a frame, and further sends
 * in that frame only while those before and the next, at the pace of the sends so far, are expected to take no
 * longer than `deps.budgetMs`: a document longer than
 * `deps.sliceChars` goes ahead in slices, and the request then names it instead of carrying it. Each call sends
 * its document anew, so a request sent again (the site-wide files riding with a page already written) carries
 * its whole document again. */
export function frameWriter(deps: FrameSendDeps): (request: ExportRequest) => Promise<ExportResult> {
  const waiting: Array<{ chars: number; go: () => void }> = [];
  let pumping = false;
  // Milliseconds per code unit of the long sends: the slower of the last one's pace and the pace before it
  // halved, so that one quick send on a busy machine does not let the next frame take many.
  let pace: number | null = null;
  const pump = async () => {
    pumping = true;
    while (waiting.length > 0) {
      await deps.nextFrame();
      const start = deps.now();
      do {
        const next = waiting.shift()!;
        const before = deps.now();
        next.go();
        if (next.chars >= TIMED_CHARS) {
          const took = (deps.now() - before) / next.chars;
          pace = pace === null ? took : Math.max(took, pace * 0.5);
        }
      } while (waiting.length > 0 && deps.now() - start + expectedSendMs(pace, waiting[0]!.chars) <= deps.budgetMs);
    }
    pumping = false;
  };
  const inTurn = <T>(chars: number, send: () => Promise<T>): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      waiting.push({
        chars,
        go: () => {
          try {
            send().then(resolve, reject);
          } catch (error) {
            reject(error);
          }
        },
      });
      if (!pumping) void pump();
    });
  // Unique within the window's life and unlike the names of a window loaded before it.
  writers += 1;
  const prefix = `${Date.now().toString(36)}-${writers}`;
  let uploads = 0;
  return async (request) => {
    const text = request.document;
    if (text === undefined || text.length <= deps.sliceChars)
      return inTurn(requestChars(request), () => deps.write(request));
    uploads += 1;
    const upload = `${prefix}-${uploads}`;
    // Asked for at once, so each slice waits only for its frame; the request goes once every slice is held.
    await Promise.all(
      documentSlices(text, deps.sliceChars).map((slice, i) =>
        inTurn(slice.length, () => deps.append(upload, i, slice)),
      ),
    );
    const { document: _sent, ...rest } = request;
    const named = { ...rest, documentUpload: upload };
    return inTurn(requestChars(named), () => deps.write(named));
  };
}

// A test in the real window may ask for smaller slices, to see the same files written from them.
let sliceChars = SLICE_CHARS;

/** Sets the slice length of the window's writers made from now on; a length below 1 restores the default. */
export function setExportSliceChars(chars: number): void {
  sliceChars = chars >= 1 ? Math.floor(chars) : SLICE_CHARS;
}

/** The writer of a site export in the window: the host's export command, paced by the window's frames. */
export function windowFrameWriter(): (request: ExportRequest) => Promise<ExportResult> {
  return frameWriter({
    write: exportPage,
    append: exportAppend,
    nextFrame: afterNextFrame,
    now: () => performance.now(),
    budgetMs: FRAME_BUDGET_MS,
    sliceChars,
  });
}
