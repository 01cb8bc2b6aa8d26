// The device viewports a page is checked at and the canvas zoom table: pure data and the few readings the
// project store and the compile need. A viewport changes how the page is laid out; the zoom only how large
// the same layout is drawn.

export interface ViewportPreset {
  id: string;
  label: string;
  widthPx: number;
  heightPx: number;
  deviceScaleFactor: number;
}

export interface ViewportBox {
  widthPx: number;
  heightPx: number;
}

export const VIEWPORT_PRESETS: readonly ViewportPreset[] = [
  { id: 'desktop', label: 'Desktop', widthPx: 1440, heightPx: 900, deviceScaleFactor: 1 },
  { id: 'laptop', label: 'Laptop', widthPx: 1280, heightPx: 800, deviceScaleFactor: 1 },
  { id: 'chromebook-1366', label: 'Chromebook 1366×768', widthPx: 1366, heightPx: 768, deviceScaleFactor: 1.25 },
  { id: 'chromebook-1280', label: 'Chromebook 1280×800', widthPx: 1280, heightPx: 800, deviceScaleFactor: 1.25 },
  { id: 'tablet-portrait', label: 'Tablet portrait', widthPx: 768, heightPx: 1024, deviceScaleFactor: 2 },
  { id: 'tablet-landscape', label: 'Tablet landscape', widthPx: 1024, heightPx: 768, deviceScaleFactor: 2 },
  { id: 'phone-portrait', label: 'Phone portrait', widthPx: 390, heightPx: 844, deviceScaleFactor: 3 },
];

/** The width pages are designed at: the first preset's. */
export const DESIGN_WIDTH_PX = VIEWPORT_PRESETS[0].widthPx;

export const DEFAULT_STRIP_IDS: readonly string[] = ['desktop', 'chromebook-1366', 'tablet-portrait', 'phone-portrait'];
export const MIN_VIEWPORTS = 0;
export const MAX_VIEWPORTS = 4;

export const CANVAS_ZOOM_LEVELS: readonly number[] = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4];
export const DEFAULT_CANVAS_ZOOM = 1;

export function viewportPreset(id: string): ViewportPreset | null {
  return VIEWPORT_PRESETS.find((preset) => preset.id === id) ?? null;
}

/** A typed size for the id wins; else the preset's box; else null. */
export function viewportSizeFor(id: string, sizes: Readonly<Record<string, ViewportBox>>): ViewportBox | null {
  if (Object.prototype.hasOwnProperty.call(sizes, id)) {
    const typed = sizes[id];
    return { widthPx: typed.widthPx, heightPx: typed.heightPx };
  }
  const preset = viewportPreset(id);
  return preset === null ? null : { widthPx: preset.widthPx, heightPx: preset.heightPx };
}

/** The width a page is compiled at for the viewport; the design width when the id names nothing. */
export function viewportWidthPxFor(id: string, sizes: Readonly<Record<string, ViewportBox>>): number {
  return viewportSizeFor(id, sizes)?.widthPx ?? DESIGN_WIDTH_PX;
}

/** Preset ids in the order given, without repeats or strangers, at most four. */
export function normalizeStripIds(ids: readonly unknown[]): string[] {
  const kept: string[] = [];
  for (const id of ids) {
    if (kept.length >= MAX_VIEWPORTS) break;
    if (typeof id !== 'string' || kept.includes(id) || viewportPreset(id) === null) continue;
    kept.push(id);
  }
  return kept;
}

/** Null (never chosen) shows the opening four; a list, even an empty one, is the user's choice. */
export function shownStripIds(stored: readonly unknown[] | null): string[] {
  return stored === null ? [...DEFAULT_STRIP_IDS] : normalizeStripIds(stored);
}

/** The nearest offered level; the first of two equally near ones. Not a finite number above 0 gives 1. */
export function clampCanvasZoom(value: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return DEFAULT_CANVAS_ZOOM;
  let best = CANVAS_ZOOM_LEVELS[0];
  for (const level of CANVAS_ZOOM_LEVELS) {
    if (Math.abs(level - value) < Math.abs(best - value)) best = level;
  }
  return best;
}
