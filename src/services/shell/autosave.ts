// Writing the project back while the user works: a debounced save 800 ms after the site and trees were
// last changed, an immediate save of the page being left, and a flush when the window goes. Writes reach
// the host in the order site record, active page, dirty pages; nothing is written while the persistence
// gate holds, and a page whose tree the store invented is never written over its file.
//
// A dirty mark is cleared only while the page still holds the tree that was written: a page changed again
// while its save was in flight stays marked, so the newer tree is written by the next save or the flush.

import { DEFAULT_PROJECT_ID, hasApplicationShell } from '../../ipc/backend';
import { savePage, saveSite } from '../../ipc/siteCommands';
import { failureText } from '../../ipc/errors';
import { onWindowCloseRequested, type Unsubscribe } from '../../ipc/events';
import { isRefused, NOT_REFUSED, type Refusable } from '../../ir/refusal';
import { siteRecordIssue } from '../../ir/siteRecordCheck';
import { writeTree as savedRecordOf } from '../../ir/treeDoor';
import type { ElementTree, PageId, Site } from '../../ir/types';
import { projectStore, type ProjectStore, type ProjectStoreState } from '../../store/projectStore';
import { usedFontFamilies, usedIconNames } from '../../compiler/pageAssets';
import { persistenceGate, type PersistenceGate, type PersistenceGateState } from './persistenceGate';
import { nextTask, rememberTreeText, treeTextInTurns, turnsOf } from './treeTexts';
import type { LoadReport } from './siteLoad';

export const AUTOSAVE_DELAY_MS = 800;
export const NO_BACKEND_REFUSAL = 'Not autosaving: no desktop backend is running.';
export const LOAD_HELD_REFUSAL =
  'Not autosaving: the project on disk could not be opened, so nothing is written over it.';
export const LOAD_PENDING_REFUSAL =
  'Not autosaving yet: the project is still loading, and nothing is written until it has been read.';

/** Why nothing may be written: still loading, or a load that failed, with its reason when it gave one. */
export function heldRefusal(gate: PersistenceGate): string {
  if (gate.state() === 'held-awaiting-load') return LOAD_PENDING_REFUSAL;
  const why = gate.failure();
  if (why === null) return LOAD_HELD_REFUSAL;
  return `${LOAD_HELD_REFUSAL} ${/[.!?]$/.test(why) ? why : `${why}.`}`;
}

const isHeldRefusal = (text: string | null) =>
  text === LOAD_PENDING_REFUSAL || (text?.startsWith(LOAD_HELD_REFUSAL) ?? false);

export const RECORD_HELD_BACK = 'Autosave did not send the site record, because it would be refused:';

/** The footer's sentence for a site record the interface keeps back; the pages are still written. */
export function recordHeldBack(issue: string): string {
  return `${RECORD_HELD_BACK} ${issue}`;
}

export function backendRefusal(error: unknown): string {
  return `Autosave failed: the backend refused the write: ${failureText(error)}`;
}

export interface AutosaveState {
  /** A write is scheduled or under way. */
  pending: boolean;
  /** The last write reached the host. */
  writable: boolean;
  /** The sentence for the last write that did not reach the host. */
  refusal: string | null;
}

export interface WrittenPage {
  pageId: PageId;
  tree: ElementTree;
}

/** What one save wrote; `refused` is the first sentence of what did not reach the host. */
export interface SaveOutcome extends Refusable {
  written: WrittenPage[];
  saved: boolean;
}

/** What a save writes with and through; the application's store, gate and project by default. */
export interface PersistenceDeps {
  store: ProjectStore;
  gate: PersistenceGate;
  projectId: string;
}

function depsOf(partial: Partial<PersistenceDeps> = {}): PersistenceDeps {
  return {
    store: partial.store ?? projectStore,
    gate: partial.gate ?? persistenceGate,
    projectId: partial.projectId ?? DEFAULT_PROJECT_ID,
  };
}

/** Moves the gate once per load: a read site record, or a load with nothing to report, opens it. */
export function reportLoadOutcome(report: LoadReport, gate: PersistenceGate = persistenceGate): void {
  if (report.loaded || report.issues.length === 0) gate.open();
  else gate.fail(report.issues.join(' '));
}

