// The site's design tokens, local token shadows and named themes as action records. Adding a token is site
// data with no undo step of its own (nothing uses it yet); an edit of a token (its value repaints every page
// that uses it) and an action that rewrites pages as well (a rename, a removal that inlines, applying a token
// to matching values) is one site-wide step, undone and redone with the token list across every page. A
// shadow edit is one step on the page it edits.

import { withElements } from '../../ir/insert';
import { copyRecord, hasOwn, ownValue, setOwn } from '../../ir/own';
import { slugify, uniqueSlugId } from '../../ir/site';
import { sortTokens, tokenCssName, tokenIdIssue, tokenValueRefusal, tokenValueSafetyRefusal } from '../../ir/tokens';
import type { DesignToken, Element, ElementTree, PageId, Site, StyleMap } from '../../ir/types';
import { findElement } from '../../ir/walk';
import {
  applyTokenToPages,
  inlineTokenInPages,
  renameTokenInPages,
  tokenReferenceLocations,
  type TokenRefLocation,
} from '../../theme/sweeps';
import { writeStyle } from '../editRules';
import { LOAD_GATE_HELD_NOTICE } from '../notices';
import type {
  PageOutcome,
  ShadowOutcome,
  SweepReport,
  TokenBatchWriter,
  TokenDraft,
  TokenOutcome,
  TokenPatch,
} from '../types';
import { isMove, isRefusal, type ActionAnswer, type ActionRecord, type ActionView, type Change } from './record';
import { NOT_REFUSED } from '../../ir/refusal';

const OK: PageOutcome = { ok: true, refused: NOT_REFUSED };
const refusedToken = (refused: string, references: TokenRefLocation[] = []) => ({
  refused,
  result: { ok: false, refused, references } as TokenOutcome,
});
const tokenOk = (): TokenOutcome => ({ ok: true, refused: NOT_REFUSED, references: [] });
const refusedPage = (refused: string) => ({ refused, result: { ok: false, refused } });

export function notATokenSentence(id: string): string {
  return `"${id}" is not a token in this site.`;
}

export const SHADOW_NO_TOKEN_FOR_PROPERTY =
  'The site declares no token whose shadow this property is, so there is no value to edit. Edit the value from the row of the token it shadows, in the shadowed-tokens list.';

/** "{n} style value(s)" and "{n} parameter value(s)", joined by " and ", style first. */
export function referencePlaces(references: readonly TokenRefLocation[]): string {
  const count = (source: TokenRefLocation['source']) => references.filter((each) => each.source === source).length;
  const phrase = (n: number, word: string) => `${n} ${word} value${n === 1 ? '' : 's'}`;
  const parts: string[] = [];
  if (count('style') > 0) parts.push(phrase(count('style'), 'style'));
  if (count('parameter') > 0) parts.push(phrase(count('parameter'), 'parameter'));
  return parts.join(' and ');
}

/** Every page's tree, keyed in site order, so sweeps report in the order the user sees the pages. */
export function pagesInSiteOrder(view: ActionView): Record<string, ElementTree> {
  const record: Record<string, ElementTree> = {};
  for (const page of view.site.pages) {
    const tree = ownValue(view.pages, page.id);
    if (tree !== undefined && !hasOwn(record, page.id)) setOwn(record, page.id, tree);
  }
  return record;
}

const findToken = (view: ActionView, id: string) => view.site.tokens.find((token) => token.id === id);
const withTokens = (view: ActionView, tokens: DesignToken[]): Site => ({ ...view.site, tokens });

/**
 * The site with its token list and every named theme's list edited alike. A theme is a copy of the tokens
 * with values of its own, but the same ids: a token renamed, removed or added on the site is renamed,
 * removed or added in each theme too, or a page would name a token the stylesheet no longer declares.
 */
function withTokensAndThemes(
  view: ActionView,
  tokens: DesignToken[],
  edit: (list: readonly DesignToken[]) => DesignToken[],
): Site {
  const site = withTokens(view, tokens);
  const themes = view.site.themes;
  if (themes === undefined || themes.length === 0) return site;
  site.themes = themes.map((theme) => {
    const list = Array.isArray(theme.tokens) ? theme.tokens : [];
    const next = edit(list);
    return next.length === list.length && next.every((token, i) => token === list[i])
      ? theme
      : { ...theme, tokens: next };
  });
  return site;
}

