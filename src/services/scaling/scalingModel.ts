// The scaling panel's readings as pure functions: which widths are decision targets, the labels of a record,
// what can be accepted, the report of a proposal run, and the preview document of one element at a target.

import { compile } from '../../compiler/compile';
import { buildDocumentHtml } from '../../compiler/document';
import { navPagesOf } from '../../compiler/previewPipeline';
import type { SnippetRegistry } from '../../corpus/snippetRecord';
import { ANCHOR_STRATEGIES } from '../../ir/convert';
import { cloneSubtreeInto, reclonedSubtree, type CloneOutcome } from '../../ir/clone';
import { createTree } from '../../ir/insert';
import { isMobileWidth, MOBILE_BREAKPOINT_PX } from '../../ir/mobile';
import { decisionTargetsFor } from '../../ir/scaling';
import type {
  AnchorStrategy,
  Element,
  ElementTree,
  ScalingDecision,
  ScalingKind,
  ScalingPlan,
  Site,
} from '../../ir/types';
import { FLOW_ELEMENT_NOTE, NOT_A_STRATEGY_NOTE } from '../../store/actions/scalingActions';
import { VIEWPORT_PRESETS, viewportPreset, viewportWidthPxFor, type ViewportBox } from '../../viewports/viewports';

export { FLOW_ELEMENT_NOTE, NOT_A_STRATEGY_NOTE };

export const PREVIEW_DEBOUNCE_MS = 120;
export const PREVIEW_HEIGHT_PX = 200;

export const KIND_LABELS: Readonly<Record<ScalingKind, string>> = {
  reflow: 'Behaviour: reflows',
  scale: 'Behaviour: scales',
  fixed: 'Behaviour: keeps its size',
  hidden: 'Behaviour: not shown',
  relocate: 'Behaviour: moved',
  resize: 'Behaviour: resized',
};

export const SOURCE_LABELS: Readonly<Record<ScalingDecision['source'], string>> = {
  engine: 'Source: the layout engine',
  llm: 'Source: the model',
};

export const NOTHING_TO_DECIDE = 'Nothing to decide at this width.';
export const UNATTRIBUTED_OVERFLOW_NOTE =
  'The device strip reports content overflowing at this width, but could not attribute it to a single element.';

export function noTargetNote(): string {
  return `No target width is below the ${MOBILE_BREAKPOINT_PX}px breakpoint. Type a width under ${MOBILE_BREAKPOINT_PX} into a device strip frame's W field and press Edit here to make one.`;
}

export function confidenceLabel(confidence: number): string {
  return `Confidence: ${Math.round(confidence * 100)}%`;
}

export function targetLabel(id: string): string {
  return viewportPreset(id)?.label ?? id;
}

/**
 * Every preset's width in table order, then the edited viewport's compiled width under its id (replacing the
 * preset's own width when it is a preset). Typed sizes of the other presets are not used.
 */
export function targetWidths(sizes: Readonly<Record<string, ViewportBox>>, editedId: string): Map<string, number> {
  const widths = new Map<string, number>();
  for (const preset of VIEWPORT_PRESETS) widths.set(preset.id, preset.widthPx);
  widths.set(editedId, viewportWidthPxFor(editedId, sizes));
  return widths;
}

/** The decision targets: the widths above 0 and below the breakpoint, in the map's order. */
export function scalingTargets(sizes: Readonly<Record<string, ViewportBox>>, editedId: string): string[] {
  return decisionTargetsFor(targetWidths(sizes, editedId));
}

/** The picked target when it is one, else the first, else none. */
export function activeTargetOf(picked: string | null, targets: readonly string[]): string | null {
  if (picked !== null && targets.includes(picked)) return picked;
  return targets[0] ?? null;
}

export function targetButtonText(id: string, widthPx: number, edited: boolean): string {
  return `${targetLabel(id)} · ${widthPx}px${edited ? ' (edited)' : ''}`;
}

export function recordsAt(plan: ScalingPlan | null, target: string | null): ScalingDecision[] {
  if (plan === null || target === null) return [];
  return plan.decisions.filter((decision) => decision.target === target);
}

export function resolvedSummary(records: readonly ScalingDecision[]): string {
  const resolved = records.filter((decision) => decision.resolved === true).length;
  return `${resolved} of ${records.length} resolved`;
}

