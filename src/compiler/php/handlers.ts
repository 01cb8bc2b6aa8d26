// The handlers a page (or a whole site) places, collected into one deterministic route table: the same
// library always gives the same table whatever the order of the tree, and no handler function ships
// unreachable behind another.

import type { HandlerDeclaration, SnippetRegistry } from '../../corpus/snippetRecord';
import { hasOwn } from '../../ir/own';
import type { ElementTree } from '../../ir/types';
import { compareCodePoints } from '../../ir/walk';
import { pageElements } from '../pageWalk';

/** One handler record a page places. */
export interface ResolvedHandler {
  snippetId: string;
  declaration: HandlerDeclaration;
  /** The record's handler function, verbatim; the empty text when it has none. */
  php: string;
}

export interface HandlerRoute {
  route: string;
  method: 'GET' | 'POST';
  snippetId: string;
  /** The PHP function the dispatcher calls. */
  handler: string;
}

/** "mx_handler_" and the record id with each "-" written as "_". */
export function handlerFunctionName(snippetId: string): string {
  return `mx_handler_${snippetId.replaceAll('-', '_')}`;
}

// A declaration read from a record is outside data: only a route starting with "/" and one of the two
// methods a form can send make a handler the dispatcher can ever reach.
function usableDeclaration(value: unknown): HandlerDeclaration | null {
  if (typeof value !== 'object' || value === null) return null;
  const declaration = value as Partial<HandlerDeclaration>;
  if (typeof declaration.route !== 'string' || !declaration.route.startsWith('/')) return null;
  if (declaration.method !== 'GET' && declaration.method !== 'POST') return null;
  return {
    route: declaration.route,
    method: declaration.method,
    schema: Array.isArray(declaration.schema) ? declaration.schema : [],
  };
}

function compareHandlers(
  a: { route: string; method: string; id: string },
  b: { route: string; method: string; id: string },
): number {
  return (
    compareCodePoints(a.route, b.route) ||
    (a.method === b.method ? 0 : a.method === 'GET' ? -1 : 1) ||
    compareCodePoints(a.id, b.id)
  );
}

function byRouteTable(a: ResolvedHandler, b: ResolvedHandler): number {
  return compareHandlers(
    { route: a.declaration.route, method: a.declaration.method, id: a.snippetId },
    { route: b.declaration.route, method: b.declaration.method, id: b.snippetId },
  );
}

/** The first placement of each handler record, over the trees in order, each in document order. */
function placedHandlers(trees: readonly ElementTree[], registry: SnippetRegistry): ResolvedHandler[] {
  const seen = new Set<string>();
  const out: ResolvedHandler[] = [];
  for (const tree of trees) {
    for (const element of pageElements(tree)) {
      const id: unknown = element.type === 'snippet' ? element.snippetId : undefined;
      if (typeof id !== 'string' || seen.has(id) || !hasOwn(registry, id)) continue;
      const record = registry[id];
      const declaration = usableDeclaration(record?.handler);
      if (declaration === null) continue;
      seen.add(id);
      const php = record.code_blocks?.php_code;
      out.push({ snippetId: id, declaration, php: typeof php === 'string' ? php : '' });
    }
  }
  return out;
}

/** Sorted by route, GET before POST, then record id; the first (smallest id) of each route and method kept. */
export function oneHandlerPerRoute(handlers: readonly ResolvedHandler[]): ResolvedHandler[] {
  const sorted = [...handlers].sort(byRouteTable);
  const taken = new Set<string>();
  return sorted.filter((handler) => {
    const key = `${handler.declaration.method} ${handler.declaration.route}`;
    if (taken.has(key)) return false;
    taken.add(key);
    return true;
  });
}

/** The handlers one page places, one per route and method, in route-table order. */
export function collectHandlers(tree: ElementTree, registry: SnippetRegistry): ResolvedHandler[] {
  const kept = handlerMemo.get(tree);
  if (kept !== undefined && kept.registry === registry) return [...kept.handlers];
  const handlers = oneHandlerPerRoute(placedHandlers([tree], registry));
  handlerMemo.set(tree, { registry, handlers });
  return [...handlers];
}

// A compile asks three times (form warnings, form scripts, the runtime files) about one tree it never changes.
const handlerMemo = new WeakMap<ElementTree, { registry: SnippetRegistry; handlers: ResolvedHandler[] }>();

/** The same over every page of a site: the first placement of each record across the trees. */
export function collectSiteHandlers(trees: readonly ElementTree[], registry: SnippetRegistry): ResolvedHandler[] {
  return oneHandlerPerRoute(placedHandlers(trees, registry));
}

export function routeTable(handlers: readonly ResolvedHandler[]): HandlerRoute[] {
  return handlers
    .map((handler) => ({
      route: handler.declaration.route,
      method: handler.declaration.method,
      snippetId: handler.snippetId,
      handler: handlerFunctionName(handler.snippetId),
    }))
    .sort((a, b) => compareHandlers({ ...a, id: a.snippetId }, { ...b, id: b.snippetId }));
}

/** Whether an entry has exactly this route (a trailing slash matters) and this method in upper case. */
export function hasRoute(routes: readonly HandlerRoute[], route: string, method: string): boolean {
  const wanted = method.toUpperCase();
  return routes.some((entry) => entry.route === route && entry.method === wanted);
}
