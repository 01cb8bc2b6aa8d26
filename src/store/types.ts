// The project store's state, its internal records and the outcome records its actions answer.

import type { BindingDraft } from '../bindings/types';
import type { SnippetV2 } from '../corpus/snippetRecord';
import type { PlacementPlan, RemoveOutcome } from '../ir/place';
import type { StyleDeclarations } from '../ir/edit';
import type { ElementOverrides } from '../ir/insert';
import type { Refusable } from '../ir/refusal';
import type { RectPx, ResizeHandle, ResizeOptions } from '../ir/resize';
import type { RememberedPlacement, RememberedProposal, ScalingTargetWidth } from '../ir/trackedMemory';
import type {
  AnchorState,
  AnchorStrategy,
  BackendConfig,
  BindingId,
  ContainerLayoutState,
  DesignToken,
  ElementId,
  ElementKind,
  ElementState,
  ElementTree,
  ElementType,
  JsonObject,
  JsonValue,
  PageHeadOverrides,
  PageId,
  ScalingDecision,
  ScalingKind,
  ScalingPlan,
  Site,
  SiteAssetsRecord,
  SiteDelivery,
  SiteFontRecord,
  SiteSpriteSymbol,
  TokenKind,
} from '../ir/types';
import type { TreeChange } from '../ir/treeChange';
import type { TokenRefLocation } from '../theme/sweeps';
import type { TrackedGuide, TrackedPosition, TrackedSize, ViewportSizes } from './viewportSettings';

export const HISTORY_LIMIT = 100;

/**
 * One undo step of a page: the change it made to the page's tree and the page's invented-tree mark on either
 * side of it (the mark travels with the tree). A step that also changed the site record and other pages
 * carries the site step, shared by every page it touched, so undoing or redoing it on any of them takes all
 * of them back or forward together.
 */
export interface HistoryEntry {
  change: TreeChange;
  synthesized: { before: boolean; after: boolean };
  site?: SiteStep;
  /** A scaling record written in the same step as the tree: undone and redone with it. */
  scaling?: ScalingStep;
}

/** One scaling record of a page on either side of a step. */
export interface ScalingStep {
  page: PageId;
  before: ScalingDecision;
  after: ScalingDecision;
}

/** A user step across the site: its token list on either side, and each page's change. */
export interface SiteStep {
  /** Site steps are ordered across the whole site, as the one token list they change. */
  seq: number;
  tokens: { before: DesignToken[]; after: DesignToken[] };
  /** The named themes' token lists the step changed, by theme id (themes are kept in step with a rename). */
  themes?: Record<string, { before: DesignToken[]; after: DesignToken[] }>;
  pages: Record<PageId, TreeChange>;
}

/** The parked history of a page that is not active. */
export interface PageUndoState {
  past: HistoryEntry[];
  future: HistoryEntry[];
  changeCount: number;
}

/** An open burst of changes that counts as one undo step. */
export interface Gesture {
  label: string;
  base: ElementTree;
  synthesized: boolean;
  dirty: boolean;
}

export type SnippetMap = Record<string, SnippetV2>;

// ---- Outcome records ------------------------------------------------------------------------------------

export interface InsertOutcome extends Refusable {
  id: ElementId | null;
}

export interface PlaceOutcome extends InsertOutcome {
  plan: PlacementPlan;
  blockers: RemoveOutcome['blockers'];
}

export interface RegionOutcome extends Refusable {
  ok: boolean;
}

export interface ApplyToChildrenOptions {
  property?: string;
  overwrite?: boolean;
}

export interface ApplyToChildrenReport extends Refusable {
  ok: boolean;
  roots: ElementId[];
  properties: number;
  descendants: number;
  leftAlone: number;
  skipped: number;
  snippetDescendants: number;
  insideSnippet: number;
}

export interface PlaceRequest {
  snippet: SnippetV2;
  parentId: ElementId;
  index?: number;
  name?: string;
  accept?: readonly string[];
  region?: string;
  /**
   * Library records the snippet names as needs, placed beside it in the same step (one already on the page
   * is not placed twice); each need they answer lands satisfied.
   */
  companions?: readonly SnippetV2[];
}

export interface PageOutcome extends Refusable {
  ok: boolean;
}

export interface PageCreatedOutcome extends PageOutcome {
  pageId: PageId | null;
}

export interface TokenDraft {
  id: string;
  name: string;
  kind: TokenKind;
  value: string;
  description?: string;
}

export interface TokenPatch {
  name?: string;
  kind?: TokenKind;
  value?: string;
  description?: string;
}

export interface TokenOutcome extends Refusable {
  ok: boolean;
  references: TokenRefLocation[];
}

export interface SweepReport extends Refusable {
  ok: boolean;
  pages: number;
  elements: number;
  replacements: number;
}

export type ShadowOutcome = PageOutcome;

export interface ScalingProposalEntry {
  elementId: string;
  target: string;
  kind: string;
  rationale: string;
  confidence?: number;
}

export interface ScalingApplyReport {
  accepted: ScalingProposalEntry[];
  rejected: ScalingProposalEntry[];
}

