// The workspace view settings: the viewport every panel addresses, the sizes the user typed, the canvas
// zoom, the shown device views and the tracked-canvas state. They belong to the user on this machine, not
// to the project: read once when the project store is created, written whole on every change, and a
// storage that cannot be read or written only means they do not survive the run.

import { clampCanvasZoom, DEFAULT_CANVAS_ZOOM } from '../viewports/viewports';
import { isPlainRecord, setOwn } from '../ir/own';
import { openStorage } from './storage';

export const VIEWPORT_SETTINGS_KEY = 'quindel.viewports';
export const VIEWPORT_SETTINGS_VERSION = 4;
const READABLE_VERSIONS: readonly number[] = [1, 2, 3, 4];

export const DEFAULT_EDITED_VIEWPORT_ID = 'desktop';
export const MIN_VIEWPORT_DIMENSION_PX = 240;
export const MAX_VIEWPORT_DIMENSION_PX = 4096;

export interface ViewportSize {
  widthPx: number;
  heightPx: number;
}
export type ViewportSizes = Record<string, ViewportSize>;
export type TrackedSize = ViewportSize;
export interface TrackedPosition {
  leftPx: number;
  topPx: number;
}
/** A live guide of the tracked canvas: a vertical line ("x", in vw) or a horizontal one ("y", in vh). */
export interface TrackedGuide {
  axis: 'x' | 'y';
  position: number;
}
export interface TrackedRecord {
  size: TrackedSize | null;
  pinned: boolean;
  position: TrackedPosition | null;
  guides: TrackedGuide[];
}
export interface ViewportSettings {
  editedViewportId: string;
  sizes: ViewportSizes;
  canvasZoom: number;
  /** Null: never chosen. An empty list is a real choice. */
  stripIds: string[] | null;
  tracked: TrackedRecord | null;
}

export function defaultViewportSettings(): ViewportSettings {
  return {
    editedViewportId: DEFAULT_EDITED_VIEWPORT_ID,
    sizes: {},
    canvasZoom: DEFAULT_CANVAS_ZOOM,
    stripIds: null,
    tracked: null,
  };
}

/** Not finite gives 240; otherwise rounded and held to 240 through 4096. */
export function clampViewportDimension(px: number): number {
  if (typeof px !== 'number' || !Number.isFinite(px)) return MIN_VIEWPORT_DIMENSION_PX;
  return Math.min(MAX_VIEWPORT_DIMENSION_PX, Math.max(MIN_VIEWPORT_DIMENSION_PX, Math.round(px)));
}

export function clampViewportSize(size: ViewportSize): ViewportSize {
  return { widthPx: clampViewportDimension(size.widthPx), heightPx: clampViewportDimension(size.heightPx) };
}

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function isStoredDimension(value: unknown): value is number {
  return (
    isFiniteNumber(value) &&
    Number.isInteger(value) &&
    value >= MIN_VIEWPORT_DIMENSION_PX &&
    value <= MAX_VIEWPORT_DIMENSION_PX
  );
}

function readSizes(value: unknown): ViewportSizes {
  const sizes: ViewportSizes = {};
  if (!isPlainRecord(value)) return sizes;
  for (const id of Object.keys(value)) {
    const entry = value[id];
    // Dropped, never corrected: a stored size outside the bounds is not the user's.
    if (isPlainRecord(entry) && isStoredDimension(entry.widthPx) && isStoredDimension(entry.heightPx)) {
      setOwn(sizes, id, { widthPx: entry.widthPx, heightPx: entry.heightPx });
    }
  }
  return sizes;
}

function readStripIds(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  const ids: string[] = [];
  for (const entry of value) if (typeof entry === 'string' && !ids.includes(entry)) ids.push(entry);
  return ids;
}

function readTracked(value: unknown): TrackedRecord | null {
  if (!isPlainRecord(value)) return null;
  const size = value.size;
  const position = value.position;
  const guides = Array.isArray(value.guides) ? value.guides : [];
  return {
    size:
      isPlainRecord(size) &&
      isFiniteNumber(size.widthPx) &&
      size.widthPx > 0 &&
      isFiniteNumber(size.heightPx) &&
      size.heightPx > 0
        ? { widthPx: size.widthPx, heightPx: size.heightPx }
        : null,
    pinned: value.pinned === true,
    position:
      isPlainRecord(position) && isFiniteNumber(position.leftPx) && isFiniteNumber(position.topPx)
        ? { leftPx: position.leftPx, topPx: position.topPx }
        : null,
    guides: guides
      .filter(
        (guide): guide is TrackedGuide =>
          isPlainRecord(guide) && (guide.axis === 'x' || guide.axis === 'y') && isFiniteNumber(guide.position),
      )
      .map((guide) => ({ axis: guide.axis, position: guide.position })),
  };
}

/** The stored settings read field by field; anything unreadable falls back to its default. */
export function readViewportSettings(): ViewportSettings {
  const defaults = defaultViewportSettings();
  const storage = openStorage();
  if (storage === null) return defaults;
  let parsed: unknown;
  try {
    const text = storage.getItem(VIEWPORT_SETTINGS_KEY);
    if (text === null) return defaults;
    parsed = JSON.parse(text);
  } catch {
    return defaults;
  }
  if (!isPlainRecord(parsed)) return defaults;
  // A record of another version is ignored whole; one without a version is read.
  if (parsed.version !== undefined && !(isFiniteNumber(parsed.version) && READABLE_VERSIONS.includes(parsed.version))) {
    return defaults;
  }
  const edited = parsed.editedViewportId;
  const zoom = parsed.canvasZoom;
  return {
    editedViewportId: typeof edited === 'string' && edited !== '' ? edited : DEFAULT_EDITED_VIEWPORT_ID,
    sizes: readSizes(parsed.sizes),
    canvasZoom: clampCanvasZoom(typeof zoom === 'number' ? zoom : DEFAULT_CANVAS_ZOOM),
    stripIds: readStripIds(parsed.stripIds),
    tracked: readTracked(parsed.tracked),
  };
}

/** Stores the whole record; no storage, or a failing write, is silently ignored. */
export function writeViewportSettings(settings: ViewportSettings): void {
  const storage = openStorage();
  if (storage === null) return;
  const record = {
    version: VIEWPORT_SETTINGS_VERSION,
    editedViewportId: settings.editedViewportId,
    sizes: settings.sizes,
    canvasZoom: settings.canvasZoom,
    stripIds: settings.stripIds,
    tracked: settings.tracked,
  };
  try {
    storage.setItem(VIEWPORT_SETTINGS_KEY, JSON.stringify(record));
  } catch {
    // Full or blocked storage: the settings simply do not survive the run.
  }
}