/**
 * One save: the site record (unless the live site has moved on since the values were captured: the change
 * that moved it has scheduled a newer save), then the active page, then every dirty page, each once.
 */
export async function writeSiteAndPages(
  site: Site,
  activePageId: PageId,
  tree: ElementTree,
  inventedPages: readonly PageId[],
  partial: Partial<PersistenceDeps> = {},
  atOnce = false,
): Promise<SaveOutcome> {
  const { store, gate, projectId } = depsOf(partial);
  if (!gate.mayPersist()) return { written: [], saved: false, refused: heldRefusal(gate) };
  const shell = hasApplicationShell();
  const written: WrittenPage[] = [];
  let saved = false;
  let refused: string = NOT_REFUSED;
  const refuse = (sentence: string) => {
    if (refused === NOT_REFUSED) refused = sentence;
  };

  if (store.getState().site === site) {
    const text = JSON.stringify(site);
    // The host's own checks, run on the very text it would get: a record it would refuse is never sent.
    const issue = siteRecordIssue(JSON.parse(text));
    if (issue !== null) {
      refuse(recordHeldBack(issue));
    } else {
      try {
        await saveSite(projectId, text);
        if (shell) saved = true;
        else refuse(NO_BACKEND_REFUSAL);
      } catch (error) {
        refuse(backendRefusal(error));
      }
    }
  }

  const candidates: PageId[] = [activePageId];
  for (const id of store.getState().dirtyPages) if (!candidates.includes(id)) candidates.push(id);
  for (const pageId of candidates) {
    const live = store.getState();
    // An invented tree is never written over the file it stands in for, whether it was invented when the
    // values were captured or is again now (an undo back to it).
    if (inventedPages.includes(pageId) || live.synthesizedPages.includes(pageId)) continue;
    // A page deleted while this save was in flight is never written back.
    if (!live.site.pages.some((page) => page.id === pageId)) continue;
    const pageTree =
      pageId === activePageId
        ? tree
        : Object.prototype.hasOwnProperty.call(live.pages, pageId)
          ? live.pages[pageId]
          : undefined;
    if (pageTree === undefined) continue;
    try {
      const text = await pageTextInTurns(pageId, pageTree, atOnce);
      // Left to a newer write of the page, which sends a newer tree and answers for it.
      if (text === null) continue;
      // A page deleted while its text was being made is never written back.
      if (!store.getState().site.pages.some((page) => page.id === pageId)) continue;
      await savePage(projectId, pageId, text);
      if (shell) {
        written.push({ pageId, tree: pageTree });
        saved = true;
      } else {
        refuse(NO_BACKEND_REFUSAL);
      }
    } catch (error) {
      refuse(backendRefusal(error));
    }
  }
  return { written, saved, refused };
}

/** The newest write of each page that is making its text: an older one stops, and the newer sends its tree. */
const textsMade = new Map<string, object>();

/**
 * The page's text made a few milliseconds at a time, each part in a turn of the window's own: the whole text of
 * a large page in one task held the window's frames (a held key's edits end with this write), and the garbage
 * of one big stringify with them. Null when a newer write of the same page began meanwhile. `atOnce` (the flush
 * a closing window awaits) makes it in this task and never gives way: a write begun during it would still be on
 * its way when the window goes.
 */
async function pageTextInTurns(pageId: PageId, tree: ElementTree, atOnce: boolean): Promise<string | null> {
  const mine = {};
  textsMade.set(pageId, mine);
  try {
    const yieldWhenDue = atOnce ? async () => {} : turnsOf(nextTask, false);
    return await treeTextInTurns(pageId, tree, yieldWhenDue, () => !atOnce && textsMade.get(pageId) !== mine);
  } finally {
    if (textsMade.get(pageId) === mine) textsMade.delete(pageId);
  }
}

/** The page-switch write of one page; true only when the host took it. A rejection records nothing. */
export async function writeTree(
  pageId: PageId,
  tree: ElementTree,
  partial: Partial<PersistenceDeps> = {},
): Promise<boolean> {
  const { store, gate, projectId } = depsOf(partial);
  const live = store.getState();
  if (!gate.mayPersist() || live.synthesizedPages.includes(pageId)) return false;
  if (!live.site.pages.some((page) => page.id === pageId)) return false;
  try {
    const text = JSON.stringify(savedRecordOf(tree));
    rememberTreeText(pageId, tree, text);
    await savePage(projectId, pageId, text);
    return hasApplicationShell();
  } catch {
    return false;
  }
}

