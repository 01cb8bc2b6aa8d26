import { describe, expect, it } from 'vitest';

import { compilePreviewPage } from '../../compiler/previewPipeline';
import { anchoredTree, formsTree } from '../../compiler/testFixtures';
import { setStyle } from '../../ir/edit';
import { makeSite } from '../../ir/site';
import type { ElementTree } from '../../ir/types';
import { restyledSheets } from '../../services/canvas/documentSplice';
import { carriedEdit, patchRefusal, type CanvasPatch, type CanvasRestyle } from '../../services/canvas/canvasRestyles';
import { compileWidthDocument } from './deviceDocument';
import { sheetOverride } from '../../services/canvas/sheetOverride';

const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
const canvasDocument = (tree: ElementTree) =>
  compilePreviewPage({ tree, site, snippets: {}, activePageId: 'home', widthPx: 1440 }).documentHtml;
const widthSheet = (tree: ElementTree, widthPx: number) => {
  const text = compileWidthDocument({ tree, site, snippets: {}, activePageId: 'home', widthPx, title: 'View' });
  return text.slice(text.indexOf('<style>') + '<style>'.length, text.indexOf('</style>'));
};

/** The edit as the canvas sends it: its own sheets before and after, compiled at its width. */
function canvasRestyle(fromTree: ElementTree, toTree: ElementTree): CanvasRestyle {
  const sheets = restyledSheets(canvasDocument(fromTree), canvasDocument(toTree))!;
  return { before: sheets.before, after: sheets.after, fromTree, toTree };
}

// The fixture's scaled badge has a narrow-viewport block whose scale is the width's own, after every element
// rule; the text has a hover rule after its own.
const BADGE = 'D-1-D-1';
const TEXT = 'D-1-T-1';
const VIEW_WIDTHS = [1366, 768, 390];

describe('a canvas style edit carried into another width’s sheet', () => {
  it.each([
    ['a plain element’s colour', TEXT, { 'background-color': 'rgb(1, 2, 3)' }],
    ['a property new to an element with a state rule', TEXT, { padding: '4px' }],
    ['an element whose later block differs by width', BADGE, { 'background-color': 'rgb(1, 2, 3)', opacity: 0.5 }],
  ])('%s gives each width its own compile’s sheet and rules', (_name, id, style) => {
    const before = anchoredTree();
    const after = setStyle(before, id, style);
    const restyle = canvasRestyle(before, after);
    for (const widthPx of VIEW_WIDTHS) {
      const held = widthSheet(before, widthPx);
      const wanted = widthSheet(after, widthPx);
      const carried = carriedEdit(restyle, held);
      expect(carried?.sheet).toBe(wanted);
      expect(carried?.override).toEqual(sheetOverride(held, wanted));
    }
    // The badge's later block is each width's own, not the canvas's.
    if (id === BADGE) expect(carriedEdit(restyle, widthSheet(before, 1366))?.override.later).toContain('scale(0.5622)');
  });

  it('leaves a view that shows the element otherwise than the canvas did before the edit to its own compile', () => {
    const before = anchoredTree();
    const restyle = canvasRestyle(before, setStyle(before, TEXT, { 'background-color': 'rgb(1, 2, 3)' }));
    // Behind the canvas, or ahead of it.
    for (const view of [setStyle(before, TEXT, { color: 'red' }), setStyle(before, TEXT, { 'align-self': 'end' })])
      expect(carriedEdit(restyle, widthSheet(view, 390))).toBeNull();
  });

  it('carries nothing the sheet cannot take appended (a property taken away)', () => {
    const before = setStyle(anchoredTree(), TEXT, { color: 'red' });
    const restyle = canvasRestyle(before, setStyle(before, TEXT, { color: null }));
    expect(carriedEdit(restyle, widthSheet(before, 390))).toBeNull();
  });
});

describe('whether a view takes the canvas’s change list as it stands', () => {
  // D-1 holds a snippet (D-1-S-1, holding a text) and a list; the canvas compiles the desktop page.
  const tree = formsTree();
  const list = (id: string, keep?: string[]) => [{ id, html: '<div></div>', ...(keep ? { keep } : {}) }];
  it.each([
    ['rules changed with the elements, at the canvas’s own compile', list('D-1-LIST-1'), true, false, 'rules'],
    ['a list, at the mobile compile', list('D-1-LIST-1'), false, true, null],
    ['markup holding a snippet, at the canvas’s own compile', list('D-1'), false, false, null],
    ['markup holding a snippet, at the mobile compile', list('D-1'), false, true, 'D-1-S-1 is a snippet'],
    ['a snippet whose node is kept, at the mobile compile', list('D-1', ['D-1-S-1']), false, true, null],
    ['an element not on the page', list('D-9'), false, true, 'D-9 is not on the edited page'],
  ])('%s', (_name, replaced, rulesChanged, mobile, reason) => {
    const patch: CanvasPatch = { replaced, rulesChanged, mobile: false, fromTree: tree, toTree: tree };
    const refusal = patchRefusal(patch, mobile);
    if (reason === null) expect(refusal).toBeNull();
    else expect(refusal).toContain(reason);
  });
});
