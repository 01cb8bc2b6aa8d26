// The context one compile hands to every pass, the one way a pass raises a warning, and the facts several
// passes read the same way (the theme's token ids, the way up from a routed page to the export root).

import type { ElementId } from '../ir/ids';
import type { Element, ElementTree } from '../ir/types';
import { pageElements } from './pageWalk';
import { rootPrefixFor } from './references';
import type { CompileOptions, CompilerWarning, CompilerWarningCode, EmitContext, SnippetCssPlan } from './types';

export const EMPTY_SNIPPET_CSS_PLAN: SnippetCssPlan = { shared: [], scoped: [], instanceClasses: new Map() };

function requirementsOf(element: Element): unknown[] {
  return Array.isArray(element.requires) ? element.requires : [];
}

/** The roles of every answered requirement on the page, in document order. */
export function carriedRolesOf(tree: ElementTree): Set<string> {
  const roles = new Set<string>();
  for (const element of pageElements(tree)) {
    for (const requirement of requirementsOf(element)) {
      if (typeof requirement !== 'object' || requirement === null) continue;
      const { role, satisfied } = requirement as { role?: unknown; satisfied?: unknown };
      if (satisfied === true && typeof role === 'string') roles.add(role);
    }
  }
  return roles;
}

export function createEmitContext(tree: ElementTree, options: CompileOptions): EmitContext {
  return {
    options,
    warnings: [],
    reported: new Set(),
    carriedRoles: carriedRolesOf(tree),
    snippetCss: EMPTY_SNIPPET_CSS_PLAN,
    rootPrefix: rootPrefixFor(options.pages, options.currentPageId),
    raised: [],
  };
}

/** Records one warning once: a defect two passes notice is one warning. */
export function warn(
  context: EmitContext,
  code: CompilerWarningCode,
  elementId: ElementId | string | null,
  message: string,
): void {
  const warning: CompilerWarning = { code, elementId: (elementId ?? null) as ElementId | null, message };
  context.raised?.push(warning);
  const identity = warningIdentity(warning);
  if (context.reported.has(identity)) return;
  context.reported.add(identity);
  context.warnings.push(warning);
}

function warningIdentity(warning: CompilerWarning): string {
  return `${warning.code}:${warning.elementId ?? 'document'}:${warning.message}`;
}

/** The warnings a compile answers for everything it raised in this order: each defect once, first place kept. */
export function distinctWarnings(raised: Iterable<CompilerWarning>): CompilerWarning[] {
  const seen = new Set<string>();
  const out: CompilerWarning[] = [];
  for (const warning of raised) {
    const identity = warningIdentity(warning);
    if (seen.has(identity)) continue;
    seen.add(identity);
    out.push(warning);
  }
  return out;
}

/**
 * The token ids the supplied theme defines (with named themes, those the themes hold), or null when there is
 * nothing to check against (no theme, or no token at all): then a value naming a token is never reported as
 * unresolved.
 */
export function themeTokenIds(options: CompileOptions): Set<string> | null {
  const theme = options.theme;
  if (theme === undefined || theme === null) return null;
  const ids = new Set<string>();
  const add = (tokens: unknown) => {
    if (!Array.isArray(tokens)) return;
    for (const token of tokens) if (typeof token?.id === 'string') ids.add(token.id);
  };
  // With named themes the stylesheet declares only the themes' tokens, so a site token no theme holds
  // resolves nowhere and a reference to it must be reported.
  const named = Array.isArray(theme.themes)
    ? theme.themes.filter((each) => typeof each === 'object' && each !== null)
    : [];
  if (named.length > 0) {
    for (const each of named) add(each.tokens);
    return ids;
  }
  add(theme.tokens);
  return ids.size === 0 ? null : ids;
}

const tokenIdMemo = new WeakMap<EmitContext, Set<string> | null>();

/** `themeTokenIds` of the compile's options, read once per compile: every element's rules consult it. */
export function knownTokenIds(context: EmitContext): Set<string> | null {
  if (tokenIdMemo.has(context)) return tokenIdMemo.get(context) ?? null;
  const ids = themeTokenIds(context.options);
  tokenIdMemo.set(context, ids);
  return ids;
}

/** The compile's indentation unit. */
export function indentOf(context: EmitContext): string {
  return typeof context.options.indent === 'string' ? context.options.indent : '  ';
}