/** The trees a sweep rewrote, for a site step: only the pages it names. */
function sweptPages(outcome: {
  nextPages: Record<string, ElementTree>;
  changedPageIds: readonly PageId[];
}): Record<PageId, ElementTree> {
  const pages = {} as Record<PageId, ElementTree>;
  for (const id of outcome.changedPageIds) setOwn(pages, id, outcome.nextPages[id]);
  return pages;
}

/** A shadow edit of one element of a page, as one step on that page; nothing when the element is unchanged. */
function shadowEdit(
  view: ActionView,
  pageId: PageId,
  elementId: string,
  edit: (element: Element) => Element | null,
): Change<void> {
  const tree = ownValue(view.pages, pageId);
  const element = tree === undefined ? null : findElement(tree, elementId);
  const changed = element === null ? null : edit(element);
  if (tree === undefined || changed === null) return { result: undefined };
  const pages = {} as Record<PageId, ElementTree>;
  setOwn(pages, pageId, withElements(tree, [changed]));
  return { pages, result: undefined };
}

function withoutProperty(bag: StyleMap, property: string): StyleMap {
  const next = copyRecord(bag);
  delete next[property];
  return next;
}

function shadowValue(
  view: ActionView,
  pageId: PageId,
  elementId: string,
  property: string,
  value: string,
): ActionAnswer<ShadowOutcome> {
  const token = view.site.tokens.find((each) => each.cssName === property);
  if (token === undefined) return refusedPage(SHADOW_NO_TOKEN_FOR_PROPERTY);
  const refusal = tokenValueRefusal(token.kind, value);
  if (refusal !== null) return refusedPage(refusal);
  const change = shadowEdit(view, pageId, elementId, (element) => {
    const base = element.style ?? {};
    const mobile = element.mobile;
    const mobileStyle = mobile?.style;
    const baseChanges = ownValue(base, property) !== value;
    const mobileChanges =
      mobileStyle !== undefined &&
      mobileStyle !== null &&
      hasOwn(mobileStyle, property) &&
      mobileStyle[property] !== value;
    if (!baseChanges && !mobileChanges) return null;
    const next = { ...element } as Element;
    if (baseChanges) {
      const style = copyRecord(base);
      setOwn(style, property, value);
      next.style = style;
    }
    if (mobileChanges && mobile !== undefined) {
      const style = copyRecord(mobileStyle as StyleMap);
      setOwn(style, property, value);
      next.mobile = { ...mobile, style };
    }
    return next;
  });
  return { ...change, result: OK };
}

function resetShadow(view: ActionView, pageId: PageId, elementId: string, property: string): Change<void> {
  return shadowEdit(view, pageId, elementId, (element) => {
    const base = element.style ?? {};
    const mobile = element.mobile;
    const inBase = hasOwn(base, property);
    const inMobile = mobile?.style !== undefined && mobile?.style !== null && hasOwn(mobile.style, property);
    if (!inBase && !inMobile) return null;
    const next = { ...element } as Element;
    if (inBase) next.style = withoutProperty(base, property);
    if (inMobile && mobile !== undefined) next.mobile = { ...mobile, style: withoutProperty(mobile.style, property) };
    return next;
  });
}

function added(view: ActionView, draft: TokenDraft): ActionAnswer<TokenOutcome> {
  const id = draft.id.trim();
  const issue = tokenIdIssue(id, view.site.tokens);
  if (issue !== null) return refusedToken(issue);
  // A value that would end its declaration or run script never reaches the stylesheet.
  const unsafe = tokenValueSafetyRefusal(draft.value);
  if (unsafe !== null) return refusedToken(unsafe);
  const name = draft.name.trim();
  const token: DesignToken = {
    id,
    cssName: tokenCssName(id),
    name: name === '' ? id : name,
    kind: draft.kind,
    value: draft.value,
  };
  if (draft.description !== undefined && draft.description !== '') token.description = draft.description;
  // Nothing references a new token yet, so no page is marked. A theme has no value of its own for it yet.
  const site = withTokensAndThemes(view, sortTokens([...view.site.tokens, token]), (list) =>
    list.some((each) => each.id === id) ? [...list] : sortTokens([...list, token]),
  );
  return { site, result: tokenOk() };
}

