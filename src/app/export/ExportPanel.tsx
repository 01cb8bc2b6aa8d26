// The export overlay: the page being edited or the whole site, gated, written through the host into a folder
// the user types or chooses, with the host's overwrite refusal turned into a confirmation, and the delivery
// section and page offers below.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { collectIconUses } from '../../compiler/pageAssets';
import { useHoldReview } from '../review/useHoldReview';
import { pageExportPath } from '../../compiler/navigation';
import type { SiteIconGeometry } from '../../compiler/types';
import { unresolvedSummaries } from '../../ir/scaling';
import { isMobileWidth } from '../../ir/mobile';
import { DEFAULT_PROJECT_ID, hasApplicationShell } from '../../ipc/backend';
import { openInBrowser } from '../../ipc/siteCommands';
import { openDialog } from '../../ipc/shell';
import type { ExportMode, ExportRequest, ExportResult } from '../../ipc/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { fontFilesFor } from '../../siteAssets/fonts';
import { resolveIconGeometry } from '../../siteAssets/icons';
import { usedFontFamilies } from '../../compiler/pageAssets';
import { viewportWidthPxFor } from '../../viewports/viewports';
import { WarningsList } from '../shared/WarningsList';
import { ThinkingIndicator } from '../marks/ThinkingIndicator';
import { DeliveryPanel } from './DeliveryPanel';
import { exportWholeSite, OVERWRITE_REFUSAL, siteDocuments } from '../../services/export/exportRun';
import { windowFrameWriter } from '../../services/export/frameSends';
import { SiteGate } from './SiteGate';
import { PageOfferPanel } from './PageOfferPanel';
import type { PageGateFinding } from '../../services/export/pageGate';
import { usePanelCompile } from './panelCompile';
import {
  exportStem,
  planProjectAssets,
  relativeExportName,
  staleArtefactNotice,
  storedProjectFiles,
  type SiteExportReport,
} from '../../services/export/siteExport';
import {
  exportSiteAssets,
  exportedSitePages,
  navPagesFor,
  siteHeadFacts,
  usedProjectImagePathsAcrossTrees,
} from '../../services/export/sitePlan';
import { loadVendoredFilesFor } from '../../corpus/vendoredContent';
import {
  gatherSiteFiles,
  heldReadingFor,
  siteExtraFiles,
  storeTrees,
  useSiteFiles,
  type SiteFiles,
} from './useSiteFiles';
import './exportPanel.css';

export { OVERWRITE_REFUSAL };

// The panel renders again as an export starts and as it ends; the sections below depend on none of its status,
// and rendered again with it (hundreds of compiler warnings on a large page, the site's rows, the delivery and
// the offers) they held the window's frame at both ends of the export.
const QuietGate = memo(SiteGate);
const QuietDelivery = memo(DeliveryPanel);
const QuietOffers = memo(PageOfferPanel);
const QuietWarnings = memo(WarningsList);
const NO_WARNINGS: never[] = [];
const NO_FOLDER =
  'No folder was chosen, so nothing was exported. Type an absolute destination folder or pick one with the Choose folder button.';
/** The gate state while the page is being compiled and gated after the panel opened. */
export const GATE_CHECKING = 'Checking the gate…';
const NEEDS_DESKTOP =
  'Nothing was written. Exporting needs the desktop application; open the app rather than a browser tab.';

type Activity =
  | { kind: 'idle' }
  | { kind: 'picking' }
  | { kind: 'running' }
  | { kind: 'armed'; destination: string; message: string; site: boolean };

interface ExportRecord {
  mode: ExportMode;
  directory: string;
  stems: string[];
  files: string[];
}

