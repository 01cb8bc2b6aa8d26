// The site's design tokens, local token shadows and named themes. The token list is site data (no undo
// step of its own); an action that rewrites pages as well (a rename, a removal that inlines, applying a token
// to matching values) is one site-wide step, undone and redone with the token list across every page.

import { withElements } from '../ir/insert';
import { copyRecord, hasOwn, ownValue, setOwn } from '../ir/own';
import { slugify, uniqueSlugId } from '../ir/site';
import { sortTokens, tokenCssName, tokenIdIssue, tokenValueRefusal } from '../ir/tokens';
import type { DesignToken, Element, ElementTree, PageId, StyleMap } from '../ir/types';
import { findElement } from '../ir/walk';
import {
  applyTokenToPages,
  inlineTokenInPages,
  renameTokenInPages,
  tokenReferenceLocations,
  type TokenRefLocation,
} from '../theme/sweeps';
import { addDirty, commitActive, gated, parkChange, type StoreContext, type StoreDraft } from './context';
import { writeStyle } from './editRules';
import { commitSiteStep } from './siteSteps';
import { LOAD_GATE_HELD_NOTICE } from './notices';
import type { PageOutcome, ProjectStoreState, ShadowOutcome, SweepReport, TokenActions, TokenOutcome } from './types';

const OK: PageOutcome = { ok: true, refused: '' };
const refusedToken = (refused: string, references: TokenRefLocation[] = []): TokenOutcome => ({
  ok: false,
  refused,
  references,
});
const tokenOk = (): TokenOutcome => ({ ok: true, refused: '', references: [] });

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
export function pagesInSiteOrder(state: ProjectStoreState): Record<string, ElementTree> {
  const record: Record<string, ElementTree> = {};
  for (const page of state.site.pages) {
    const tree = ownValue(state.pages, page.id);
    if (tree !== undefined && !hasOwn(record, page.id)) setOwn(record, page.id, tree);
  }
  return record;
}

/**
 * A shadow edit of one element, on the active page through the commit path; on another page written and
 * marked dirty, and parked as one step so a later undo there takes it back first instead of discarding it.
 */
function writeShadow(
  draft: StoreDraft,
  state: ProjectStoreState,
  pageId: PageId,
  edit: (element: Element) => Element | null,
  elementId: string,
): void {
  const tree = ownValue(state.pages, pageId);
  if (tree === undefined) return;
  const element = findElement(tree, elementId);
  if (element === null) return;
  const changed = edit(element);
  if (changed === null) return;
  const next = withElements(tree, [changed]);
  if (pageId === state.activePageId) {
    commitActive(draft, state, next);
    return;
  }
  parkChange(draft, state, pageId, next);
  addDirty(draft, [pageId]);
}

function withoutProperty(bag: StyleMap, property: string): StyleMap {
  const next = copyRecord(bag);
  delete next[property];
  return next;
}

