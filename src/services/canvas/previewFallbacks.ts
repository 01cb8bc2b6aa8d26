// Why a preview loaded a whole new document for an edit instead of taking it in place: each such fall back is
// logged with its reason, so a slow edit can be traced to what caused it.

export interface PreviewFallback {
  /** performance.now() when it was decided. */
  at: number;
  /** The preview that fell back: "canvas" or a device view's viewport id. */
  surface: string;
  reason: string;
}

const KEPT = 200;
const log: PreviewFallback[] = [];

export function logPreviewFallback(surface: string, reason: string): void {
  log.push({ at: performance.now(), surface, reason });
  if (log.length > KEPT) log.splice(0, log.length - KEPT);
  console.info(`The ${surface} preview loads the whole page: ${reason}.`);
}

/** The latest fall backs, oldest first. */
export function previewFallbacks(): PreviewFallback[] {
  return log.map((each) => ({ ...each }));
}

/**
 * Why a device view did not take an edit of elements with the canvas, in the canvas's turn, and waits for its own
 * compile of the page instead (which still takes it in place where it can, or logs its whole load above).
 */
const waits: PreviewFallback[] = [];

export function logDeviceWait(surface: string, reason: string): void {
  waits.push({ at: performance.now(), surface, reason });
  if (waits.length > KEPT) waits.splice(0, waits.length - KEPT);
  console.info(`The ${surface} view waits for its own compile of the edit: ${reason}.`);
}

/** The latest waits, oldest first. */
export function deviceWaits(): PreviewFallback[] {
  return waits.map((each) => ({ ...each }));
}
