// The messages between the window and the export's plan worker.
import type { ElementTreeRecord, Site } from '../../ir/types';
import type { PageGateResult } from './pageGate';
import type { PanelCompile, PanelCompileInputs } from './panelPage';
import type { PlannedPageExport } from './siteExport';
import type { SiteFiles } from './siteFileSet';
import type { SiteOrigins } from './siteFiles';
import type { ExportPageMeta, SiteExportSettings } from './sitePlan';

export type PlanRequest =
  // A tree travels as its record: the in-memory map is a class, which a message would strip to plain fields.
  | { kind: 'tree'; run: number; pageId: string; tree: ElementTreeRecord }
  // Sent before the trees: `treeIds` names the trees that follow, in site order, so each page is planned as
  // soon as its own tree has come (a page not named has none).
  // The site record lets the worker gather the site-wide files once the last page is planned.
  | {
      kind: 'plan';
      run: number;
      site: Site;
      pages: ExportPageMeta[];
      settings: SiteExportSettings;
      treeIds: string[];
    }
  | {
      kind: 'page';
      run: number;
      tree: ElementTreeRecord;
      common: PanelCompileInputs['common'];
      mobileCompile: boolean;
      stem: string;
    };

export type PlanReply =
  | { kind: 'entry'; run: number; entry: PlannedPageExport; gate: PageGateResult | null; origins: SiteOrigins }
  // After the last file: the site-wide files gathered with every document's origins, and the project images the
  // pages name.
  | { kind: 'done'; run: number; siteFiles: SiteFiles; imagePaths: string[] }
  | { kind: 'page'; run: number; value: PanelCompile }
  | { kind: 'failed'; run: number; message: string };
