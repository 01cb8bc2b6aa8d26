// The messages between the window and the export's plan workers.
import type { ElementTreeRecord, Site } from '../../ir/types';
import type { PageGateResult } from './pageGate';
import type { PanelCompile, PanelCompileInputs } from './panelPage';
import type { PlannedPageExport } from './siteExport';
import type { SiteFiles } from './siteFileSet';
import type { SiteOrigins } from './siteFiles';
import type { ExportPageMeta, SiteExportSettings } from './sitePlan';

/** One planned file with the gate made with it and the outside origins its document references. */
export interface PlannedFile {
  entry: PlannedPageExport;
  gate: PageGateResult | null;
  origins: SiteOrigins;
}

export type PlanRequest =
  // A tree travels as its record: the in-memory map is a class, which a message would strip to plain fields.
  | { kind: 'tree'; run: number; pageId: string; tree: ElementTreeRecord }
  // Sent before the trees. A worker plans the pages `mine` names (those named in `treeIds` once their tree has
  // come, the others as pages without one); `keep` asks it to hold every tree it gets for the site-wide files.
  | {
      kind: 'plan';
      run: number;
      site: Site;
      pages: ExportPageMeta[];
      settings: SiteExportSettings;
      mine: string[];
      treeIds: string[];
      keep: boolean;
    }
  // To the worker that kept the trees, once every page is planned: the site-wide files with all the origins.
  | { kind: 'gather'; run: number; origins: SiteOrigins }
  | {
      kind: 'page';
      run: number;
      tree: ElementTreeRecord;
      common: PanelCompileInputs['common'];
      mobileCompile: boolean;
      stem: string;
    };

export type PlanReply =
  // The files of the page at `index` of the plan's pages, in write order.
  | { kind: 'planned'; run: number; index: number; files: PlannedFile[] }
  | { kind: 'gathered'; run: number; siteFiles: SiteFiles; imagePaths: string[] }
  | { kind: 'page'; run: number; value: PanelCompile }
  | { kind: 'failed'; run: number; message: string };
