import { describe, expect, it } from 'vitest';

import { createTree } from '../../ir/insert';
import { makePageMeta, makeSite } from '../../ir/site';
import type { PageId } from '../../ir/types';
import { compile } from '../../compiler/compile';
import { buildDocumentHtml } from '../../compiler/document';
import { assembledScript, compilePreviewPage, navPagesOf } from '../../compiler/previewPipeline';
import { setStyle } from '../../ir/edit';
import { createElement, withElements } from '../../ir/insert';
import { isMobileWidth } from '../../ir/mobile';
import type { ElementId, ElementTree } from '../../ir/types';
import { applyPreviewStorageMessage } from '../../services/canvas/previewStorage';
import { BRIDGE_CHANNEL } from '../../services/canvas/bridgeMessages';
import { restyledSheets, withAgent } from '../../services/canvas/documentSplice';
import {
  compileWidthDocument,
  knownPatch,
  knownSheetChange,
  sharedWidthDocument,
  widthCompileCount,
  widthCompileKey,
  type WidthCompileInput,
} from './deviceDocument';

function inputsFor() {
  const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
  site.pages = [makePageMeta('home' as PageId, 'Home', 'index', '2026-01-01T00:00:00.000Z')];
  return { tree: createTree(), site, snippets: {}, activePageId: 'home' };
}

describe('width documents shared between frames', () => {
  it('keys a width by what the compile reads of it', () => {
    const keys = [1440, 1366, 1024, 769, 768, 390, 320].map(widthCompileKey);
    // Every width above the breakpoint scales anchored elements differently; at or under it, none is scaled.
    expect(new Set(keys.slice(0, 4)).size).toBe(4);
    expect(keys[4]).toBe(keys[5]);
    expect(keys[5]).toBe(keys[6]);
    expect(keys[3]).not.toBe(keys[4]);
  });

  it('compiles once per key for the same inputs, and what it hands out is that width compiled on its own', () => {
    const inputs = inputsFor();
    const at = (widthPx: number, held: object = inputs) =>
      sharedWidthDocument(held, { ...inputs, widthPx, title: 'Viewport preview' });
    const before = widthCompileCount();
    const tablet = at(768);
    const phone = at(390);
    expect(widthCompileCount() - before).toBe(1);
    expect(phone).toBe(tablet);
    expect(phone).toBe(compileWidthDocument({ ...inputs, widthPx: 390, title: 'Viewport preview' }));
    const desktop = at(1440);
    expect(desktop).toBe(compileWidthDocument({ ...inputs, widthPx: 1440, title: 'Viewport preview' }));
    // New inputs (the next settled edit) compile again.
    const counted = widthCompileCount();
    at(390, { ...inputs });
    expect(widthCompileCount() - counted).toBe(1);
  });
});

/** The width document built whole, as a first compile builds it. */
function builtWhole(input: WidthCompileInput): string {
  const result = compile(input.tree, {
    snippets: input.snippets,
    theme: { tokens: input.site.tokens },
    viewportWidthPx: input.widthPx,
    pages: navPagesOf(input.site),
    currentPageId: input.activePageId,
    mobileCompile: isMobileWidth(input.widthPx),
    siteAssets: {},
  });
  return withAgent(
    buildDocumentHtml({ ...result, js: assembledScript(result.js, input.site.script) }, { title: input.title }),
  );
}

