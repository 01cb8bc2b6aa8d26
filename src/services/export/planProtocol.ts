// The messages between the window and the export's plan workers.
import type { Site } from '../../ir/types';
import type { PageGateResult } from './pageGate';
import type { PanelCompile, PanelCompileInputs } from './panelPage';
import type { PlannedPageExport } from './siteExport';
import type { SiteFiles, SiteTreeReading } from './siteFileSet';
import type { SiteOrigins } from './siteFiles';
import type { ExportPageMeta, SiteExportSettings } from './sitePlan';

/** One planned file with the gate made with it and the outside origins its document references. */
export interface PlannedFile {
  entry: PlannedPageExport;
  gate: PageGateResult | null;
  origins: SiteOrigins;
}

/** What every worker of one plan is told alike. */
export interface PlanShared {
  site: Site;
  pages: ExportPageMeta[];
  settings: SiteExportSettings;
}

export type PlanRequest =
  // A tree travels as its record's JSON text (the in-memory map is a class, which a message would strip to plain
  // fields): the text is made once for both workers that get the tree, and a message copies a text for a small
  // part of what it costs the window to copy the record's objects.
  // `plan` asks a worker whose plan is open to plan the tree's page at once.
  | { kind: 'tree'; run: number; pageId: string; tree: string; plan?: true }
  // Sent before the trees. A worker plans the pages `mine` names (those named in `treeIds` once their tree has
  // come, the others as pages without one); `keep` asks it to hold every tree it gets for the site-wide files.
  // `shared` is the JSON text of the plan's `PlanShared`, made once for every worker. An `open` plan plans, as
  // well, the page of each tree sent with `plan`, in whatever order they come, and lasts until its `end`.
  | { kind: 'plan'; run: number; shared: string; mine: string[]; treeIds: string[]; keep: boolean; open?: true }
  // The plan is over (finished, or failed somewhere): what the worker holds of it is let go.
  | { kind: 'end'; run: number }
  // To the worker that kept the trees, once every page is planned: the site-wide files with all the origins.
  | { kind: 'gather'; run: number; origins: SiteOrigins }
  | {
      kind: 'page';
      run: number;
      /** The tree's record as JSON text. */
      tree: string;
      common: PanelCompileInputs['common'];
      mobileCompile: boolean;
      stem: string;
    };

export type PlanReply =
  // The files of the page at `index` of the plan's pages, in write order.
  | { kind: 'planned'; run: number; index: number; files: PlannedFile[] }
  // With the trees' reading the site files were gathered from, which the panel gathers them from again as the
  // delivery settings change.
  | { kind: 'gathered'; run: number; siteFiles: SiteFiles; reading: SiteTreeReading }
  | { kind: 'page'; run: number; value: PanelCompile }
  | { kind: 'failed'; run: number; message: string };