export function proposalReport(filed: number, ignored: number): string {
  const head = `${filed} suggestion${filed === 1 ? '' : 's'} filed`;
  return ignored === 0 ? `${head}.` : `${head}, ${ignored} ignored — unknown element or target.`;
}

export function runningNote(waiting: number, target: string): string {
  return `Asking the model about the ${waiting} waiting records at ${targetLabel(target)}…`;
}

export const isAnchorStrategy = (kind: unknown): kind is AnchorStrategy =>
  (ANCHOR_STRATEGIES as readonly unknown[]).includes(kind);

/** Whether the waiting suggestion can be accepted here, and the note that says why not. */
export function acceptability(
  decision: ScalingDecision,
  element: Element | null,
): { canAccept: boolean; note: string | null } {
  const waiting = decision.alternatives[0];
  if (waiting === undefined) return { canAccept: false, note: null };
  if (!isAnchorStrategy(waiting.kind)) return { canAccept: false, note: NOT_A_STRATEGY_NOTE };
  if (element === null || element.kind !== 'anchored')
    return { canAccept: false, note: element === null ? null : FLOW_ELEMENT_NOTE };
  return { canAccept: true, note: null };
}

/** "Reject (use default)" does something unless the record is resolved and nothing waits. */
export function canReject(decision: ScalingDecision): boolean {
  return !(decision.resolved === true && decision.alternatives.length === 0);
}

export interface PreviewInput {
  tree: ElementTree;
  site: Site;
  snippets: SnippetRegistry;
  widthPx: number;
}

/** One element's preview as last made, and what it was made from: the next one starts from it. */
export interface HeldPreview {
  input: PreviewInput;
  elementId: string;
  target: string;
  clone: CloneOutcome;
  text: string;
}

function compiledPreview(input: PreviewInput, clone: CloneOutcome, elementId: string, target: string): string {
  globalThis.performance?.mark?.('marlix:preview-compile');
  const result = compile(clone.tree, {
    snippets: input.snippets,
    theme: { tokens: input.site.tokens },
    viewportWidthPx: input.widthPx,
    pages: navPagesOf(input.site),
    mobileCompile: isMobileWidth(input.widthPx),
  });
  return buildDocumentHtml(result, { title: `${elementId} at ${target}` });
}

/** Whether the compile reads the same site from both: the same tokens and the same page list. */
function sameSiteForPreview(left: Site, right: Site): boolean {
  if (left === right) return true;
  if (left.tokens !== right.tokens) return false;
  return JSON.stringify(navPagesOf(left)) === JSON.stringify(navPagesOf(right));
}

/**
 * The element alone at the target width: its subtree cloned under a fresh "div" root and compiled as the mobile
 * page (the page-wide mobile override is left off, so the anchored element being judged is not hidden). Null
 * when the element cannot be cloned. Given the preview made last for the same element, target and width, an
 * edit outside the subtree reuses its text, and one that changed subtree elements in place recompiles the held
 * clone with those elements copied again (which the compiler patches instead of compiling the whole clone).
 */
export function elementPreview(
  held: HeldPreview | null,
  input: PreviewInput,
  elementId: string,
  target: string,
): HeldPreview | null {
  if (
    held !== null &&
    held.elementId === elementId &&
    held.target === target &&
    held.input.widthPx === input.widthPx &&
    held.input.snippets === input.snippets &&
    sameSiteForPreview(held.input.site, input.site)
  ) {
    const clone = reclonedSubtree(held.clone, held.input.tree, input.tree);
    if (clone === held.clone) return { ...held, input };
    if (clone !== null)
      return { input, elementId, target, clone, text: compiledPreview(input, clone, elementId, target) };
  }
  const base = createTree('div');
  const clone = cloneSubtreeInto(base, input.tree, elementId, base.root);
  if (clone === null) return null;
  return { input, elementId, target, clone, text: compiledPreview(input, clone, elementId, target) };
}

/** The preview document of the element made from scratch (see `elementPreview`). */
export function elementPreviewDocument(input: PreviewInput, elementId: string, target: string): string | null {
  return elementPreview(null, input, elementId, target)?.text ?? null;
}
