// The export panel's answer for the page being edited: both variants compiled and gated. Pure, so the plan
// worker makes it as the window would.
import type { ElementTree } from '../../ir/types';
import { checkPage, type PageGateInput, type PageGateResult } from './pageGate';
import { assembleExportedPage, type AssembleOptions } from './sitePlan';

export interface PanelCompile {
  desktop: PageGateInput;
  mobile: PageGateInput | null;
  gate: PageGateResult;
  mobileGate: PageGateResult | null;
}

export interface PanelCompileInputs {
  tree: ElementTree;
  /** The options both variants share; `mobileCompile` and `fileName` are the desktop's own. */
  common: Omit<AssembleOptions, 'mobileOverride' | 'mobileCompile' | 'fileName'>;
  mobileCompile: boolean;
  stem: string;
}

/** The same answer at once, for an export asked for before the steps have finished. */
export function compilePanelPageNow(inputs: PanelCompileInputs): PanelCompile {
  const { tree, common, stem } = inputs;
  const desktop = assembleExportedPage(tree, { ...common, mobileCompile: inputs.mobileCompile, fileName: stem });
  const mobile =
    tree.mobileEnabled === false
      ? assembleExportedPage(tree, { ...common, mobileOverride: true, mobileCompile: true, fileName: `${stem}-mobile` })
      : null;
  return { desktop, mobile, gate: checkPage(desktop), mobileGate: mobile === null ? null : checkPage(mobile) };
}