function updated(view: ActionView, id: string, patch: TokenPatch): ActionAnswer<TokenOutcome> {
  const token = findToken(view, id);
  if (token === undefined) return refusedToken(notATokenSentence(id));
  const unsafe = patch.value === undefined ? null : tokenValueSafetyRefusal(patch.value);
  if (unsafe !== null) return refusedToken(unsafe);
  const next: DesignToken = { ...token };
  if (patch.name !== undefined) next.name = patch.name;
  if (patch.kind !== undefined) next.kind = patch.kind;
  if (patch.value !== undefined) next.value = patch.value;
  if (patch.description !== undefined) {
    if (patch.description === '') delete next.description;
    else next.description = patch.description;
  }
  const same =
    next.name === token.name &&
    next.kind === token.kind &&
    next.value === token.value &&
    next.description === token.description;
  // An edit that changes nothing is no step.
  if (same) return { result: tokenOk() };
  return {
    site: withTokens(
      view,
      view.site.tokens.map((each) => (each.id === id ? next : each)),
    ),
    // A reference resolves at compile time, so nothing is rewritten, but any page may use the token.
    dirty: next.value !== token.value ? view.site.pages.map((page) => page.id) : undefined,
    result: tokenOk(),
  };
}

function removed(view: ActionView, id: string, options: { inline?: boolean } = {}): ActionAnswer<TokenOutcome> {
  const token = findToken(view, id);
  if (token === undefined) return refusedToken(notATokenSentence(id));
  const pages = pagesInSiteOrder(view);
  const references = tokenReferenceLocations(pages, id);
  if (references.length > 0 && options.inline !== true) {
    return refusedToken(
      `"${token.name}" is still referenced by ${referencePlaces(references)}. Inline its value into them, or remove the references first.`,
      references,
    );
  }
  const tokens = view.site.tokens.filter((each) => each.id !== id);
  const outcome = references.length > 0 ? inlineTokenInPages(pages, id, token.value) : null;
  const site = withTokensAndThemes(view, tokens, (list) => list.filter((each) => each.id !== id));
  return { site, pages: outcome === null ? {} : sweptPages(outcome), result: tokenOk() };
}

function renamed(view: ActionView, oldId: string, newId: string): ActionAnswer<TokenOutcome> {
  const token = findToken(view, oldId);
  if (token === undefined) return refusedToken(notATokenSentence(oldId));
  const id = newId.trim();
  const issue = tokenIdIssue(
    id,
    view.site.tokens.filter((each) => each.id !== oldId),
  );
  if (issue !== null) return refusedToken(issue);
  const outcome = renameTokenInPages(pagesInSiteOrder(view), oldId, id);
  const renameIn = (list: readonly DesignToken[]) =>
    sortTokens(
      list
        .filter((each) => each.id !== id || id === oldId)
        .map((each) => (each.id === oldId ? { ...each, id, cssName: tokenCssName(id) } : each)),
    );
  const tokens = renameIn(view.site.tokens);
  const site = withTokensAndThemes(view, tokens, (list) =>
    list.some((each) => each.id === oldId) ? renameIn(list) : [...list],
  );
  return { site, pages: sweptPages(outcome), result: tokenOk() };
}

function appliedToLiterals(view: ActionView, id: string, scope: 'active' | 'all'): ActionAnswer<SweepReport> {
  const token = findToken(view, id);
  if (token === undefined) {
    const refused = notATokenSentence(id);
    return { refused, result: { ok: false, refused, pages: 0, elements: 0, replacements: 0 } };
  }
  const pageIds = scope === 'active' ? [view.activePageId] : view.site.pages.map((page) => page.id);
  const outcome = applyTokenToPages(pagesInSiteOrder(view), pageIds, token);
  return {
    pages: sweptPages(outcome),
    result: {
      ok: true,
      refused: NOT_REFUSED,
      pages: outcome.pages,
      elements: outcome.elements,
      replacements: outcome.replacements,
    },
  };
}

function shadowed(view: ActionView, tokenId: string): ActionAnswer<ShadowOutcome> {
  const token = findToken(view, tokenId);
  if (token === undefined) return refusedPage(`The site has no token named ${tokenId}.`);
  const first = view.selection[0];
  if (first === undefined)
    return refusedPage('Nothing is selected. Select the element you want to shadow this token for, then try again.');
  if (findElement(view.tree, first) === null) {
    return refusedPage(
      'The selected element is not on this page. Select an element on the page you are editing, then try again.',
    );
  }
  return { tree: writeStyle(view.tree, first, { [token.cssName]: token.value }), result: OK };
}

const noTheme = (id: string) => refusedPage(`No theme with the id "${id}" exists in this site.`);