/** Clears the dirty marks of the written pages that still hold the tree that was written. */
export function clearWrittenMarks(store: ProjectStore, written: readonly WrittenPage[]): void {
  const live = store.getState();
  const current = written
    .filter(
      (page) => Object.prototype.hasOwnProperty.call(live.pages, page.pageId) && live.pages[page.pageId] === page.tree,
    )
    .map((page) => page.pageId);
  if (current.length > 0) live.clearDirtyPages(current);
}

/** One immediate save of the store as it stands; answers whether anything reached the host. */
export async function flushPendingSave(partial: Partial<PersistenceDeps> = {}): Promise<boolean> {
  const deps = depsOf(partial);
  const state = deps.store.getState();
  const outcome = await writeSiteAndPages(
    state.site,
    state.activePageId,
    state.tree,
    state.synthesizedPages,
    deps,
    true,
  );
  clearWrittenMarks(deps.store, outcome.written);
  return outcome.saved;
}

// ---- The scheduler -------------------------------------------------------------------------------------

export interface AutosaveTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const systemTimers: AutosaveTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface AutosaveOptions extends Partial<PersistenceDeps> {
  timers?: AutosaveTimers;
  delayMs?: number;
  /** Where "pagehide" and "beforeunload" arrive; the window by default, none in a test that says so. */
  unloadTarget?: EventTarget | null;
  /** Registers the shell window's close request; by default the command client's. */
  onCloseRequested?: (handler: () => Promise<void>) => Unsubscribe;
}

export interface Autosave {
  /** Subscribes to the store and the window; answers the function that stops it all. */
  start(): () => void;
  /** The state to show: a held-load sentence the gate has since lifted is not shown. */
  getState(): AutosaveState;
  subscribe(listener: () => void): () => void;
  flush(): Promise<boolean>;
}

const sameList = (left: readonly string[] | undefined, right: readonly string[]) =>
  left !== undefined && left.length === right.length && left.every((item, index) => item === right[index]);

