// A run of nudges (one element's size changed again and again, as a held arrow key does, some compiles never
// shown) is followed by the shown frame from the change lists alone: no compile builds its document's text,
// and once the frame folds the appended rules in, it shows what a fresh load of the last compile shows.

import { afterEach, describe, expect, it, vi } from 'vitest';

import { buildDocumentHtml } from '../../compiler/document';
import { compilePreviewPage, type CompiledPage } from '../../compiler/previewPipeline';
import { forgetCompiles } from '../../compiler/recompile';
import { setStyle } from '../../ir/edit';
import { buildTree } from '../../ir/testSupport';
import type { ElementTree } from '../../ir/types';
import { siteWith } from '../../store/storeTestSupport';
import { EMPTY_CONTAINER_CHROME } from './agentSource';
import { startAgent, type AgentHarness } from './agentHarness';
import { BRIDGE_CHANNEL } from './bridgeMessages';
import { framePlan, headSheet } from './changePlan';

vi.mock('../../compiler/document', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../compiler/document')>();
  return { ...actual, buildDocumentHtml: vi.fn(actual.buildDocumentHtml) };
});
const built = vi.mocked(buildDocumentHtml);

interface Sent {
  kind: string;
  requestId?: number;
  ok?: boolean;
}

/** How long the agent waits after the last appended edit before it asks for the sheet to fold in. */
const FOLD_AFTER_MS = 8000;

let agent: AgentHarness<Sent> | null = null;
afterEach(() => {
  agent?.stop();
  agent = null;
  vi.useRealTimers();
  forgetCompiles();
});

const site = siteWith(['home']);
const compiled = (tree: ElementTree): CompiledPage =>
  compilePreviewPage({ tree, site, snippets: {}, activePageId: 'home', widthPx: 1280 });

describe('a nudge series', () => {
  it('is taken as appended rules without building a document, and ends where a fresh load is', () => {
    vi.useFakeTimers();
    // The empty section shows the editor's own outline and background, which stand after the page's rules.
    let tree = buildTree(['text', ['section', ['text', 'button']], 'section']);
    let shown = compiled(tree);
    const body = shown.result.html;
    agent = startAgent<Sent>(`<style>${shown.sheetText}</style>${EMPTY_CONTAINER_CHROME}`, body);
    const sent = agent.sent;
    const deliver = (message: object) =>
      window.dispatchEvent(
        new MessageEvent('message', {
          data: JSON.stringify({ channel: BRIDGE_CHANNEL, token: 't', ...message }),
          source: window,
        }),
      );
    built.mockClear();

    let requestId = 0;
    // A held key on one element, another element nudged between, and compiles the frame never took; the empty
    // section's background and height edited, which the editor's own sheet overrides.
    const steps: { id: string; shown: boolean; style?: Record<string, string> }[] = [
      ...Array.from({ length: 6 }, (_, i) => ({ id: 'D-1-T-1', shown: i !== 2 })),
      { id: 'D-1-SEC-1-B-1', shown: true },
      ...Array.from({ length: 5 }, (_, i) => ({ id: 'D-1-SEC-1-B-1', shown: i % 2 === 0 })),
      { id: 'D-1-SEC-2', shown: true, style: { 'background-color': 'rgb(200, 0, 0)', 'min-height': '10px' } },
      { id: 'D-1-SEC-2', shown: true },
      { id: 'D-1-T-1', shown: true },
    ];
    const chromeRepeated: boolean[] = [];
    steps.forEach(({ id, shown: takes, style }, i) => {
      const width = `${120 + i * 4}px`;
      tree = setStyle(tree, id, { width, ...style });
      const next = compiled(tree);
      if (!takes) return;
      const plan = framePlan({ shown, storageChanged: false }, next);
      const where = `step ${i}`;
      expect(plan?.kind, where).toBe('restyle');
      if (plan?.kind !== 'restyle' || plan.append === null) throw new Error(`${where}: not appended`);
      expect(plan.append.ids, where).toEqual([id]);
      expect(plan.append.own, where).toContain(`width: ${width}`);
      requestId += 1;
      deliver({ kind: 'restyle', requestId, append: plan.append.own, later: plan.append.later, ids: plan.append.ids });
      expect(
        sent.filter((m) => m.kind === 'restyled' && m.requestId === requestId),
        where,
      ).toMatchObject([{ ok: true }]);
      const added = document.head.querySelectorAll('style[data-mx-override]');
      chromeRepeated.push(added[added.length - 1].textContent.includes('[data-mx-empty]'));
      shown = next;
    });
    expect(built).not.toHaveBeenCalled();
    // Only the rules declaring what the editor's own sheet declares are followed by it again.
    expect(chromeRepeated).toEqual([false, false, false, false, false, false, false, false, false, true, true, false]);
    const look = () =>
      [...document.body.querySelectorAll('[data-el-id]')].map((e) => {
        const style = getComputedStyle(e);
        return [e.getAttribute('data-el-id'), style.width, style.backgroundColor, style.minHeight, style.outlineStyle];
      });
    const appended = look();
    expect(appended.find(([id]) => id === 'D-1-SEC-2')).toEqual([
      'D-1-SEC-2',
      '172px',
      'rgba(104, 118, 140, .05)',
      '44px',
      'dashed',
    ]);

    // The frame folds the appended rules in with the sheet of the newest edit it took.
    vi.advanceTimersByTime(FOLD_AFTER_MS);
    expect(sent.filter((m) => m.kind === 'sheet-wanted').map((m) => m.requestId)).toEqual([requestId]);
    deliver({ kind: 'sheet', requestId, css: shown.sheetText });
    expect(built).not.toHaveBeenCalled();

    forgetCompiles();
    const fresh = compiled(tree).documentHtml;
    expect(document.head.querySelectorAll('style[data-mx-override]')).toHaveLength(0);
    expect(document.head.querySelector('style')?.textContent).toBe(headSheet(fresh));
    expect(shown.documentHtml).toBe(fresh);
    expect(document.body.innerHTML.replaceAll(' data-mx-empty=""', '')).toBe(body);
    expect(look()).toEqual(appended);
  });
});