export function createTokenActions(ctx: StoreContext): TokenActions {
  const { get, update } = ctx;

  const findToken = (state: ProjectStoreState, id: string) => state.site.tokens.find((token) => token.id === id);
  // A site-wide step is a step of its own: work in an open gesture is recorded first.
  const closeGesture = () => {
    if (get().gesture !== null) get().endGesture();
  };

  const setShadowValue = (pageId: PageId, elementId: string, property: string, value: string): ShadowOutcome => {
    const state = get();
    const token = state.site.tokens.find((each) => each.cssName === property);
    if (token === undefined) return { ok: false, refused: SHADOW_NO_TOKEN_FOR_PROPERTY };
    const refusal = tokenValueRefusal(token.kind, value);
    if (refusal !== null) return { ok: false, refused: refusal };
    update((draft, current) =>
      writeShadow(
        draft,
        current,
        pageId,
        (element) => {
          const base = element.style ?? {};
          const mobile = element.mobile;
          const mobileStyle = mobile?.style;
          const baseChanges = ownValue(base, property) !== value;
          const mobileChanges =
            mobileStyle !== undefined && mobileStyle !== null && hasOwn(mobileStyle, property) && mobileStyle[property] !== value;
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
        },
        elementId,
      ),
    );
    return OK;
  };

  const resetTokenShadow = (pageId: PageId, elementId: string, property: string): void =>
    update((draft, state) =>
      writeShadow(
        draft,
        state,
        pageId,
        (element) => {
          const base = element.style ?? {};
          const mobile = element.mobile;
          const inBase = hasOwn(base, property);
          const inMobile = mobile?.style !== undefined && mobile?.style !== null && hasOwn(mobile.style, property);
          if (!inBase && !inMobile) return null;
          const next = { ...element } as Element;
          if (inBase) next.style = withoutProperty(base, property);
          if (inMobile && mobile !== undefined) next.mobile = { ...mobile, style: withoutProperty(mobile.style, property) };
          return next;
        },
        elementId,
      ),
    );

  return {
    addToken: (draftToken) => {
      const state = get();
      const id = draftToken.id.trim();
      const issue = tokenIdIssue(id, state.site.tokens);
      if (issue !== null) return refusedToken(issue);
      const name = draftToken.name.trim();
      const token: DesignToken = {
        id,
        cssName: tokenCssName(id),
        name: name === '' ? id : name,
        kind: draftToken.kind,
        value: draftToken.value,
      };
      if (draftToken.description !== undefined && draftToken.description !== '') token.description = draftToken.description;
      // Nothing references a new token yet, so no page is marked.
      update((draft) => {
        draft.site.tokens = sortTokens([...state.site.tokens, token]);
      });
      return tokenOk();
    },

    updateToken: (id, patch) => {
      const token = findToken(get(), id);
      if (token === undefined) return refusedToken(notATokenSentence(id));
      const next: DesignToken = { ...token };
      if (patch.name !== undefined) next.name = patch.name;
      if (patch.kind !== undefined) next.kind = patch.kind;
      if (patch.value !== undefined) next.value = patch.value;
      if (patch.description !== undefined) {
        if (patch.description === '') delete next.description;
        else next.description = patch.description;
      }
      update((draft, state) => {
        draft.site.tokens = state.site.tokens.map((each) => (each.id === id ? next : each));
        // A reference resolves at compile time, so nothing is rewritten, but any page may use the token.
        if (next.value !== token.value) addDirty(draft, state.site.pages.map((page) => page.id));
      });
      return tokenOk();
    },

    removeToken: (id, options = {}) => {
      const state = get();
      const token = findToken(state, id);
      if (token === undefined) return refusedToken(notATokenSentence(id));
      const pages = pagesInSiteOrder(state);
      const references = tokenReferenceLocations(pages, id);
      if (references.length > 0 && options.inline !== true) {
        return refusedToken(
          `"${token.name}" is still referenced by ${referencePlaces(references)}. Inline its value into them, or remove the references first.`,
          references,
        );
      }
      closeGesture();
      update((draft, current) => {
        const tokens = current.site.tokens.filter((each) => each.id !== id);
        const outcome = references.length > 0 ? inlineTokenInPages(pagesInSiteOrder(current), id, token.value) : null;
        commitSiteStep(draft, current, tokens, outcome?.nextPages ?? {}, outcome?.changedPageIds ?? []);
      });
      return tokenOk();
    },

    renameToken: (oldId, newId) => {
      const state = get();
      const token = findToken(state, oldId);
      if (token === undefined) return refusedToken(notATokenSentence(oldId));
      const id = newId.trim();
      const issue = tokenIdIssue(
        id,
        state.site.tokens.filter((each) => each.id !== oldId),
      );
      if (issue !== null) return refusedToken(issue);
      closeGesture();
      update((draft, current) => {
        const outcome = renameTokenInPages(pagesInSiteOrder(current), oldId, id);
        const tokens = sortTokens(
          current.site.tokens.map((each) => (each.id === oldId ? { ...each, id, cssName: tokenCssName(id) } : each)),
        );
        commitSiteStep(draft, current, tokens, outcome.nextPages, outcome.changedPageIds);
      });
      return tokenOk();
    },

    applyTokenToMatchingLiterals: (id, scope): SweepReport => {
      const state = get();
      const token = findToken(state, id);
      if (token === undefined) return { ok: false, refused: notATokenSentence(id), pages: 0, elements: 0, replacements: 0 };
      const pageIds = scope === 'active' ? [state.activePageId] : state.site.pages.map((page) => page.id);
      closeGesture();
      const outcome = applyTokenToPages(pagesInSiteOrder(get()), pageIds, token);
      update((draft, current) => commitSiteStep(draft, current, current.site.tokens, outcome.nextPages, outcome.changedPageIds));
      return { ok: true, refused: '', pages: outcome.pages, elements: outcome.elements, replacements: outcome.replacements };
    },

    shadowToken: (tokenId) => {
      const state = get();
      const token = findToken(state, tokenId);
      if (token === undefined) return { ok: false, refused: `The site has no token named ${tokenId}.` };
      const first = state.selection[0];
      if (first === undefined) {
        return {
          ok: false,
          refused: 'Nothing is selected. Select the element you want to shadow this token for, then try again.',
        };
      }
      if (findElement(state.tree, first) === null) {
        return {
          ok: false,
          refused:
            'The selected element is not on this page. Select an element on the page you are editing, then try again.',
        };
      }
      update((draft, current) => {
        commitActive(draft, current, writeStyle(current.tree, first, { [token.cssName]: token.value }));
      });
      return OK;
    },

    setShadowValue: gated(ctx, () => get().setShadowValue, setShadowValue, () => ({
      ok: false,
      refused: LOAD_GATE_HELD_NOTICE,
    })),

    resetTokenShadow: gated(ctx, () => get().resetTokenShadow, resetTokenShadow, () => undefined),

    addTheme: (name) => {
      const trimmed = name.trim();
      if (trimmed === '') return { ok: false, refused: 'A theme must have a name. Type a name for the theme, then try again.' };
      update((draft, state) => {
        const themes = state.site.themes ?? [];
        const id = uniqueSlugId(
          slugify(trimmed),
          themes.map((theme) => theme.id),
        );
        // A new theme starts as the site looks now.
        draft.site.themes = [...themes, { id, name: trimmed, tokens: sortTokens(state.site.tokens) }];
        if (state.site.defaultThemeId === undefined) draft.site.defaultThemeId = id;
      });
      return OK;
    },

    removeTheme: (id) => {
      const themes = get().site.themes ?? [];
      if (!themes.some((theme) => theme.id === id)) {
        return { ok: false, refused: `No theme with the id "${id}" exists in this site.` };
      }
      update((draft, state) => {
        const remaining = themes.filter((theme) => theme.id !== id);
        if (remaining.length === 0) {
          // Back to the site's one implicit theme.
          delete draft.site.themes;
          delete draft.site.defaultThemeId;
          return;
        }
        draft.site.themes = remaining;
        if (state.site.defaultThemeId === id) draft.site.defaultThemeId = remaining[0].id;
      });
      return OK;
    },

    setDefaultTheme: (id) => {
      if (!(get().site.themes ?? []).some((theme) => theme.id === id)) {
        return { ok: false, refused: `No theme with the id "${id}" exists in this site.` };
      }
      update((draft) => {
        draft.site.defaultThemeId = id;
      });
      return OK;
    },
  };
}
