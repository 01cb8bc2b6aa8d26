// The generated PHP runtime of a site: the four files its form handlers run on, beside the pages.
//
//   phpRuntimeFiles(site, handlers, options?) -> [{fileName, content}, ...]
//
// Input:
//   site      the site record; only `site.backend?.driver` is read ("sqlite" when there is no backend).
//   handlers  the handler records the compiled pages place, as `ResolvedHandler` values: build them with
//             `collectHandlers(tree, registry)` for one page or `collectSiteHandlers(trees, registry)` for
//             the whole site (the first placement of each record kept, one handler per route and method).
//   options   `sqlitePath`: the SQLite database file written into the configuration as the fallback
//             after the environment's QUINDEL_SQLITE_PATH; absent means "site.sqlite" in the runtime's
//             private folder, whose name the runtime draws at random on its first request.
// Output: "mx-config.php", "mx-pdo.php", "mx-handlers.php", "mx-routes.php" in that order, or nothing at
// all when no handler is placed. Pure: the same input always gives the same bytes.
//
// The form's script (compiled elsewhere) plants two fields the runtime checks on a POST: HONEYPOT_FIELD,
// which a person leaves empty, and TIMING_FIELD, which holds the stamp the form fetched with a GET of
// FORM_STAMP_ROUTE when it rendered (the answer's `stamp`). The dwell is measured on the server's clock
// alone. A POST needs a stamp the server issued, fresh and never used before; the form fetches a new one
// after each submission a handler took.

import type { DbDriver, Site } from '../../ir/types';
import type { PhpRuntimeFile } from '../types';
import { configFile, type BackendFileOptions } from './configFile';
import { oneHandlerPerRoute, routeTable, type ResolvedHandler } from './handlers';
import { pdoFile } from './pdoFile';
import { handlersFile, routesFile } from './routesFile';

export { FORM_STAMP_ROUTE, HONEYPOT_FIELD, TIMING_FIELD, declaredSchema, type BackendFileOptions } from './configFile';
export {
  collectHandlers,
  collectSiteHandlers,
  handlerFunctionName,
  hasRoute,
  routeTable,
  type HandlerRoute,
  type ResolvedHandler,
} from './handlers';
export { phpString } from './phpText';

export const RUNTIME_FILE_NAMES = ['mx-config.php', 'mx-pdo.php', 'mx-handlers.php', 'mx-routes.php'] as const;

export type { PhpRuntimeFile } from '../types';

/** The four files by name, in write order; an empty map for no handlers. */
export function emitBackendFiles(
  handlers: readonly ResolvedHandler[],
  options: BackendFileOptions,
): Map<string, string> {
  const files = new Map<string, string>();
  // One handler per route and method whatever the caller passed: a second one could never run.
  const kept = oneHandlerPerRoute(handlers);
  if (kept.length === 0) return files;
  const routes = routeTable(kept);
  files.set('mx-config.php', configFile(kept, options));
  files.set('mx-pdo.php', pdoFile());
  files.set('mx-handlers.php', handlersFile(routes, kept));
  files.set('mx-routes.php', routesFile(routes));
  return files;
}

/** The site's generated PHP runtime as files to write beside the pages; see the header of this module. */
export function phpRuntimeFiles(
  site: Pick<Site, 'backend'> | { backend?: { driver: DbDriver } },
  handlers: readonly ResolvedHandler[],
  options: { sqlitePath?: string } = {},
): PhpRuntimeFile[] {
  const driver = site.backend?.driver === 'mysql' ? 'mysql' : 'sqlite';
  const files = emitBackendFiles(handlers, {
    driver,
    ...(options.sqlitePath === undefined ? {} : { sqlitePath: options.sqlitePath }),
  });
  return [...files].map(([fileName, content]) => ({ fileName, content }));
}