function messageOf(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

function findingLines(findings: readonly PageGateFinding[]): string[] {
  return findings.map((f) => `${f.stage} · ${f.severity} · ${f.message}`);
}

/** The last geometry answered, by what it was asked for: a reopened panel has it at once. */
let knownGeometry: { keys: string; geometry: Record<string, SiteIconGeometry> } | null = null;

/** The icon geometry the tree and the sprite name, refetched when what they name changes; `ready` once answered. */
function useIconGeometry(keys: string): { geometry: Record<string, SiteIconGeometry>; ready: boolean } {
  const [held, setHeld] = useState<{ keys: string | null; geometry: Record<string, SiteIconGeometry> }>(() =>
    knownGeometry !== null && knownGeometry.keys === keys ? knownGeometry : { keys: null, geometry: {} },
  );
  useEffect(() => {
    if (knownGeometry !== null && knownGeometry.keys === keys) {
      const known = knownGeometry;
      setHeld((was) => (was === known ? was : known));
      return undefined;
    }
    let live = true;
    const uses =
      keys === ''
        ? []
        : keys.split('|').map((key) => {
            const [variant, name] = key.split('/');
            return { name: name ?? '', variant: variant ?? 'outline' };
          });
    const adopt = (geometry: Record<string, SiteIconGeometry>) => {
      if (!live) return;
      knownGeometry = { keys, geometry };
      setHeld(knownGeometry);
    };
    resolveIconGeometry(uses).then(adopt, () => adopt({}));
    return () => {
      live = false;
    };
  }, [keys]);
  return { geometry: held.geometry, ready: held.keys === keys };
}

export function ExportPanel({ customScript }: { customScript: string }) {
  const tree = useProjectStore((s) => s.tree);
  const site = useProjectStore((s) => s.site);
  const snippets = useProjectStore((s) => s.snippets);
  const activePageId = useProjectStore((s) => s.activePageId);
  const widthPx = useProjectStore((s) => viewportWidthPxFor(s.editedViewportId, s.viewportSizes));
  const siteFiles = useSiteFiles();
  const shell = hasApplicationShell();
  // One listing of the project's stored files while the panel is open (nothing stores a file meanwhile): the
  // site's gate asks for it as it plans, and an export takes that answer rather than wait on the host again
  // before its first file.
  const listing = useRef<Promise<string[]> | null>(null);
  const listStoredFiles = useCallback(() => (listing.current ??= storedProjectFiles()), []);

  const pages = useMemo(() => exportedSitePages(site.pages, site.homePageId), [site.pages, site.homePageId]);
  const activePage = pages.find((p) => p.id === activePageId);
  const [title, setTitle] = useState(activePage?.name ?? 'Untitled page');
  const [fileName, setFileName] = useState(activePage !== undefined ? pageExportPath(activePage) : 'page');
  const [destination, setDestination] = useState('');
  const shownPage = useRef(activePageId);
  useEffect(() => {
    if (shownPage.current === activePageId) return;
    shownPage.current = activePageId;
    const page = pages.find((p) => p.id === activePageId);
    if (page !== undefined) {
      setTitle(page.name);
      setFileName(pageExportPath(page));
    }
  }, [activePageId, pages]);

  const mode: ExportMode = site.delivery?.mode ?? 'single-file';
  const [activity, setActivity] = useState<Activity>({ kind: 'idle' });
  const busy = activity.kind === 'picking' || activity.kind === 'running';
  useHoldReview('export', activity.kind === 'running');
  const record = useRef<ExportRecord | null>(null);
  const [refusal, setRefusal] = useState<string[]>([]);
  const [pageResult, setPageResult] = useState<ExportResult | null>(null);
  const [notes, setNotes] = useState<string[]>([]);
  // Numbered, so that each export's report is an element of its own.
  const [siteReport, setSiteReport] = useState<{ report: SiteExportReport; files: SiteFiles; run: number } | null>(
    null,
  );
  const [siteError, setSiteError] = useState<string | null>(null);

  const iconKeys = useMemo(
    () =>
      [
        ...new Set([
          ...collectIconUses(tree).map((u) => u.key),
          ...(site.sprite ?? []).map((s) => `${s.variant}/${s.name}`),
        ]),
      ].join('|'),
    [tree, site.sprite],
  );
  const { geometry: iconGeometry, ready: geometryReady } = useIconGeometry(iconKeys);
  const families = useMemo(() => usedFontFamilies(tree, site.tokens), [tree, site.tokens]);
  const stem = exportStem(fileName);
  const plan = projectStore.getState().scalingPlanFor(activePageId);
  const waiting = plan === null ? [] : unresolvedSummaries(plan);

  const panel = usePanelCompile(
    [tree, site, snippets, customScript, title, activePageId, widthPx, stem, iconGeometry],
    () => ({
      tree,
      mobileCompile: isMobileWidth(widthPx),
      stem,
      common: {
        snippets,
        tokens: site.tokens,
        customScript,
        title,
        pages: navPagesFor(pages),
        currentPageId: activePageId,
        viewportWidthPx: widthPx,
        mode,
        siteAssets: exportSiteAssets(site, families, iconGeometry),
        headFacts: siteHeadFacts(site),
        contactEmail: site.delivery?.contactEmail ?? null,
        ...(activePage !== undefined ? { pageMeta: activePage } : {}),
      },
    }),
    geometryReady,
  );

  const editDestination = (value: string) => {
    setDestination(value);
    if (activity.kind === 'armed') setActivity({ kind: 'idle' });
  };

  async function destinationOrAsk(): Promise<string | null> {
    if (destination.trim() !== '' || !shell) return destination;
    setActivity({ kind: 'picking' });
    const chosen = await openDialog({ directory: true, title: 'Choose the export folder' }).catch(() => null);
    if (chosen === null) return null;
    setDestination(chosen);
    return chosen;
  }

  async function exportThePage(overwrite: boolean) {
    if (busy) return;
    let target: string | null;
    if (overwrite && activity.kind === 'armed') target = activity.destination;
    else {
      target = await destinationOrAsk();
      if (target === null) {
        setActivity({ kind: 'idle' });
        setRefusal([NO_FOLDER]);
        return;
      }
    }
    setActivity({ kind: 'running' });
    setRefusal([]);
    setNotes([]);
    let armed = false;
    try {
      const available = await listStoredFiles();
      const assets = planProjectAssets({
        usedFamilies: families,
        ...(site.fonts !== undefined ? { fonts: site.fonts } : {}),
        imagePaths: usedProjectImagePathsAcrossTrees([tree], site, snippets),
        availableFiles: available,
      });
      const compiled = panel.now();
      const gate = compiled.gate;
      if (gate.errorCount > 0) {
        setRefusal(['The page failed the gate and was not exported.', ...findingLines(gate.findings)]);
        return;
      }
      const planFields =
        plan === null
          ? {}
          : { planResolved: waiting.length === 0, unresolved: waiting.map((w) => `${w.elementId} at ${w.target}`) };
      const base = (input: typeof compiled.desktop, name: string): ExportRequest => ({
        directory: target as string,
        fileName: name,
        title,
        // The host writes the document, which holds the markup already: the markup again is a copy for nothing.
        html: '',
        css: mode === 'single-file' ? '' : input.css,
        js: mode === 'single-file' ? '' : input.js,
        document: input.documentHtml,
        mode,
        overwrite,
        ...planFields,
      });
      const request = base(compiled.desktop, stem);
      // The site files as every page needs them: the outside origins each page references enter the policy, so
      // exporting one page never takes away what the others were allowed.
      const state = projectStore.getState();
      await loadVendoredFilesFor(Object.values(storeTrees(state)), state.snippets);
      const others = await siteDocuments(
        {
          site: state.site,
          trees: storeTrees(state),
          snippets: state.snippets,
          synthesizedPages: state.synthesizedPages,
        },
        { customScript, viewportWidthPx: widthPx, mode },
        { listFiles: listStoredFiles },
      );
      // The trees as the site's gate read them, where it read these very trees: read again they hold the window.
      const reading = heldReadingFor(state);
      const extra = siteExtraFiles(
        gatherSiteFiles(
          {
            site: state.site,
            trees: storeTrees(state),
            snippets: state.snippets,
            documents: [
              ...others,
              compiled.desktop.documentHtml,
              ...(compiled.mobile !== null ? [compiled.mobile.documentHtml] : []),
            ],
          },
          ...(reading !== null ? [reading] : []),
        ),
      );
      if (extra.length > 0) request.extraFiles = extra;
      const fonts = fontFilesFor(families);
      if (fonts.length > 0) request.fontFiles = fonts;
      if (assets.assets.length > 0) {
        request.projectAssets = assets.assets;
        request.projectId = DEFAULT_PROJECT_ID;
      }
      const shownNotes = [...assets.notices];
      const write = windowFrameWriter();
      const first = await write(request);
      let result = first;
      // A refused mobile file leaves the desktop file written: it is shown and recorded before the refusal.
      let mobileFailure: { reason: unknown } | null = null;
      if (compiled.mobile !== null && compiled.mobileGate !== null) {
        if (compiled.mobileGate.errorCount > 0) {
          setRefusal([
            'The mobile variant failed the gate and was not exported.',
            ...findingLines(compiled.mobileGate.findings),
          ]);
        } else {
          const second = await write(base(compiled.mobile, `${stem}-mobile`)).catch((reason: unknown) => {
            mobileFailure = { reason };
            return null;
          });
          const same =
            compiled.mobile.html === compiled.desktop.html &&
            compiled.mobile.css === compiled.desktop.css &&
            compiled.mobile.js === compiled.desktop.js;
          if (same && second !== null) {
            shownNotes.push(
              `The mobile file ${stem}-mobile.html is byte-identical to the desktop file — the mobile compile only hides anchored elements, and a mobile-off page already ships them hidden or has none.`,
            );
          }
          if (second !== null) {
            result = {
              written: [...first.written, ...second.written],
              opened: first.opened ?? second.opened,
              ok: first.ok && second.ok,
            };
          }
        }
      }
      setPageResult(result);
      if (result.ok) {
        const stale = staleArtefactNotice(record.current, { mode, directory: target, stems: [stem] });
        if (stale !== null) shownNotes.push(stale);
        record.current = {
          mode,
          directory: target,
          stems: [stem],
          files: result.written.map((p) => relativeExportName(target as string, p)),
        };
      }
      setNotes(shownNotes);
      if (mobileFailure !== null) throw (mobileFailure as { reason: unknown }).reason;
    } catch (reason) {
      const text = messageOf(reason);
      if (!overwrite && text.includes(OVERWRITE_REFUSAL)) {
        armed = true;
        setActivity({ kind: 'armed', destination: target, message: text, site: false });
      } else setRefusal([`The export was refused: ${text}`]);
    } finally {
      if (!armed) setActivity((a) => (a.kind === 'running' ? { kind: 'idle' } : a));
    }
  }

  async function exportTheSite(overwrite: boolean) {
    if (busy) return;
    let target: string | null;
    if (overwrite && activity.kind === 'armed' && activity.site) target = activity.destination;
    else target = await destinationOrAsk();
    if (target === null) {
      setActivity({ kind: 'idle' });
      setSiteError(NO_FOLDER);
      return;
    }
    setActivity({ kind: 'running' });
    let armed = false;
    // The last report stays where it is, marked as the last, until this export's takes its place: the panel's
    // layout does not move under a large page's export as it starts.
    let reported = false;
    setSiteError(null);
    setPageResult(null);
    setNotes([]);
    try {
      const state = projectStore.getState();
      const previous = record.current !== null && record.current.directory === target ? record.current.files : [];
      const run = await exportWholeSite(
        {
          site: state.site,
          trees: storeTrees(state),
          snippets: state.snippets,
          synthesizedPages: state.synthesizedPages,
        },
        {
          customScript,
          viewportWidthPx: widthPx,
          mode,
          directory: target,
          previousFiles: previous,
          recordFiles: previous,
          overwrite,
        },
        { write: windowFrameWriter(), listFiles: listStoredFiles },
      );
      if (run.stop !== undefined) {
        setSiteReport(null);
        reported = true;
        if (run.stop.kind === 'confirm') {
          armed = true;
          setActivity({ kind: 'armed', destination: target, message: run.stop.text, site: true });
        } else setSiteError(run.stop.text);
        return;
      }
      const stale = staleArtefactNotice(record.current, { mode, directory: target, stems: run.stems });
      if (stale !== null) run.report.notices.push(stale);
      record.current = {
        mode,
        directory: target,
        stems: run.stems,
        files: run.report.written.map((p) => relativeExportName(target, p)),
      };
      setSiteReport((was) => ({ report: run.report, files: run.siteFiles, run: (was?.run ?? 0) + 1 }));
      reported = true;
    } catch (reason) {
      setSiteError(messageOf(reason));
    } finally {
      if (!reported) setSiteReport(null);
      if (!armed) setActivity({ kind: 'idle' });
    }
  }

  async function openResult(path: string) {
    try {
      await openInBrowser(path);
    } catch (reason) {
      setRefusal([`The file could not be opened: ${messageOf(reason)}`]);
    }
  }

  const shown = panel.shown;
  const gate = shown?.gate ?? null;
  const disabled = busy || waiting.length > 0;
  const readmePath = siteReport?.report.written.find((p) => p.endsWith('README.txt')) ?? null;
  const backendNames = siteFiles?.backend.files.map((f) => f.fileName) ?? [];

  return (
    <section className="export-panel" aria-label="Export">
      <h2 className="panel-header">
        <span>Export</span>
        {gate === null ? (
          <span className="export-gate">{GATE_CHECKING}</span>
        ) : (
          <span className={gate.errorCount === 0 ? 'export-gate export-gate-ok' : 'export-gate export-gate-failed'}>
            {gate.errorCount === 0 ? 'Gate passed' : `Gate failed with ${gate.errorCount} error(s)`}
          </span>
        )}
      </h2>
      <div className="export-fields">
        <label>
          Page title
          <input type="text" value={title} onChange={(e) => setTitle(e.target.value)} />
        </label>
        <label>
          File name
          <input type="text" value={fileName} onChange={(e) => setFileName(e.target.value)} />
        </label>
        <label>
          Destination folder (blank asks)
          <input type="text" value={destination} onChange={(e) => editDestination(e.target.value)} />
        </label>
        {shell && (
          <button
            type="button"
            disabled={busy}
            onClick={async () => {
              setActivity({ kind: 'picking' });
              const chosen = await openDialog({ directory: true, title: 'Choose the export folder' }).catch(() => null);
              setActivity({ kind: 'idle' });
              if (chosen !== null) editDestination(chosen);
            }}
          >
            Choose folder…
          </button>
        )}
        <fieldset className="export-mode">
          <legend>Output</legend>
          {(['single-file', 'multi-file'] as const).map((m) => (
            <label key={m}>
              <input
                type="radio"
                name="export-mode"
                checked={mode === m}
                onChange={() => projectStore.getState().setDelivery({ mode: m })}
              />
              {m === 'single-file' ? 'Single file' : 'Three files'}
            </label>
          ))}
        </fieldset>
      </div>
      {waiting.length > 0 && (
        <p className="notice notice-error">
          {waiting.length === 1
            ? '1 scaling decision is unresolved on this page — settle it in the Responsive panel to enable export.'
            : `${waiting.length} scaling decisions are unresolved on this page — settle them in the Responsive panel to enable export.`}
        </p>
      )}
      <div className="export-actions">
        <button type="button" className="primary" disabled={disabled} onClick={() => void exportThePage(false)}>
          Export page
        </button>
        <button type="button" disabled={disabled} onClick={() => void exportTheSite(false)}>
          Export site
        </button>
      </div>
      <QuietGate customScript={customScript} viewportWidthPx={widthPx} mode={mode} listFiles={listStoredFiles} />
      <div className="export-status">
        {busy && <ThinkingIndicator label="Exporting… the buttons are held until the backend answers." />}
      </div>
      {activity.kind === 'armed' && (
        <div className="export-confirm" role="alert">
          <p className="notice">{activity.message}</p>
          <button type="button" onClick={() => void (activity.site ? exportTheSite(true) : exportThePage(true))}>
            Overwrite and export
          </button>
          <button type="button" onClick={() => setActivity({ kind: 'idle' })}>
            Keep the existing files
          </button>
        </div>
      )}
      {refusal.length > 0 && (
        <div className="notice notice-error export-refusal">
          {refusal.map((line, i) => (
            <p key={i}>{line}</p>
          ))}
        </div>
      )}
      {pageResult !== null && (
        <div className="export-result" data-testid="export-page-result">
          <p>{pageResult.ok ? `Wrote ${pageResult.written.join(', ')}` : NEEDS_DESKTOP}</p>
          {pageResult.opened !== null && <p>Opened {pageResult.opened}</p>}
          {pageResult.ok && pageResult.written.length > 0 && pageResult.opened === null && (
            <button type="button" onClick={() => void openResult(pageResult.written[0]!)}>
              Open in default browser
            </button>
          )}
        </div>
      )}
      {notes.map((note, i) => (
        <p className="notice" key={i}>
          {note}
        </p>
      ))}
      {siteError !== null && <p className="notice notice-error">{siteError}</p>}
      {siteReport !== null && (
        <SiteReport
          key={siteReport.run}
          report={siteReport.report}
          files={siteReport.files}
          earlier={activity.kind === 'running'}
        />
      )}
      {backendNames.length > 0 && (
        <p className="notice">The export also writes the backend runtime once: {backendNames.join(', ')}.</p>
      )}
      <QuietDelivery readmePath={readmePath} files={siteFiles} />
      <QuietOffers />
      {!shell && (
        <p className="notice">
          No desktop backend is running. The gate still runs, and it still refuses a page that fails it.
        </p>
      )}
      <QuietWarnings warnings={shown?.desktop.warnings ?? NO_WARNINGS} />
    </section>
  );
}

const SiteReport = memo(function SiteReport({
  report,
  files,
  earlier,
}: {
  report: SiteExportReport;
  files: SiteFiles;
  earlier: boolean;
}) {
  const anyWritten = report.files.some((f) => f.state === 'written');
  return (
    <div
      className={earlier ? 'export-result export-result-earlier' : 'export-result'}
      data-testid="export-site-result"
      aria-busy={earlier}
      title={earlier ? 'The last export’s report: this export’s takes its place when it is done.' : undefined}
    >
      {report.written.length > 0 && <p>Wrote {report.written.join(', ')}</p>}
      {report.skipped.length > 0 && (
        <>
          <p>Skipped {report.skipped.length} page(s) that failed the gate:</p>
          <ul>
            {report.skipped.map((s, i) => (
              <li key={i}>
                {s.name} ({s.fileName}) — {s.findings.map((f) => f.message).join('; ')}
              </li>
            ))}
          </ul>
        </>
      )}
      {report.notices.map((n, i) => (
        <p className="notice" key={i}>
          {n}
        </p>
      ))}
      {report.written.length === 0 && report.skipped.length === 0 && <p>{NEEDS_DESKTOP}</p>}
      <p>
        {anyWritten ? "The export also wrote the site's own files:" : "The export wrote none of the site's own files:"}
      </p>
      <ul>
        {report.files.map((f) => (
          <li key={f.fileName}>
            {f.fileName} —{' '}
            {f.state === 'turned-off'
              ? 'turned off for this site, so it was not written'
              : f.state === 'written'
                ? 'written'
                : `not written: ${f.detail ?? f.reason}`}
          </li>
        ))}
      </ul>
      {files.companions.length > 0 && (
        <p>
          The export also wrote the files the placed records declare:{' '}
          {files.companions.map((c) => c.fileName).join(', ')}.
        </p>
      )}
      {files.images.length > 0 && (
        <p>
          The export also wrote the project images the pages reference: {files.images.map((c) => c.fileName).join(', ')}
          .
        </p>
      )}
      {report.stale.length > 0 && (
        <p className="notice">
          These files from an earlier export are still in the folder, and this export did not write them:{' '}
          {report.stale.join(', ')}. Delete them if the site no longer has those pages.
        </p>
      )}
    </div>
  );
});