export interface NaturalSize {
  id: string;
  naturalWidth: number;
  naturalHeight: number;
}

export interface AnchoredMove {
  id: ElementId;
  from: { left: number; top: number };
}

export interface PageChanges {
  name?: string;
  fileName?: string;
  route?: string;
}

// ---- State --------------------------------------------------------------------------------------------

export interface WorkspaceFields {
  editedViewportId: string;
  viewportSizes: ViewportSizes;
  stripIds: string[];
  canvasZoom: number;
  trackedSize: TrackedSize | null;
  trackedPinned: boolean;
  trackedPosition: TrackedPosition | null;
  trackedGuides: TrackedGuide[];
  rememberedPlacements: RememberedPlacement[];
  overflowFlags: Record<string, ElementId[]>;
}

export interface ProjectStoreData extends WorkspaceFields {
  site: Site;
  pages: Record<PageId, ElementTree>;
  activePageId: PageId;
  pageHistory: Record<PageId, PageUndoState>;
  dirtyPages: PageId[];
  synthesizedPages: PageId[];
  tree: ElementTree;
  selection: ElementId[];
  past: HistoryEntry[];
  future: HistoryEntry[];
  gesture: Gesture | null;
  changeCount: number;
  snippets: SnippetMap;
}

export interface CoreActions {
  beginGesture(label: string): void;
  endGesture(): void;
  cancelGesture(): void;
  undo(): void;
  redo(): void;
  clearHistory(): void;
  canUndo(): boolean;
  canRedo(): boolean;
  select(ids: readonly ElementId[]): void;
  toggleSelected(id: ElementId): void;
  clearSelection(): void;
  switchPage(id: PageId): void;
  /** Replaces the site, its pages and the snippet registry (empty unless given). */
  loadSite(site: Site, trees: Readonly<Record<string, ElementTree>>, snippets?: SnippetMap): void;
  loadTree(tree: ElementTree): void;
  commitTree(tree: ElementTree, label: string): void;
  recordNaturalSizes(sizes: readonly NaturalSize[]): void;
  /** A version's tree replaces the active page as one undo step; refused when the page is no longer `base`. */
  restorePageVersion(tree: ElementTree, base: ElementTree): PageOutcome;
  markPagesDirty(ids: readonly PageId[]): void;
  touchAllPagesForTokenEdit(): void;
  clearDirtyPages(ids: readonly PageId[]): void;
  beginLoadGate(): void;
  endLoadGate(): void;
  registerSnippet(record: SnippetV2): void;
  snippetRegistry(): SnippetMap;
}

export interface EditActions {
  insertElement(parent: ElementId, type: ElementType, index?: number, overrides?: ElementOverrides): ElementId | null;
  tryInsertElement(parent: ElementId, type: ElementType, index?: number, overrides?: ElementOverrides): InsertOutcome;
  insertFreeBox(parent: ElementId, index?: number): InsertOutcome;
  placeSnippet(request: PlaceRequest): PlaceOutcome;
  satisfyDependency(role: string): void;
  duplicateElement(id: ElementId): ElementId | null;
  removeElement(id: ElementId): void;
  removeElementKeepingBindings(id: ElementId): RemoveOutcome;
  tryRemoveElement(id: ElementId): RemoveOutcome;
  renameElement(id: ElementId, name: string): void;
  moveElement(id: ElementId, parent: ElementId, index?: number): void;
  setElementRegion(id: ElementId, region: string | null): RegionOutcome;
  setStyle(id: ElementId, declarations: StyleDeclarations): void;
  setStateStyle(id: ElementId, state: ElementState, declarations: StyleDeclarations): void;
  clearState(id: ElementId, state: ElementState): void;
  setPublishedProperty(id: ElementId, property: string, published: boolean): void;
  applyToChildren(ids: readonly ElementId[], options?: ApplyToChildrenOptions): ApplyToChildrenReport;
  setParams(id: ElementId, params: JsonObject): void;
  setParam(id: ElementId, name: string, value: JsonValue): void;
  resetParams(id: ElementId, record: SnippetV2): void;
  setMobileParams(id: ElementId, params: JsonObject): void;
  setProps(id: ElementId, props: Record<string, unknown>): void;
  setAnchor(id: ElementId, anchor: AnchorState): void;
  setAnchorStrategy(id: ElementId, strategy: AnchorStrategy): void;
  convertKind(id: ElementId, target: ElementKind): void;
  setLayout(id: ElementId, layout: ContainerLayoutState): void;
  setMobileEnabled(enabled: boolean): void;
  canNest(parent: ElementId, child?: ElementId): Refusable;
  resizeElement(
    id: ElementId,
    handle: ResizeHandle,
    start: RectPx,
    dx: number,
    dy: number,
    options?: Partial<ResizeOptions>,
  ): void;
  moveAnchoredSet(moves: readonly AnchoredMove[], dx: number, dy: number): void;
}