export function createAutosave(options: AutosaveOptions = {}): Autosave {
  const deps = depsOf(options);
  const { store, gate } = deps;
  const timers = options.timers ?? systemTimers;
  const delay = options.delayMs ?? AUTOSAVE_DELAY_MS;

  let raw: AutosaveState = { pending: false, writable: false, refusal: null };
  let view: { raw: AutosaveState; gate: PersistenceGateState; state: AutosaveState } | null = null;
  const listeners = new Set<() => void>();
  let timer: unknown = null;
  let inFlight = 0;
  /** A tick came while the project was still loading: what it would have written is owed once the gate opens. */
  let heldForLoad = false;
  let started = false;

  // A state the same as the one held is not published: every edit schedules a write, and the shell that shows
  // this state would otherwise render again with each one.
  const publish = (patch: Partial<AutosaveState>) => {
    const next = { ...raw, ...patch, pending: timer !== null || inFlight > 0 };
    if (next.pending === raw.pending && next.writable === raw.writable && next.refusal === raw.refusal) return;
    raw = next;
    notify();
  };
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };

  /** Keeps the site's asset record equal to what the active page and the tokens name. */
  const refreshAssets = (state: ProjectStoreState) => {
    const fonts = usedFontFamilies(state.tree, state.site.tokens);
    const icons = usedIconNames(state.tree);
    const stored = state.site.assets;
    if (stored !== undefined && sameList(stored.fonts, fonts) && sameList(stored.icons, icons)) return;
    state.setAssets({ fonts, icons });
  };

  const tick = async (site: Site, activePageId: PageId, tree: ElementTree, invented: readonly PageId[]) => {
    inFlight += 1;
    try {
      const outcome = await writeSiteAndPages(site, activePageId, tree, invented, deps);
      clearWrittenMarks(store, outcome.written);
      inFlight -= 1;
      if (outcome.refused === LOAD_PENDING_REFUSAL) heldForLoad = true;
      publish({ writable: outcome.saved, refusal: isRefused(outcome) ? outcome.refused : null });
      // The gate may have opened while this tick was on its way.
      writeHeldForLoad();
    } catch (error) {
      inFlight -= 1;
      publish({ writable: false, refusal: backendRefusal(error) });
    }
  };

  const schedule = () => {
    const state = store.getState();
    // The values the write uses are the ones seen when the timer started.
    const captured = [state.site, state.activePageId, state.tree, [...state.synthesizedPages]] as const;
    if (timer !== null) timers.clearTimeout(timer);
    timer = timers.setTimeout(() => {
      timer = null;
      void tick(...captured);
    }, delay);
    publish({});
  };

  /**
   * A load that changes nothing in the store (a project with nothing on disk yet) schedules no write of its
   * own, so the write held while it ran is scheduled here once the gate opens.
   */
  const writeHeldForLoad = () => {
    if (!started || !heldForLoad || !gate.mayPersist()) return false;
    heldForLoad = false;
    schedule();
    return true;
  };

  /** Writes the page being left at once; it stays marked dirty until the host has taken it. */
  const saveLeftPage = async (pageId: PageId) => {
    const state = store.getState();
    if (!Object.prototype.hasOwnProperty.call(state.pages, pageId)) return;
    const tree = state.pages[pageId];
    if (!gate.mayPersist() || state.synthesizedPages.includes(pageId)) return;
    if (!state.site.pages.some((page) => page.id === pageId)) return;
    state.markPagesDirty([pageId]);
    if (await writeTree(pageId, tree, deps)) {
      clearWrittenMarks(store, [{ pageId, tree }]);
      publish({ writable: true, refusal: null });
    }
  };

  const onChange = (next: ProjectStoreState, prev: ProjectStoreState) => {
    if (next.tree !== prev.tree || next.site.tokens !== prev.site.tokens || next.site.assets !== prev.site.assets) {
      refreshAssets(next);
    }
    if (next.activePageId !== prev.activePageId) void saveLeftPage(prev.activePageId);
    if (
      next.activePageId !== prev.activePageId ||
      next.pages !== prev.pages ||
      next.site !== prev.site ||
      next.synthesizedPages !== prev.synthesizedPages ||
      next.tree !== prev.tree
    ) {
      schedule();
    }
  };

  const flush = () => flushPendingSave(deps);

  return {
    start() {
      started = true;
      const unsubscribe = store.subscribe(onChange);
      // The footer follows the gate as it settles, even when the load changes nothing in the store.
      const unsubscribeGate = gate.subscribe(() => {
        if (!writeHeldForLoad()) notify();
      });
      refreshAssets(store.getState());
      schedule();

      const target =
        options.unloadTarget === undefined ? (typeof window === 'undefined' ? null : window) : options.unloadTarget;
      // A command already sent is finished by the host even when the window goes, so these are not awaited.
      const onUnload = () => void flush();
      target?.addEventListener('pagehide', onUnload);
      target?.addEventListener('beforeunload', onUnload);

      let releaseClose: Unsubscribe = () => {};
      if (hasApplicationShell()) {
        try {
          // The shell destroys the window as soon as this handler returns, and a destroyed window gets no
          // unload event: the flush must be awaited here.
          releaseClose = (options.onCloseRequested ?? onWindowCloseRequested)(async () => {
            await flush();
          });
        } catch {
          // Without the close request the unload events still flush.
        }
      }

      return () => {
        started = false;
        unsubscribe();
        unsubscribeGate();
        if (timer !== null) timers.clearTimeout(timer);
        timer = null;
        target?.removeEventListener('pagehide', onUnload);
        target?.removeEventListener('beforeunload', onUnload);
        releaseClose();
      };
    },

    getState() {
      const gateState = gate.state();
      if (view === null || view.raw !== raw || view.gate !== gateState) {
        // The first tick may have raced the load: a hold the gate has since lifted is not shown, and a
        // "still loading" the load has since settled reads as what the gate says now.
        let state = raw;
        if (isHeldRefusal(raw.refusal)) {
          if (gate.mayPersist()) state = { ...raw, refusal: null };
          else if (raw.refusal !== heldRefusal(gate)) state = { ...raw, refusal: heldRefusal(gate) };
        }
        view = { raw, gate: gateState, state };
      }
      return view.state;
    },

    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },

    flush,
  };
}