/** A batch of additions and edits, each run on the site the ones before it left, kept as one site step. */
function batched(view: ActionView, plan: (writer: TokenBatchWriter) => unknown): ActionAnswer<unknown> {
  let current: ActionView = view;
  const dirty = new Set<PageId>();
  const take = (answer: ActionAnswer<TokenOutcome>): TokenOutcome => {
    if (isRefusal(answer) || isMove(answer)) return answer.result;
    if (answer.site !== undefined) current = { ...current, site: answer.site };
    for (const id of answer.dirty ?? []) dirty.add(id);
    return answer.result;
  };
  const result = plan({
    tokens: () => current.site.tokens,
    addToken: (draft) => take(added(current, draft)),
    updateToken: (id, patch) => take(updated(current, id, patch)),
  });
  if (current.site === view.site) return { result };
  return { site: current.site, dirty: [...dirty], result };
}

export const TOKEN_ACTIONS = {
  addToken: { name: 'addToken', capture: 'none', run: added } satisfies ActionRecord<[TokenDraft], TokenOutcome>,
  applyTokenBatch: { name: 'applyTokenBatch', capture: 'site-step', run: batched } satisfies ActionRecord<
    [(writer: TokenBatchWriter) => unknown],
    unknown
  >,
  updateToken: { name: 'updateToken', capture: 'site-step', run: updated } satisfies ActionRecord<
    [string, TokenPatch],
    TokenOutcome
  >,
  removeToken: { name: 'removeToken', capture: 'site-step', run: removed } satisfies ActionRecord<
    [string, { inline?: boolean }?],
    TokenOutcome
  >,
  renameToken: { name: 'renameToken', capture: 'site-step', run: renamed } satisfies ActionRecord<
    [string, string],
    TokenOutcome
  >,
  applyTokenToMatchingLiterals: {
    name: 'applyTokenToMatchingLiterals',
    capture: 'site-step',
    run: appliedToLiterals,
  } satisfies ActionRecord<[string, 'active' | 'all'], SweepReport>,
  shadowToken: { name: 'shadowToken', capture: 'step', run: shadowed } satisfies ActionRecord<[string], ShadowOutcome>,
  setShadowValue: {
    name: 'setShadowValue',
    capture: 'step',
    run: shadowValue,
    held: () => ({ ok: false, refused: LOAD_GATE_HELD_NOTICE }),
  } satisfies ActionRecord<[PageId, string, string, string], ShadowOutcome>,
  resetTokenShadow: {
    name: 'resetTokenShadow',
    capture: 'step',
    run: resetShadow,
    held: () => undefined,
  } satisfies ActionRecord<[PageId, string, string], void>,

  addTheme: {
    name: 'addTheme',
    capture: 'none',
    run: (view, name) => {
      const trimmed = name.trim();
      if (trimmed === '') return refusedPage('A theme must have a name. Type a name for the theme, then try again.');
      const themes = view.site.themes ?? [];
      const id = uniqueSlugId(
        slugify(trimmed),
        themes.map((theme) => theme.id),
      );
      // A new theme starts as the site looks now.
      const site: Site = {
        ...view.site,
        themes: [...themes, { id, name: trimmed, tokens: sortTokens(view.site.tokens) }],
      };
      if (view.site.defaultThemeId === undefined) site.defaultThemeId = id;
      return { site, result: OK };
    },
  } satisfies ActionRecord<[string], PageOutcome>,

  removeTheme: {
    name: 'removeTheme',
    capture: 'none',
    run: (view, id) => {
      const themes = view.site.themes ?? [];
      if (!themes.some((theme) => theme.id === id)) return noTheme(id);
      const remaining = themes.filter((theme) => theme.id !== id);
      const site: Site = { ...view.site, themes: remaining };
      if (remaining.length === 0) {
        // Back to the site's one implicit theme.
        delete site.themes;
        delete site.defaultThemeId;
      } else if (view.site.defaultThemeId === id) {
        site.defaultThemeId = remaining[0].id;
      }
      return { site, result: OK };
    },
  } satisfies ActionRecord<[string], PageOutcome>,

  setDefaultTheme: {
    name: 'setDefaultTheme',
    capture: 'none',
    run: (view, id) =>
      (view.site.themes ?? []).some((theme) => theme.id === id)
        ? { site: { ...view.site, defaultThemeId: id }, result: OK }
        : noTheme(id),
  } satisfies ActionRecord<[string], PageOutcome>,
};