export interface WorkspaceActions {
  setEditedViewport(id: string): void;
  setViewportSize(id: string, size: TrackedSize): void;
  setStripIds(ids: readonly string[]): void;
  setCanvasZoom(zoom: number): void;
  setTrackedSize(size: TrackedSize | null): void;
  toggleTrackedPin(): void;
  setTrackedPosition(position: TrackedPosition | null): void;
  toggleTrackedGuide(guide: TrackedGuide): void;
  clearTrackedGuides(): void;
  applyTrackedZoomToFit(surfaceWidthPx: number): void;
  rememberTrackedPlacement(id: ElementId): void;
  trackedPlacementProposals(targets: readonly ScalingTargetWidth[]): RememberedProposal[];
  setOverflowFlags(viewportId: string, ids: readonly ElementId[]): void;
  clearOverflowFlags(viewportIds: readonly string[]): void;
}

export interface PageActions {
  createPage(name: string): PageId;
  renamePage(id: PageId, changes: PageChanges): PageOutcome;
  reorderPages(id: PageId, direction: 'up' | 'down'): PageOutcome;
  setPageHome(id: PageId): PageOutcome;
  setPageErrorPage(id: PageId): PageOutcome;
  setPageHead(id: PageId, overrides: PageHeadOverrides | null): PageOutcome;
  deletePage(id: PageId): PageOutcome;
  duplicatePage(id: PageId): PageCreatedOutcome;
  createPageFromElement(pageId: PageId, elementId: ElementId): PageCreatedOutcome;
  copySubtreeToPage(sourcePageId: PageId, elementId: ElementId, targetPageId: PageId): PageOutcome;
  setPageMobileEnabled(pageId: PageId, enabled: boolean): PageOutcome;
  setSiteScript(text: string): void;
}

/** What a batch of token edits writes through: each edit sees the ones before it. */
export interface TokenBatchWriter {
  tokens(): readonly DesignToken[];
  addToken(draft: TokenDraft): TokenOutcome;
  updateToken(id: string, patch: TokenPatch): TokenOutcome;
}

export interface TokenActions {
  addToken(draft: TokenDraft): TokenOutcome;
  /**
   * Runs `plan` against a writer of additions and edits and keeps everything it wrote as one site-wide step,
   * so one undo takes the whole batch back and nothing else; answers what `plan` answered.
   */
  applyTokenBatch(plan: (writer: TokenBatchWriter) => unknown): unknown;
  updateToken(id: string, patch: TokenPatch): TokenOutcome;
  removeToken(id: string, options?: { inline?: boolean }): TokenOutcome;
  renameToken(oldId: string, newId: string): TokenOutcome;
  applyTokenToMatchingLiterals(id: string, scope: 'active' | 'all'): SweepReport;
  shadowToken(tokenId: string): ShadowOutcome;
  setShadowValue(pageId: PageId, elementId: ElementId, property: string, value: string): ShadowOutcome;
  resetTokenShadow(pageId: PageId, elementId: ElementId, property: string): void;
  addTheme(name: string): PageOutcome;
  removeTheme(id: string): PageOutcome;
  setDefaultTheme(id: string): PageOutcome;
}

export interface ScalingActions {
  /** Keeps the plan's records at `targets`; new records are made only at the targets in `createAt` (all of
   * `targets` when absent). */
  syncScalingPlan(pageId: PageId | null | undefined, targets: readonly string[], createAt?: readonly string[]): void;
  acceptScalingProposal(pageId: PageId | null | undefined, elementId: string, target: string): PageOutcome;
  rejectScalingProposal(pageId: PageId | null | undefined, elementId: string, target: string): PageOutcome;
  setScalingKind(pageId: PageId | null | undefined, elementId: string, target: string, kind: ScalingKind): PageOutcome;
  resolveAllScalingDefaults(pageId: PageId | null | undefined): void;
  applyScalingProposals(
    pageId: PageId | null | undefined,
    entries: readonly ScalingProposalEntry[],
  ): ScalingApplyReport;
  scalingPlanFor(pageId: PageId | null | undefined): ScalingPlan | null;
  acceptScalingStrategy(elementId: string, target: string): PageOutcome;
  chooseScalingStrategy(elementId: string, target: string, strategy: AnchorStrategy): PageOutcome;
}

export interface SiteDataActions {
  addBinding(draft: BindingDraft): BindingId;
  updateBinding(id: BindingId, draft: BindingDraft): Refusable;
  removeBinding(id: BindingId): void;
  setBackendConfig(config: BackendConfig | null | undefined): void;
  setDelivery(patch: Partial<SiteDelivery>): void;
  setAssets(record: SiteAssetsRecord): void;
  addImportedFont(record: SiteFontRecord): PageOutcome;
  removeImportedFont(id: string): void;
  addSpriteSymbol(symbol: SiteSpriteSymbol): PageOutcome;
  removeSpriteSymbol(symbol: SiteSpriteSymbol): void;
}

export type ProjectStoreActions = CoreActions &
  EditActions &
  WorkspaceActions &
  PageActions &
  TokenActions &
  ScalingActions &
  SiteDataActions;

export type ProjectStoreState = ProjectStoreData & ProjectStoreActions;
