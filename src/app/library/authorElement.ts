// The isolation render as the element authoring dialog reads it: the host's report turned into one outcome
// with the sentence the dialog shows. Never rejects: a refused command is an outcome that did not render.

import { renderSnippet } from '../../ipc/client';
import type { SnippetRecord } from '../../ipc/snippetRecordGuard';
import type { RenderFinding, RenderSnippetReport } from '../../ipc/types';

export interface IsolationOutcome {
  rendered: boolean;
  findings: RenderFinding[];
  skipped: string[];
  viewports: string[];
  reason: string;
}

export const NO_BROWSER_REASON = 'No browser could be launched here, so the element was not rendered and is not verified.';

function notRendered(reason: string): IsolationOutcome {
  return { rendered: false, findings: [], skipped: [], viewports: [], reason };
}

function failedReason(detail: string): string {
  return `The isolation render could not run: ${detail}`;
}

/** The outcome of one report, as the dialog words it. */
export function isolationOutcome(report: RenderSnippetReport): IsolationOutcome {
  if (report.status === 'no_browser') return notRendered(NO_BROWSER_REASON);
  if (report.status !== 'rendered') return notRendered(failedReason(report.detail));
  const viewports = [...report.viewports];
  const n = viewports.length;
  let reason: string;
  if (report.skipped.length > 0) {
    reason = `The element rendered at ${n} viewport(s), but the render could not exercise it completely, so it is not verified.`;
  } else if (report.passedAllViewports) {
    reason = `The element rendered at ${n} viewport(s) without an error.`;
  } else {
    reason = 'The element did not render cleanly at every viewport.';
  }
  return { rendered: true, findings: [...report.findings], skipped: [...report.skipped], viewports, reason };
}

export async function runIsolationRender(record: SnippetRecord): Promise<IsolationOutcome> {
  try {
    return isolationOutcome(await renderSnippet(record));
  } catch (error) {
    return notRendered(failedReason(error instanceof Error ? error.message : String(error)));
  }
}
