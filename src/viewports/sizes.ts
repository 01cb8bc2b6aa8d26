// The rest of the viewport readings: the tracked sizes the View menu offers, the device-view count rules,
// how a frame is scaled into the room it is drawn in, and the zoom's label.

import { isMobileWidth } from '../ir/mobile';
import {
  MAX_VIEWPORTS,
  MIN_VIEWPORTS,
  VIEWPORT_PRESETS,
  viewportSizeFor,
  type ViewportBox,
  type ViewportPreset,
} from './viewports';

export interface TrackedSizePreset {
  id: string;
  label: string;
  widthPx: number;
  heightPx: number;
}

export const TRACKED_SIZE_PRESETS: readonly TrackedSizePreset[] = [
  { id: 'tracked-desktop-wide', label: 'Desktop wide · 1920 × 1080 · 16:9', widthPx: 1920, heightPx: 1080 },
  { id: 'tracked-desktop', label: 'Desktop · 1366 × 768', widthPx: 1366, heightPx: 768 },
  { id: 'tracked-laptop', label: 'Laptop · 1280 × 800 · 16:10', widthPx: 1280, heightPx: 800 },
  { id: 'tracked-tablet', label: 'Tablet portrait · 820 × 1180', widthPx: 820, heightPx: 1180 },
  { id: 'tracked-phone', label: 'Phone · 390 × 844', widthPx: 390, heightPx: 844 },
];

export const CHROMEBOOK_PRESET_IDS: readonly string[] = ['chromebook-1366', 'chromebook-1280'];

export interface FrameBudget {
  widthPx: number;
  heightPx: number;
}

export interface ScaledFrame {
  widthPx: number;
  heightPx: number;
  scale: number;
}

export const STRIP_BUDGET_PX = 340;
export const DEFAULT_STRIP_BUDGET: FrameBudget = { widthPx: STRIP_BUDGET_PX, heightPx: STRIP_BUDGET_PX };
export const STRIP_WINDOW_BORDER_PX = 2;
export const STRIP_FRAME_CHROME_PX = 12;

/** The preset whose box is exactly the size, or null; compared by the box, so an older run's size still matches. */
export function trackedPresetOf(size: ViewportBox | null): TrackedSizePreset | null {
  if (!size) return null;
  return TRACKED_SIZE_PRESETS.find((p) => p.widthPx === size.widthPx && p.heightPx === size.heightPx) ?? null;
}

export function clampViewportCount(count: number): number {
  if (typeof count !== 'number' || !Number.isFinite(count)) return MIN_VIEWPORTS;
  return Math.min(MAX_VIEWPORTS, Math.max(MIN_VIEWPORTS, Math.round(count)));
}

export function unusedPresets(ids: readonly string[]): ViewportPreset[] {
  return VIEWPORT_PRESETS.filter((preset) => !ids.includes(preset.id));
}

export function isChromebook(preset: ViewportPreset): boolean {
  return CHROMEBOOK_PRESET_IDS.includes(preset.id);
}

export function isMobileViewport(id: string, sizes: Readonly<Record<string, ViewportBox>>): boolean {
  const size = viewportSizeFor(id, sizes);
  return size !== null && isMobileWidth(size.widthPx);
}

/** Never above 1: a narrow viewport is never drawn larger than itself; one scale for both directions. */
export function frameScaleFor(widthPx: number, heightPx: number, budget: FrameBudget = DEFAULT_STRIP_BUDGET): number {
  if (typeof widthPx !== 'number' || !Number.isFinite(widthPx) || widthPx <= 0) return 1;
  let scale = Math.min(1, budget.widthPx / widthPx);
  if (typeof heightPx === 'number' && Number.isFinite(heightPx) && heightPx > 0)
    scale = Math.min(scale, budget.heightPx / heightPx);
  return scale;
}

export function scaledFrameFor(
  widthPx: number,
  heightPx: number,
  budget: FrameBudget = DEFAULT_STRIP_BUDGET,
): ScaledFrame {
  const scale = frameScaleFor(widthPx, heightPx, budget);
  return { widthPx: widthPx * scale, heightPx: heightPx * scale, scale };
}

export function zoomLabelFor(level: number): string {
  return `${Math.round(level * 100)}%`;
}
