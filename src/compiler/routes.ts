// The route table of the form handlers a page places: one handler per route and method, chosen the same way
// whatever the order of the tree. The markup pass reads it to tell which forms nothing answers; the script
// pass and the generated PHP runtime read the same table.

import type { HandlerDeclaration, SnippetRegistry } from '../corpus/snippetRecord';
import { isPlainRecord, ownValue } from '../ir/own';
import type { ElementTree } from '../ir/types';
import { compareCodePoints, walkTree } from '../ir/walk';

export interface ResolvedHandler {
  snippetId: string;
  declaration: HandlerDeclaration;
  /** The record's handler function, verbatim; empty when it has none. */
  php: string;
}

export interface HandlerRoute {
  route: string;
  method: 'GET' | 'POST';
  snippetId: string;
  /** The PHP function name. */
  handler: string;
}

/** "mx_handler_" and the id with each "-" written as "_". */
export function handlerFunctionName(snippetId: string): string {
  return `mx_handler_${snippetId.replace(/-/g, '_')}`;
}

function handlerOf(record: unknown): HandlerDeclaration | null {
  if (!isPlainRecord(record) || !isPlainRecord(record.handler)) return null;
  const { route, method, schema } = record.handler;
  if (typeof route !== 'string' || (method !== 'GET' && method !== 'POST')) return null;
  return { route, method, schema: Array.isArray(schema) ? (schema as HandlerDeclaration['schema']) : [] };
}

function byRouteMethodId(left: { route: string; method: string; id: string }, right: { route: string; method: string; id: string }): number {
  return (
    compareCodePoints(left.route, right.route) ||
    (left.method === right.method ? 0 : left.method === 'GET' ? -1 : 1) ||
    compareCodePoints(left.id, right.id)
  );
}

/** The first placement of each handler record, sorted; the smallest record id wins a route and method. */
export function collectHandlers(tree: ElementTree, registry: SnippetRegistry | undefined): ResolvedHandler[] {
  if (registry === undefined || registry === null) return [];
  const found: ResolvedHandler[] = [];
  const seen = new Set<string>();
  for (const element of walkTree(tree)) {
    if (element.type !== 'snippet' || typeof element.snippetId !== 'string' || seen.has(element.snippetId)) continue;
    const record = ownValue(registry, element.snippetId);
    const declaration = handlerOf(record);
    if (declaration === null) continue;
    seen.add(element.snippetId);
    const blocks: Record<string, unknown> = isPlainRecord(record?.code_blocks) ? record.code_blocks : {};
    found.push({ snippetId: element.snippetId, declaration, php: typeof blocks.php_code === 'string' ? blocks.php_code : '' });
  }
  found.sort((left, right) =>
    byRouteMethodId(
      { route: left.declaration.route, method: left.declaration.method, id: left.snippetId },
      { route: right.declaration.route, method: right.declaration.method, id: right.snippetId },
    ),
  );
  const taken = new Set<string>();
  return found.filter((handler) => {
    const key = `${handler.declaration.method} ${handler.declaration.route}`;
    if (taken.has(key)) return false;
    taken.add(key);
    return true;
  });
}

export function routeTable(handlers: readonly ResolvedHandler[]): HandlerRoute[] {
  return handlers
    .map((handler) => ({
      route: handler.declaration.route,
      method: handler.declaration.method,
      snippetId: handler.snippetId,
      handler: handlerFunctionName(handler.snippetId),
    }))
    .sort((left, right) => byRouteMethodId({ ...left, id: left.snippetId }, { ...right, id: right.snippetId }));
}

/** Whether an entry has exactly this route and the method in upper case. */
export function hasRoute(routes: readonly HandlerRoute[], route: string, method: string): boolean {
  const upper = method.toUpperCase();
  return routes.some((entry) => entry.route === route && entry.method === upper);
}
