// What a deploy sends, planned with the site export's own steps (one set of compile settings, the same site
// files, fonts and project assets), and the run itself: subscribe to the job's progress, then invoke.
import type { SiteIconGeometry } from '../../compiler/types';
import type { ElementTree, Site } from '../../ir/types';
import { hasApplicationShell } from '../../ipc/backend';
import { runDeploy } from '../../ipc/deployCommands';
import { listen } from '../../ipc/events';
import type { ProjectStore } from '../../store/projectStore';
import { viewportWidthPxFor } from '../../viewports/viewports';
import type { DeployFile, DeployReport, ExportMode, ProjectAssetRef } from '../../ipc/types';
import { fontFilesFor } from '../../siteAssets/fonts';
import { planWholeSite, type SiteState } from '../export/exportRun';
import { storedProjectFiles } from '../export/siteExport';
import { siteExtraFiles, storeTrees } from '../export/siteFileSet';
import { assembleDeployFiles, DEPLOY_EVENTS, type DeployAssembly } from './deployModel';

export interface DeployPlan {
  assembly: DeployAssembly;
  fontFiles: string[];
  projectAssets: ProjectAssetRef[];
}

export interface DeployPlanDeps {
  /** The project's stored font and image files; a failure counts as none. */
  listFiles: () => Promise<string[]>;
  iconGeometry?: (site: Site, trees: readonly ElementTree[]) => Promise<Record<string, SiteIconGeometry>>;
  /** Resolves when planning may go on after a compiled page, so a large site never holds the window. */
  pause?: () => Promise<void>;
}

/** The next task of the event loop, without the clamp nested timers get: input and paint go first. */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Plans, gates and assembles the whole site as the site export would write it. */
export async function planDeploy(
  state: SiteState,
  options: { customScript: string; viewportWidthPx: number; mode: ExportMode },
  deps: DeployPlanDeps,
): Promise<DeployPlan> {
  const { planned, siteFiles, families, assets } = await planWholeSite(state, options, {
    ...deps,
    pause: deps.pause ?? nextTask,
  });
  return {
    assembly: assembleDeployFiles(planned, options.mode, siteExtraFiles(siteFiles)),
    fontFiles: fontFilesFor(families),
    projectAssets: assets.assets,
  };
}

/** The deploy of the store's open site: its delivery mode, every page tree, the width being edited. */
export function planStoreDeploy(
  store: ProjectStore,
  customScript: string,
  deps: Partial<DeployPlanDeps> = {},
): Promise<DeployPlan> {
  const state = store.getState();
  return planDeploy(
    { site: state.site, trees: storeTrees(state), snippets: state.snippets, synthesizedPages: state.synthesizedPages },
    {
      customScript,
      viewportWidthPx: viewportWidthPxFor(state.editedViewportId, state.viewportSizes),
      mode: state.site.delivery?.mode ?? 'single-file',
    },
    { listFiles: storedProjectFiles, ...deps },
  );
}

/** What a plan of the store's site is a function of, compared by identity (the store's values are immutable). */
function storePlanKey(store: ProjectStore, customScript: string): readonly unknown[] {
  const s = store.getState();
  return [
    store,
    s.site,
    s.pages,
    s.tree,
    s.activePageId,
    s.snippets,
    s.synthesizedPages,
    s.editedViewportId,
    s.viewportSizes,
    customScript,
  ];
}

interface PreparedPlan {
  key: readonly unknown[];
  plan: Promise<DeployPlan>;
  /** The project files the plan was made with, once listed. */
  files: string[] | null;
  dropped: boolean;
}

let prepared: PreparedPlan | null = null;

class PlanDropped extends Error {}

function sameKey(a: readonly unknown[], b: readonly unknown[]): boolean {
  return (
    a.length === b.length && a.every((value, i) => Object.is(value, b[i]) || (i === 1 && samePlannedSite(a[1], b[1])))
  );
}

/** Whether two site records plan to the same files although not the same record: a deploy that succeeded stamps
 * its time into the record, and the files read only whether the site was ever deployed, so a later stamp leaves
 * the plan as it was. Every other field is compared by identity, as the store replaces what it changes. */
