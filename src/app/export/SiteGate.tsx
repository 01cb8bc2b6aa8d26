// The gate of every file a site export will write, shown before the export: which pages pass, which would be
// skipped and why, and the way to settle each. A site export that would leave out the home page is refused, so
// the home page's failure is said first.

import { useEffect, useState } from 'react';

import type { ExportMode } from '../../ipc/types';
import type { PageId } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { entryFindings, homeEntry, planSiteInTurn, skipReason } from '../../services/export/exportRun';
import { storeTrees } from '../../services/export/siteFileSet';
import { offerReading } from './useSiteFiles';

export interface SiteGateRow {
  pageId: PageId | null;
  name: string;
  fileName: string;
  home: boolean;
  /** The file a visitor asks for: index.html for the page at the root route. */
  servedAs: string;
  /** Why the file would be skipped; null when it passes. */
  reason: string | null;
  scaling: boolean;
}

const SETTLE_MS = 400;

/** One row per planned file, in write order; `wanted` turns false when the rows are no longer needed. The
 * plan's reading of the trees is handed over for the site files the panel shows. */
export async function siteGateRows(
  customScript: string,
  viewportWidthPx: number,
  mode: ExportMode,
  wanted: () => boolean = () => true,
  listFiles: () => Promise<string[]> = async () => [],
): Promise<SiteGateRow[]> {
  const state = projectStore.getState();
  const site = state.site;
  const { planned, whole } = await planSiteInTurn(
    { site, trees: storeTrees(state), snippets: state.snippets, synthesizedPages: state.synthesizedPages },
    { customScript, viewportWidthPx, mode },
    { listFiles },
    wanted,
  );
  const { pages, tree, activePageId, snippets } = state;
  offerReading({ reading: whole.reading, from: { pages, tree, activePageId, snippets, site } });
  const home = homeEntry(planned, site);
  return planned.map((entry) => {
    const findings = entryFindings(entry);
    const page = site.pages.find((p) => p.fileName === entry.meta.fileName);
    return {
      pageId: page?.id ?? null,
      name: entry.variant === 'mobile' ? `${entry.meta.name} (mobile)` : entry.meta.name,
      fileName: entry.fileName,
      home: entry === home,
      servedAs: entry.meta.route === '/' ? 'index.html' : `${entry.fileName}.html`,
      reason: findings.length === 0 ? null : skipReason(findings),
      scaling: findings.some((f) => f.message.startsWith('scaling decision unresolved for ')),
    };
  });
}

export function SiteGate({
  customScript,
  viewportWidthPx,
  mode,
  listFiles,
}: {
  customScript: string;
  viewportWidthPx: number;
  mode: ExportMode;
  /** The project's stored files, listed while the site is planned so that an export takes the same answer. */
  listFiles?: () => Promise<string[]>;
}) {
  const site = useProjectStore((s) => s.site);
  const pages = useProjectStore((s) => s.pages);
  const tree = useProjectStore((s) => s.tree);
  const snippets = useProjectStore((s) => s.snippets);
  const [rows, setRows] = useState<SiteGateRow[] | null>(null);
  // Why the last check of the pages failed, shown rather than a check that never ends.
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      // A plan for rows no longer shown is dropped, so an export asked for next does not wait for it.
      siteGateRows(customScript, viewportWidthPx, mode, () => live, listFiles).then(
        (made) => {
          if (!live) return;
          setRows(made);
          setFailure(null);
        },
        (reason: unknown) => {
          if (live) setFailure(reason instanceof Error ? reason.message : String(reason));
        },
      );
    }, SETTLE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [site, pages, tree, snippets, customScript, viewportWidthPx, mode, listFiles]);

  if (failure !== null) {
    return (
      <section className="export-site-gate" aria-label="The site at the gate">
        <h3>The site at the gate</h3>
        <p className="notice">{`The pages could not be checked: ${failure.replace(/\.$/, '')}. A site export checks every page again before it writes anything.`}</p>
      </section>
    );
  }
  if (rows === null) {
    return (
      <section className="export-site-gate" aria-label="The site at the gate">
        <h3>The site at the gate</h3>
        <p className="notice">Checking every page of the site…</p>
      </section>
    );
  }
  const skipped = rows.filter((row) => row.reason !== null);
  const home = rows.find((row) => row.home && row.reason !== null);
  return (
    <section className="export-site-gate" aria-label="The site at the gate" data-testid="site-gate">
      <h3>The site at the gate</h3>
      <p>
        {skipped.length === 0
          ? `Every page passes the gate: a site export writes all ${rows.length} file(s).`
          : `${skipped.length} of ${rows.length} file(s) fail the gate and would be skipped by a site export.`}
      </p>
      {home !== undefined && (
        <p className="notice notice-error" data-testid="site-gate-home">
          {`The home page ${home.name} fails the gate, so a site export is refused until it is settled: without it the site has no ${home.servedAs} and every link to the home page is broken.`}
        </p>
      )}
      <ul className="export-site-gate-rows">
        {rows.map((row, i) => (
          <li key={i} data-gate={row.reason === null ? 'passed' : 'skipped'}>
            <span>
              {row.name} ({row.fileName}.html){row.home ? ' · home page' : ''} —{' '}
              {row.reason === null ? 'Gate passed' : `would be skipped: ${row.reason}`}
            </span>
            {row.reason !== null && row.pageId !== null && (
              <span className="export-site-gate-settle">
                {row.scaling && (
                  <button type="button" onClick={() => projectStore.getState().resolveAllScalingDefaults(row.pageId)}>
                    {`Use the layout engine's defaults for ${row.name}`}
                  </button>
                )}
                {projectStore.getState().activePageId !== row.pageId && (
                  <button type="button" onClick={() => projectStore.getState().switchPage(row.pageId as PageId)}>
                    {`Open ${row.name}`}
                  </button>
                )}
              </span>
            )}
          </li>
        ))}
      </ul>
      {skipped.some((row) => row.scaling) && (
        <p className="notice">
          A page waiting on scaling decisions is settled by choosing each in the Responsive tab, or at once with the
          layout engine's defaults above.
        </p>
      )}
    </section>
  );
}
