// The device views' readings as pure functions: the room each frame is drawn in, the texts of the strip and
// its frames, the size fields, adding and removing a view, and how many scaling decisions wait at a view.

import { isMobileWidth, MOBILE_BREAKPOINT_PX } from '../../ir/mobile';
import type { ScalingPlan } from '../../ir/types';
import { clampViewportDimension } from '../../store/viewportSettings';
import {
  DEFAULT_STRIP_BUDGET,
  scaledFrameFor,
  STRIP_FRAME_CHROME_PX,
  STRIP_WINDOW_BORDER_PX,
  type FrameBudget,
} from '../../viewports/sizes';
import { MAX_VIEWPORTS, viewportPreset, type ViewportBox } from '../../viewports/viewports';
import { overflowOf } from './frameGeometry';
import { type OverflowReading } from './bridgeMessages';

/** The frames compile the tree as it stood once no change came for this long. */
export const STRIP_COMPILE_DELAY_MS = 120;
/** A measured box that moved less than this on both axes counts as unchanged. */
export const MEASURE_JITTER_PX = 2;

export const STRIP_TITLE = 'Viewport preview';
export const NO_VIEWS_NOTE = 'No views shown. Add one from the bar below.';

export function viewportLabel(id: string): string {
  return viewportPreset(id)?.label ?? id;
}

export function deviceScaleFactor(id: string): number {
  return viewportPreset(id)?.deviceScaleFactor ?? 1;
}

/** The square every frame scales into: the column's measured width, or the default without a measurement. */
export function stripBudget(measuredWidthPx: number | null): FrameBudget {
  if (measuredWidthPx === null || !Number.isFinite(measuredWidthPx) || measuredWidthPx <= 0)
    return DEFAULT_STRIP_BUDGET;
  const side = Math.round(measuredWidthPx);
  return { widthPx: side, heightPx: side };
}

export interface DevicePicture {
  /** The frame is laid out at the viewport's own size and drawn at this scale about its top left corner. */
  scale: number;
  pictureWidthPx: number;
  pictureHeightPx: number;
  /** The window around the picture: never crops it. */
  windowWidthPx: number;
  windowHeightPx: number;
  figureWidthPx: number;
}

export function devicePicture(box: ViewportBox, budget: FrameBudget): DevicePicture {
  const picture = scaledFrameFor(box.widthPx, box.heightPx, budget);
  return {
    scale: picture.scale,
    pictureWidthPx: picture.widthPx,
    pictureHeightPx: picture.heightPx,
    windowWidthPx: picture.widthPx + STRIP_WINDOW_BORDER_PX,
    windowHeightPx: picture.heightPx,
    figureWidthPx: picture.widthPx + STRIP_FRAME_CHROME_PX,
  };
}

export function stripStatus(shown: number, overflowing: number): string {
  const head = `${shown} of ${MAX_VIEWPORTS} shown`;
  return overflowing === 0 ? `${head} · nothing overflows` : `${head} · ${overflowing} overflowing`;
}

export function figureName(label: string, box: ViewportBox, factor: number): string {
  return `${label}, ${box.widthPx} by ${box.heightPx} at ${factor} times`;
}

/** The marker's sentence for an overflowing reading; null when nothing overflows. */
export function overflowMarker(reading: OverflowReading | null | undefined): string | null {
  if (reading === null || reading === undefined) return null;
  const over = overflowOf(reading);
  if (over === null) return null;
  return `Overflow: content is ${over.horizontalPx}px wider than the ${reading.clientWidth}px viewport.`;
}

/** A width scaling decisions are made for: above 0 and below the breakpoint. */
export function isDecisionWidth(widthPx: number): boolean {
  return widthPx > 0 && widthPx < MOBILE_BREAKPOINT_PX;
}

/** The unresolved records of the plan at the viewport; 0 at any width that is no decision target. */
export function waitingDecisions(viewportId: string, widthPx: number, plan: ScalingPlan | null): number {
  if (!isDecisionWidth(widthPx) || plan === null) return 0;
  return plan.decisions.filter((decision) => decision.target === viewportId && decision.resolved !== true).length;
}

export function badgeName(label: string, waiting: number): string {
  return `Open the decision queue at ${label}: ${waiting} decisions unresolved`;
}

/** The shown list without the view; the edit moves to the first other shown view when it was the edited one. */
export function afterRemoval(
  ids: readonly string[],
  editedId: string,
  removed: string,
): { ids: string[]; editedId: string } {
  const next = ids.filter((id) => id !== removed);
  if (editedId !== removed) return { ids: next, editedId };
  return { ids: next, editedId: next[0] ?? editedId };
}

/** The box after a size field is committed; null when the text is not a finite number (nothing changes). */
export function committedSize(text: string, box: ViewportBox | null, axis: 'width' | 'height'): ViewportBox | null {
  if (box === null || text.trim() === '') return null;
  const value = Number(text);
  if (!Number.isFinite(value)) return null;
  const px = clampViewportDimension(value);
  return axis === 'width' ? { widthPx: px, heightPx: box.heightPx } : { widthPx: box.widthPx, heightPx: px };
}

export function tooManyViewsNotice(): string {
  return `The tab shows at most ${MAX_VIEWPORTS} views at once. Remove one to add another.`;
}

/** Adding a preset: the next shown list, or the notice when the tab is full. */
export function addedView(ids: readonly string[], presetId: string): { ids: string[] } | { notice: string } {
  if (ids.includes(presetId)) return { ids: [...ids] };
  if (ids.length >= MAX_VIEWPORTS) return { notice: tooManyViewsNotice() };
  return { ids: [...ids, presetId] };
}

/** Whether the frame at this width is compiled as the mobile page. */
export function mobileCompileFor(widthPx: number): boolean {
  return isMobileWidth(widthPx);
}

/** Whether two measured boxes differ by at least the jitter on some axis. */
export function movedEnough(
  previous: { width: number; height: number } | null,
  next: { width: number; height: number },
): boolean {
  if (previous === null) return true;
  return (
    Math.abs(previous.width - next.width) >= MEASURE_JITTER_PX ||
    Math.abs(previous.height - next.height) >= MEASURE_JITTER_PX
  );
}