function samePlannedSite(a: unknown, b: unknown): boolean {
  const x = a as Site;
  const y = b as Site;
  const deployed = (site: Site) => typeof site.delivery?.deployedAt === 'string' && site.delivery.deployedAt !== '';
  if (!deployed(x) || !deployed(y)) return false;
  const same = (p: Record<string, unknown>, q: Record<string, unknown>, skip: string) => {
    const keys = Object.keys(p);
    return keys.length === Object.keys(q).length && keys.every((k) => k === skip || (k in q && Object.is(p[k], q[k])));
  };
  return (
    same(x as unknown as Record<string, unknown>, y as unknown as Record<string, unknown>, 'delivery') &&
    same(
      x.delivery as unknown as Record<string, unknown>,
      y.delivery as unknown as Record<string, unknown>,
      'deployedAt',
    )
  );
}

function sameFiles(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  const set = new Set(a);
  return b.every((name) => set.has(name));
}

/**
 * Plans the store's site ahead of the click, while the Deploy panel is open: a plan already made for these very
 * values is kept; a plan for older values is dropped at its next step. The deploy uses it only if the project's
 * stored files are still the ones it was made with.
 */
export function prepareStoreDeploy(
  store: ProjectStore,
  customScript: string,
  deps: Partial<DeployPlanDeps> = {},
): void {
  const key = storePlanKey(store, customScript);
  if (prepared !== null && sameKey(prepared.key, key)) return;
  if (prepared !== null) prepared.dropped = true;
  const entry: PreparedPlan = {
    key,
    plan: Promise.resolve() as unknown as Promise<DeployPlan>,
    files: null,
    dropped: false,
  };
  const list = deps.listFiles ?? storedProjectFiles;
  const step = deps.pause ?? nextTask;
  entry.plan = planStoreDeploy(store, customScript, {
    ...deps,
    listFiles: async () => {
      const files = await list();
      entry.files = files;
      return files;
    },
    pause: async () => {
      await step();
      if (entry.dropped) throw new PlanDropped('dropped');
    },
  });
  // A dropped or failed plan is never used; its rejection is not an unhandled one.
  entry.plan.catch(() => undefined);
  prepared = entry;
}

/** Drops the prepared plan (the panel closed, or a test wants a plan from scratch). */
export function dropPreparedDeploy(): void {
  if (prepared !== null) prepared.dropped = true;
  prepared = null;
}

/** The deploy of the store's open site: the plan prepared for the current values when it still holds, else a new one. */
export async function plannedStoreDeploy(
  store: ProjectStore,
  customScript: string,
  deps: Partial<DeployPlanDeps> = {},
): Promise<DeployPlan> {
  const entry = prepared;
  if (entry !== null && !entry.dropped && sameKey(entry.key, storePlanKey(store, customScript))) {
    try {
      const [plan, files] = await Promise.all([entry.plan, (deps.listFiles ?? storedProjectFiles)()]);
      if (
        entry.files !== null &&
        sameFiles(entry.files, files) &&
        sameKey(entry.key, storePlanKey(store, customScript))
      )
        return plan;
    } catch {
      // Planned again below, where a failure is the run's own.
    }
  }
  return planStoreDeploy(store, customScript, deps);
}

export interface DeployProgressEvent {
  path: string;
  uploaded: number;
  total: number;
}

export interface DeployJobRequest {
  projectId: string;
  targetId: string;
  files: DeployFile[];
  fontFiles: string[];
  projectAssets?: ProjectAssetRef[];
  jobId: string;
}

function progressEvent(payload: unknown): DeployProgressEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { path, uploaded, total } = payload as Record<string, unknown>;
  if (typeof path !== 'string' || typeof uploaded !== 'number' || typeof total !== 'number') return null;
  return { path, uploaded, total };
}

/** Runs the deploy; progress reaches `onProgress` from a subscription made before the command is sent. */
export async function runDeployJob(
  request: DeployJobRequest,
  onProgress: (event: DeployProgressEvent) => void,
): Promise<DeployReport> {
  const send = () =>
    runDeploy(
      request.projectId,
      request.targetId,
      request.files,
      request.fontFiles,
      request.jobId,
      request.projectAssets ?? null,
    );
  if (!hasApplicationShell()) return send();
  const off = listen(DEPLOY_EVENTS.streamFor(request.jobId), (payload) => {
    const event = progressEvent(payload);
    if (event !== null) onProgress(event);
  });
  try {
    return await send();
  } finally {
    off();
  }
}
