// Where a page's document lands in an export, as the page actions need it to keep two pages from writing
// one file. The compiler's head and navigation module owns the page paths; this is the one the store
// needs until that lands.

import { routeSegments } from '../../ir/site';
import type { PageMeta } from '../../ir/types';

/** The file name without a route; "index" for the root route; else the segments and "/index". */
export function pageExportPath(page: Pick<PageMeta, 'fileName' | 'route'>): string {
  if (page.route === undefined) return page.fileName;
  const segments = routeSegments(page.route);
  return segments.length === 0 ? 'index' : `${segments.join('/')}/index`;
}
