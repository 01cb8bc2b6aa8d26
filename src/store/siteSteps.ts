// Site-wide steps: one user step that changed the site's token list and several pages (a token rename, a
// removal that inlines its value, applying a token to matching values). The step goes on the active page's
// history and on the parked history of every other page it changed, the same step object on each; undoing
// or redoing it on any of them moves all of them and the token list together, so no page is ever left naming
// a token the site does not define.
//
// A page that has moved on since the step (later steps above it) is first taken back through those steps,
// each exactly and onto its redo stack in order, so every page's history stays a sequence that replays to its
// tree. A new step on a page drops its redo stack; a site step dropped there is dropped on every page, with
// whatever was redone after it.

import { treeChange, type Direction } from '../ir/treeChange';
import { sortTokens } from '../ir/tokens';
import type { DesignToken, ElementTree, PageId, SiteTheme } from '../ir/types';
import { hasOwn, setOwn } from '../ir/own';
import {
  addDirty,
  Histories,
  parkChange,
  pushCapped,
  sealed,
  sealedStack,
  setActiveTree,
  setInvented,
  stampPage,
  stepBetween,
  type StoreDraft,
} from './context';
import { moveScalingSteps } from './scalingSteps';
import type { HistoryEntry, ProjectStoreState, SiteStep } from './types';

/**
 * Commits a site-wide step: the token list becomes `tokens`, and every page in `nextPages` takes its tree. A
 * step that changes the token list alone still is one, on the active page's history; one that changes
 * nothing at all records nothing.
 */
export function commitSiteStep(
  draft: StoreDraft,
  state: ProjectStoreState,
  tokens: DesignToken[],
  nextPages: Readonly<Record<string, ElementTree>>,
  changedPageIds: readonly PageId[],
  themesAfter: readonly SiteTheme[] | undefined = state.site.themes,
): void {
  draft.site.tokens = tokens;
  if (changedPageIds.length === 0 && tokens === state.site.tokens) return;
  const themes = themeChanges(state.site.themes, themesAfter);
  const active = state.activePageId;
  const pages = {} as Record<PageId, ReturnType<typeof treeChange>>;
  for (const pageId of changedPageIds) setOwn(pages, pageId, treeChange(state.pages[pageId], nextPages[pageId]));
  if (!hasOwn(pages, active)) setOwn(pages, active, treeChange(state.tree, state.tree));
  const site: SiteStep = sealed({
    seq: nextSiteSeq(state),
    tokens: { before: state.site.tokens, after: tokens },
    ...(themes === null ? {} : { themes }),
    pages,
  });

  // The redo stacks of every page the step touches are dropped, and with them any site step they held.
  const histories = new Histories(state);
  for (const pageId of Object.keys(pages) as PageId[]) histories.dropRedo(pageId);
  histories.commit(draft);

  const activeNext = changedPageIds.includes(active) ? nextPages[active] : state.tree;
  draft.past = pushCapped(
    state.past,
    stepBetween(state.tree, activeNext, state.synthesizedPages.includes(active), site),
  );
  draft.future = sealedStack([]);
  draft.changeCount = state.changeCount + 1;
  stampPage(draft, active);
  if (activeNext !== state.tree) {
    setActiveTree(draft, state, activeNext);
    setInvented(draft, active, false);
  }
  for (const pageId of changedPageIds) {
    if (pageId === active) continue;
    parkChange(draft, state, pageId, nextPages[pageId], site);
  }
  addDirty(draft, changedPageIds);
}

/** One more than any site step any page's history holds. */
function nextSiteSeq(state: ProjectStoreState): number {
  let top = 0;
  const visit = (list: readonly HistoryEntry[]) => {
    for (const entry of list) if (entry.site !== undefined && entry.site.seq > top) top = entry.site.seq;
  };
  visit(state.past);
  visit(state.future);
  for (const parked of Object.values(state.pageHistory)) {
    visit(parked.past);
    visit(parked.future);
  }
  return top + 1;
}

/**
 * Undoes or redoes the site step at the top of the active page's past (undo) or future (redo) on every page
 * it touched, and the token list with them. An open gesture's edits are recorded as a step of their own first,
 * so they are taken back with it and come back on redo.
 */
export function moveSiteStep(
  draft: StoreDraft,
  state: ProjectStoreState,
  entry: HistoryEntry,
  direction: Direction,
): void {
  const site = entry.site as SiteStep;
  const gesture = state.gesture;
  const gestureStep =
    direction === 'undo' && gesture !== null && gesture.base !== state.tree
      ? stepBetween(gesture.base, state.tree, gesture.synthesized)
      : null;
  const histories = new Histories(state, gestureStep);
  histories.move(site, direction);
  histories.commit(draft);
  let tokens = state.site.tokens;
  let themes = state.site.themes;
  for (const moved of histories.movedSites) {
    tokens = tokensAcross(tokens, moved.tokens, direction);
    const changed = moved.themes;
    if (changed !== undefined && themes !== undefined) {
      themes = themes.map((theme) =>
        hasOwn(changed, theme.id)
          ? { ...theme, tokens: tokensAcross(theme.tokens, changed[theme.id], direction) }
          : theme,
      );
    }
  }
  draft.site.tokens = tokens;
  if (themes !== state.site.themes) draft.site.themes = themes;
  moveScalingSteps(draft, state.site, histories.movedScaling, direction);
}

/** The token lists of the themes present on both sides that changed, by theme id; null when none did. */
function themeChanges(
  before: readonly SiteTheme[] | undefined,
  after: readonly SiteTheme[] | undefined,
): SiteStep['themes'] | null {
  if (before === undefined || after === undefined || before === after) return null;
  const out: NonNullable<SiteStep['themes']> = {};
  let any = false;
  for (const theme of after) {
    const old = before.find((each) => each.id === theme.id);
    if (old === undefined || old.tokens === theme.tokens) continue;
    setOwn(out, theme.id, { before: old.tokens, after: theme.tokens });
    any = true;
  }
  return any ? out : null;
}

/**
 * The token list with the step's own token changes taken back or made again, whatever other steps did to
 * the list meanwhile: pages' histories are undone in any order across pages, so the list moves by what the
 * step changed (the tokens it took out and put in), never back to a copy of the whole list.
 */
function tokensAcross(
  current: readonly DesignToken[],
  lists: { before: DesignToken[]; after: DesignToken[] },
  direction: Direction,
): DesignToken[] {
  const { before, after } = lists;
  if (before === after) return current as DesignToken[];
  const [from, to] = direction === 'undo' ? [after, before] : [before, after];
  const leaving = new Set(from.filter((token) => !to.includes(token)).map((token) => token.id));
  const arriving = to.filter((token) => !from.includes(token));
  const kept = current.filter((token) => !leaving.has(token.id) && !arriving.some((each) => each.id === token.id));
  return sortTokens([...kept, ...arriving]);
}
