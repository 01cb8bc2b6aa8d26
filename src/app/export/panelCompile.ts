// The export panel's compile and gate of the page being edited, off the render path: a large page takes a
// compile and a gate of several hundred milliseconds each, so they run after the panel has painted, in the plan
// worker where one runs, else one step per task (desktop compile, its gate, then the mobile variant's), dropped
// when the inputs change or the panel closes. The last answer is kept by its inputs, so reopening the panel on an unchanged page shows it at once.
import { useEffect, useRef, useState } from 'react';
import { compilePanelPageOffThread } from '../../services/export/offThreadPlan';
import { checkPage } from '../../services/export/pageGate';
import { compilePanelPageNow, type PanelCompile, type PanelCompileInputs } from '../../services/export/panelPage';
import { assembleExportedPage } from '../../services/export/sitePlan';

export { compilePanelPageNow, type PanelCompile, type PanelCompileInputs };

/** The values the answer is a function of, compared by identity: the panel passes store objects and texts. */
export type PanelCompileKey = readonly unknown[];

function sameKey(a: PanelCompileKey, b: PanelCompileKey): boolean {
  return a.length === b.length && a.every((value, i) => Object.is(value, b[i]));
}

type Step = () => Promise<void>;

/** Compiles and gates both variants, giving the window its turn between steps; null when `alive` turned false. */
export async function compilePanelPage(
  inputs: PanelCompileInputs,
  pause: Step,
  alive: () => boolean = () => true,
): Promise<PanelCompile | null> {
  const { tree, common, stem } = inputs;
  await pause();
  if (!alive()) return null;
  const away = await compilePanelPageOffThread(inputs, pause);
  if (away !== null) return alive() ? away : null;
  const desktop = assembleExportedPage(tree, { ...common, mobileCompile: inputs.mobileCompile, fileName: stem });
  await pause();
  if (!alive()) return null;
  const gate = checkPage(desktop);
  if (tree.mobileEnabled !== false) return { desktop, mobile: null, gate, mobileGate: null };
  await pause();
  if (!alive()) return null;
  const mobile = assembleExportedPage(tree, {
    ...common,
    mobileOverride: true,
    mobileCompile: true,
    fileName: `${stem}-mobile`,
  });
  await pause();
  if (!alive()) return null;
  return { desktop, mobile, gate, mobileGate: checkPage(mobile) };
}

let kept: { key: PanelCompileKey; value: PanelCompile } | null = null;

/** Forgets the kept answer (tests). */
export function forgetPanelCompile(): void {
  kept = null;
}

/** How long a change waits when an answer is already shown, so typing a title compiles once per pause. */
const SETTLE_MS = 150;

export interface PanelCompileState {
  /** The answer for the current inputs, or null while it is being made. */
  current: PanelCompile | null;
  /** The newest answer made, for the current inputs or earlier ones: what the panel shows meanwhile. */
  shown: PanelCompile | null;
  /** The answer for the current inputs, made now when the steps have not finished. */
  now: () => PanelCompile;
}

/**
 * The panel's compile for `inputs`, made in steps after paint whenever `key` changes while `ready` (the icon
 * geometry has answered, so a page is never compiled once without it and again with it).
 */
export function usePanelCompile(
  key: PanelCompileKey,
  makeInputs: () => PanelCompileInputs,
  ready: boolean,
): PanelCompileState {
  const [made, setMade] = useState<{ key: PanelCompileKey; value: PanelCompile } | null>(() =>
    kept !== null && sameKey(kept.key, key) ? kept : null,
  );
  const latest = useRef({ key, makeInputs });
  latest.current = { key, makeInputs };
  const current =
    made !== null && sameKey(made.key, key) ? made.value : kept !== null && sameKey(kept.key, key) ? kept.value : null;
  const hasShown = made !== null;

  useEffect(() => {
    if (!ready) return undefined;
    if (kept !== null && sameKey(kept.key, key)) {
      const found = kept;
      setMade((was) => (was === found ? was : found));
      return undefined;
    }
    let live = true;
    const delay = hasShown ? SETTLE_MS : 0;
    let first = true;
    const pause = () => {
      const wait = first ? delay : 0;
      first = false;
      return new Promise<void>((resolve) => setTimeout(resolve, wait));
    };
    void compilePanelPage(makeInputs(), pause, () => live).then((value) => {
      if (!live || value === null) return;
      const entry = { key, value };
      kept = entry;
      setMade(entry);
    });
    return () => {
      live = false;
    };
    // The key stands for the inputs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, ...key]);

  return {
    current,
    shown: current ?? made?.value ?? null,
    now: () => {
      const { key: nowKey, makeInputs: nowInputs } = latest.current;
      if (kept !== null && sameKey(kept.key, nowKey)) return kept.value;
      const value = compilePanelPageNow(nowInputs());
      kept = { key: nowKey, value };
      return value;
    },
  };
}
