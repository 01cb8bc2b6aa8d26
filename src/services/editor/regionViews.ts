// Where each region was scrolled to and what was selected in it, kept for as long as the interface runs, so
// collapsing a region and opening it again (or leaving the tab) returns to the same place.

export interface RegionSelection {
  startLineNumber: number;
  startColumn: number;
  endLineNumber: number;
  endColumn: number;
}

export interface RegionView {
  scrollTop: number;
  scrollLeft: number;
  selection: RegionSelection | null;
}

/** What an editor offers for its view: the code editor and the plain text area both. */
export interface ViewableEditor {
  getScrollTop(): number;
  getScrollLeft(): number;
  setScrollTop(value: number): void;
  setScrollLeft(value: number): void;
  getSelection(): RegionSelection | null;
  setSelection(selection: RegionSelection): void;
}

const views = new Map<string, RegionView>();

const finiteOrZero = (value: number) => (Number.isFinite(value) ? value : 0);

export function rememberRegionView(regionId: string, editor: ViewableEditor): void {
  const selection = editor.getSelection();
  views.set(regionId, {
    scrollTop: finiteOrZero(editor.getScrollTop()),
    scrollLeft: finiteOrZero(editor.getScrollLeft()),
    selection:
      selection === null
        ? null
        : {
            startLineNumber: selection.startLineNumber,
            startColumn: selection.startColumn,
            endLineNumber: selection.endLineNumber,
            endColumn: selection.endColumn,
          },
  });
}

/** Puts a remembered view back; false, and the editor untouched, when nothing was remembered. */
export function restoreRegionView(regionId: string, editor: ViewableEditor): boolean {
  const view = views.get(regionId);
  if (view === undefined) return false;
  if (view.selection !== null) editor.setSelection({ ...view.selection });
  editor.setScrollTop(Math.max(0, view.scrollTop));
  editor.setScrollLeft(Math.max(0, view.scrollLeft));
  return true;
}

export function regionView(regionId: string): RegionView | undefined {
  return views.get(regionId);
}

export function clearRegionViews(): void {
  views.clear();
}

// ---- A plain text area as a viewable editor --------------------------------------------------------------

/** 1-based line and column of an offset in a text. */
function positionOf(text: string, offset: number): { line: number; column: number } {
  let line = 1;
  let lineStart = 0;
  for (let i = text.indexOf('\n'); i >= 0 && i < offset; i = text.indexOf('\n', i + 1)) {
    line += 1;
    lineStart = i + 1;
  }
  return { line, column: offset - lineStart + 1 };
}

function offsetOf(text: string, line: number, column: number): number {
  let start = 0;
  for (let l = 1; l < line; l += 1) {
    const next = text.indexOf('\n', start);
    if (next < 0) return text.length;
    start = next + 1;
  }
  const end = text.indexOf('\n', start);
  const lineEnd = end < 0 ? text.length : end;
  return Math.min(start + Math.max(0, column - 1), lineEnd);
}

export function textAreaViewable(area: HTMLTextAreaElement): ViewableEditor {
  return {
    getScrollTop: () => area.scrollTop,
    getScrollLeft: () => area.scrollLeft,
    setScrollTop: (value) => {
      area.scrollTop = value;
    },
    setScrollLeft: (value) => {
      area.scrollLeft = value;
    },
    getSelection: () => {
      const start = positionOf(area.value, area.selectionStart);
      const end = positionOf(area.value, area.selectionEnd);
      return { startLineNumber: start.line, startColumn: start.column, endLineNumber: end.line, endColumn: end.column };
    },
    setSelection: (s) => {
      area.setSelectionRange(
        offsetOf(area.value, s.startLineNumber, s.startColumn),
        offsetOf(area.value, s.endLineNumber, s.endColumn),
      );
    },
  };
}
