// The site export's compile and gate off the window's thread, and the export panel's for the page being edited:
// the pages arrive one tree per message, then the settings; every planned file goes back as soon as it is
// compiled and gated, with the outside origins its document references, so the window only sends files and
// never holds a frame for a compile.
import { checkPage } from './pageGate';
import { compilePanelPageNow } from './panelPage';
import { siteOriginsFromDocuments } from './siteFiles';
import { planEntries } from './sitePlan';
import type { PlanReply, PlanRequest } from './planProtocol';
import { uncheckedTree } from '../../ir/treeDoor';
import type { ElementTree, ElementTreeRecord } from '../../ir/types';

const scope = globalThis as unknown as {
  addEventListener(type: 'message', listener: (event: MessageEvent<PlanRequest>) => void): void;
  postMessage(message: PlanReply): void;
};

const records = new Map<number, Record<string, ElementTreeRecord>>();

scope.addEventListener('message', (event) => {
  const request = event.data;
  if (request.kind === 'tree') {
    const held = records.get(request.run) ?? {};
    held[request.pageId] = request.tree;
    records.set(request.run, held);
    return;
  }
  const { run } = request;
  if (request.kind === 'page') {
    try {
      const { common, mobileCompile, stem } = request;
      const value = compilePanelPageNow({ tree: uncheckedTree(request.tree), common, mobileCompile, stem });
      scope.postMessage({ kind: 'page', run, value });
    } catch (error) {
      scope.postMessage({ kind: 'failed', run, message: error instanceof Error ? error.message : String(error) });
    }
    return;
  }
  const held = records.get(run) ?? {};
  records.delete(run);
  try {
    const trees: Record<string, ElementTree> = {};
    for (const [pageId, record] of Object.entries(held)) trees[pageId] = uncheckedTree(record);
    for (const entry of planEntries(request.pages, trees, request.settings)) {
      const gate = entry.refusal.length > 0 ? null : checkPage(entry.input);
      const origins = siteOriginsFromDocuments([entry.input.documentHtml]);
      scope.postMessage({ kind: 'entry', run, entry, gate, origins });
    }
    scope.postMessage({ kind: 'done', run });
  } catch (error) {
    scope.postMessage({ kind: 'failed', run, message: error instanceof Error ? error.message : String(error) });
  }
});
