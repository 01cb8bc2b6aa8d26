import { afterEach, describe, expect, it } from 'vitest';

import {
  behaviorOptions,
  EDITOR_OPTIONS,
  guardNoInlineCompletion,
  INLINE_GUARD_SENTENCE,
  isInlineSuggestionOff,
  READ_ONLY_OPTIONS,
} from './editorBehavior';
import {
  clearRegionViews,
  rememberRegionView,
  restoreRegionView,
  textAreaViewable,
  type RegionSelection,
  type ViewableEditor,
} from './regionViews';

describe('typing never opens anything', () => {
  const off = behaviorOptions();
  it.each([
    ['the behaviour switches', off, true],
    ['the editor options', EDITOR_OPTIONS, true],
    ['the read-only options', READ_ONLY_OPTIONS, true],
    ['quick suggestions false as a whole', { ...off, quickSuggestions: false }, true],
    ['nothing set', {}, false],
    ['parameter hints absent', { ...off, parameterHints: undefined }, false],
    ['parameter hints without "enabled"', { ...off, parameterHints: {} }, false],
    ['inline suggestions on', { ...off, inlineSuggest: { enabled: true } }, false],
    ['trigger characters absent', { ...off, suggestOnTriggerCharacters: undefined }, false],
    [
      'quick suggestions in strings',
      { ...off, quickSuggestions: { other: false, comments: false, strings: true } },
      false,
    ],
    ['quick suggestions "off" for other only', { ...off, quickSuggestions: { other: false } }, false],
    ['quick suggestions true', { ...off, quickSuggestions: true }, false],
  ])('%s', (_name, options, expected) => {
    expect(isInlineSuggestionOff(options as Record<string, unknown>)).toBe(expected);
  });

  it('is the fixed editor set-up', () => {
    expect(EDITOR_OPTIONS).toMatchObject({
      fontSize: 12,
      minimap: { enabled: false },
      scrollBeyondLastLine: false,
      automaticLayout: true,
      tabSize: 2,
    });
    expect(READ_ONLY_OPTIONS).toMatchObject({ readOnly: true, lineNumbers: 'off', folding: true });
    expect(EDITOR_OPTIONS.readOnly).toBeUndefined();
  });

  it('refuses an inline-completion provider registered after the guard, and a namespace without one is left alone', () => {
    const registered: unknown[] = [];
    const languages = { registerInlineCompletionsProvider: (...args: unknown[]) => registered.push(args), other: 1 };
    guardNoInlineCompletion(languages);
    expect(() => languages.registerInlineCompletionsProvider('typescript', {})).toThrow(INLINE_GUARD_SENTENCE);
    guardNoInlineCompletion(languages);
    expect(() => languages.registerInlineCompletionsProvider('typescript', {})).toThrow(INLINE_GUARD_SENTENCE);
    expect(registered).toEqual([]);
    const bare: Record<string, unknown> = { other: 1 };
    guardNoInlineCompletion(bare);
    expect(bare).toEqual({ other: 1 });
  });
});

function fakeEditor(): ViewableEditor & { top: number; left: number; selection: RegionSelection | null } {
  const editor = {
    top: 0,
    left: 0,
    selection: null as RegionSelection | null,
    getScrollTop: () => editor.top,
    getScrollLeft: () => editor.left,
    setScrollTop: (v: number) => {
      editor.top = v;
    },
    setScrollLeft: (v: number) => {
      editor.left = v;
    },
    getSelection: () => editor.selection,
    setSelection: (s: RegionSelection) => {
      editor.selection = s;
    },
  };
  return editor;
}

describe('region views', () => {
  afterEach(() => clearRegionViews());

  it('restores scroll and a copy of the selection per region, and nothing for an unknown region', () => {
    const a = fakeEditor();
    a.top = 120;
    a.left = 7;
    a.selection = { startLineNumber: 3, startColumn: 2, endLineNumber: 4, endColumn: 9 };
    rememberRegionView('script', a);
    a.selection.endColumn = 99;

    const fresh = fakeEditor();
    expect(restoreRegionView('body', fresh)).toBe(false);
    expect(fresh).toMatchObject({ top: 0, left: 0, selection: null });
    expect(restoreRegionView('script', fresh)).toBe(true);
    expect(fresh).toMatchObject({
      top: 120,
      left: 7,
      selection: { startLineNumber: 3, startColumn: 2, endLineNumber: 4, endColumn: 9 },
    });

    clearRegionViews();
    expect(restoreRegionView('script', fakeEditor())).toBe(false);
  });

  it('stores 0 for offsets that are not finite and restores none below 0', () => {
    const odd = fakeEditor();
    odd.top = Number.NaN;
    odd.left = Number.POSITIVE_INFINITY;
    rememberRegionView('head', odd);
    const back = fakeEditor();
    back.selection = { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 2 };
    expect(restoreRegionView('head', back)).toBe(true);
    expect(back).toMatchObject({ top: 0, left: 0 });
    // No selection was stored, so the editor's own stays.
    expect(back.selection).toEqual({ startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 2 });

    const negative = fakeEditor();
    negative.top = -40;
    rememberRegionView('body', negative);
    const again = fakeEditor();
    restoreRegionView('body', again);
    expect(again.top).toBe(0);
  });

  it('reads and sets a text area selection as lines and columns', () => {
    const area = document.createElement('textarea');
    area.value = 'one\ntwo three\nfour';
    document.body.append(area);
    area.setSelectionRange(6, 13);
    const view = textAreaViewable(area);
    expect(view.getSelection()).toEqual({ startLineNumber: 2, startColumn: 3, endLineNumber: 2, endColumn: 10 });
    view.setSelection({ startLineNumber: 3, startColumn: 2, endLineNumber: 3, endColumn: 99 });
    expect([area.selectionStart, area.selectionEnd]).toEqual([15, 18]);
    area.remove();
  });
});