describe('a width document after a style edit', () => {
  it('is the document built whole, and says which sheets changed when only the sheet did', () => {
    for (const widthPx of [1440, 390]) {
      applyPreviewStorageMessage({ channel: BRIDGE_CHANNEL, kind: 'storage', op: 'clear' });
      const inputs = inputsFor();
      let tree: ElementTree = inputs.tree;
      const add = (type: 'section' | 'text' | 'button') => {
        const made = createElement(tree, tree.root as ElementId, type);
        tree = made.tree;
        return made.id;
      };
      const section = add('section');
      const text = add('text');
      const steps: Array<{ name: string; edit: () => void; sheetOnly: boolean }> = [
        { name: 'a colour', edit: () => (tree = setStyle(tree, section, { color: 'rgb(1, 2, 3)' })), sheetOnly: true },
        {
          name: 'another element',
          edit: () => (tree = setStyle(tree, text, { 'font-size': '21px' })),
          sheetOnly: true,
        },
        { name: 'an element added', edit: () => add('button'), sheetOnly: false },
        { name: 'a padding', edit: () => (tree = setStyle(tree, section, { 'padding-top': '9px' })), sheetOnly: true },
        {
          name: 'what the pages stored',
          edit: () =>
            applyPreviewStorageMessage({ channel: BRIDGE_CHANNEL, kind: 'storage', op: 'set', key: 'k', value: 'v' }),
          sheetOnly: false,
        },
        { name: 'a margin', edit: () => (tree = setStyle(tree, text, { 'margin-top': '3px' })), sheetOnly: true },
        { name: 'the script', edit: () => (inputs.site = { ...inputs.site, script: 'let x = 1;' }), sheetOnly: false },
      ];
      const input = (): WidthCompileInput => ({ ...inputs, tree, widthPx, title: `Doc ${widthPx}` });
      let last = compileWidthDocument(input());
      for (const step of steps) {
        step.edit();
        const doc = compileWidthDocument(input());
        expect(doc, step.name).toBe(builtWhole(input()));
        expect(doc, step.name).not.toBe(last);
        const known = knownSheetChange(last, doc);
        if (step.sheetOnly) expect(known, step.name).toEqual(restyledSheets(last, doc));
        else expect(known, step.name).toBeNull();
        last = doc;
      }
    }
    applyPreviewStorageMessage({ channel: BRIDGE_CHANNEL, kind: 'storage', op: 'clear' });
  });
});

describe('a width document after a text edit or an element put in', () => {
  /** The body of `text` with the change list's elements made anew from their markup, the kept ones moved in. */
  function applied(text: string, patch: NonNullable<ReturnType<typeof knownPatch>>): string {
    const doc = new DOMParser().parseFromString(text, 'text/html');
    for (const { id, html, keep } of patch.replaced) {
      const el = doc.querySelector(`[data-el-id="${id}"]`)!;
      const holder = doc.createElement('template');
      holder.innerHTML = html;
      const made = holder.content.firstElementChild!;
      for (const kept of keep ?? [])
        made.querySelector(`[data-el-id="${kept}"]`)!.replaceWith(doc.querySelector(`[data-el-id="${kept}"]`)!);
      el.replaceWith(made);
    }
    return doc.body.innerHTML;
  }

  it.each([
    ['alone', false],
    ['after the canvas compiled the same tree at the same width', true],
  ])('carries the change list that turns the shown document into the new one (%s)', (_name, canvasFirst) => {
    const inputs = inputsFor();
    let tree: ElementTree = inputs.tree;
    const made = createElement(tree, tree.root as ElementId, 'text');
    tree = made.tree;
    const input = (): WidthCompileInput => ({ ...inputs, tree, widthPx: 1280, title: 'Doc' });
    const canvas = () =>
      compilePreviewPage({ tree, site: inputs.site, snippets: {}, activePageId: 'home', widthPx: 1280 });
    if (canvasFirst) canvas();
    let last = compileWidthDocument(input());
    const edits = [
      () => (tree = withElements(tree, [{ ...tree.elements.get(made.id)!, props: { content: 'New words' } } as never])),
      () => (tree = createElement(tree, tree.root as ElementId, 'button').tree),
    ];
    for (const edit of edits) {
      edit();
      if (canvasFirst) canvas();
      const doc = compileWidthDocument(input());
      const patch = knownPatch(last, doc);
      expect(patch).not.toBeNull();
      const parse = (text: string) => new DOMParser().parseFromString(text, 'text/html').body.innerHTML;
      expect(applied(last, patch!)).toBe(parse(doc));
      last = doc;
    }
  });
});
