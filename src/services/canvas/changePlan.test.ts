// The shown frame follows a compile in place only where the change list allows it, and every other case names
// why it loads the whole document; the page's scripts are read for what they could have read.

import { afterEach, describe, expect, it } from 'vitest';

import { forgetCompiles } from '../../compiler/recompile';
import { compilePreviewPage, sameDocument, type CompiledPage } from '../../compiler/previewPipeline';
import { setStyle } from '../../ir/edit';
import { withElements } from '../../ir/insert';
import { moveElement } from '../../ir/move';
import { buildTree } from '../../ir/testSupport';
import type { Element, ElementId, ElementTree, Site } from '../../ir/types';
import { siteWith } from '../../store/storeTestSupport';
import { framePlan, replacedReaders } from './changePlan';
import { scriptReach } from './scriptReach';

afterEach(() => forgetCompiles());

function compiled(tree: ElementTree, site: Site): CompiledPage {
  return compilePreviewPage({ tree, site, snippets: {}, activePageId: 'home', widthPx: 1280 });
}

function updateProps(tree: ElementTree, id: ElementId, props: { text: string }): ElementTree {
  const element = tree.elements.get(id) as Element;
  return withElements(tree, [{ ...element, props: { ...element.props, content: props.text } } as Element]);
}

function textOf(tree: ElementTree): ElementId {
  if (tree.elements.get('D-1-T-1')?.type !== 'text') throw new Error('no text element');
  return 'D-1-T-1' as ElementId;
}

describe('framePlan', () => {
  const site = siteWith(['home']);
  const tree = buildTree(['text', ['section', ['text', 'button']]]);

  it('replaces a text edit in place and restyles a style edit', () => {
    const first = compiled(tree, site);
    const id = textOf(tree);
    const edited = updateProps(tree, id, { text: 'Hello there' });
    const second = compiled(edited, site);
    const patch = framePlan({ shown: first, storageChanged: false }, second);
    expect(patch).toMatchObject({ kind: 'patch', sheet: null, readers: [] });
    expect(patch?.kind === 'patch' && patch.replaced.map((each) => each.id)).toEqual([id]);
    expect(patch?.kind === 'patch' && patch.replaced[0].html).toContain('Hello there');

    const styled = compiled(setStyle(edited, id, { color: 'red' }), site);
    expect(framePlan({ shown: second, storageChanged: false }, styled)?.kind).toBe('restyle');

    // The same edit again shows nothing new.
    expect(framePlan({ shown: styled, storageChanged: false }, styled)).toBeNull();
  });

  it('follows compiles the frame never took back to the document it shows, where their lists can be joined', () => {
    const first = compiled(tree, site);
    const id = textOf(tree);
    // Typing faster than the page compiles: the frame shows the first page, two later compiles were never shown.
    const typed = ['H', 'He', 'Hel'].reduce<ElementTree[]>(
      (trees, text) => [...trees, updateProps(trees[trees.length - 1], id, { text })],
      [tree],
    );
    const pages = typed.slice(1).map((each) => compiled(each, site));
    const styled = compiled(setStyle(typed[3], id, { color: 'red' }), site);
    const plan = framePlan({ shown: first, storageChanged: false }, styled);
    expect(plan).toMatchObject({ kind: 'patch', replaced: [{ id, html: expect.stringContaining('>Hel<') }] });
    expect(plan?.kind === 'patch' && plan.sheet?.css).toContain('color: red');
    expect(framePlan({ shown: pages[0], storageChanged: false }, styled)?.kind).toBe('patch');

    // The section's text, then the text inside it: the section's markup would stand first and hold the older text.
    const section = 'D-1-SEC-1' as ElementId;
    const inner = 'D-1-SEC-1-T-1' as ElementId;
    const shownAgain = compiled(tree, site);
    const outer = compiled(updateProps(tree, section, { text: 'Outer' }), site);
    const nested = compiled(updateProps(updateProps(tree, section, { text: 'Outer' }), inner, { text: 'Inner' }), site);
    // (Unless the section shows no text: the compile between then gave the very document shown.)
    expect(
      !sameDocument(outer, shownAgain) && framePlan({ shown: shownAgain, storageChanged: false }, nested)?.kind,
    ).not.toBe('patch');

    // A move among them is followed one list at a time: the frame loads the page whole.
    const moved = compiled(moveElement(tree, 'D-1-SEC-1-B-1', 'D-1-SEC-1', 0), site);
    const later = compiled(
      updateProps(moveElement(tree, 'D-1-SEC-1-B-1', 'D-1-SEC-1', 0), id, { text: 'Later' }),
      site,
    );
    expect(moved.changes?.replaced[0].keep).toBeDefined();
    expect(framePlan({ shown: shownAgain, storageChanged: false }, later)).toMatchObject({
      kind: 'whole',
      reason: 'the change list follows another document than the one shown',
    });
  });

  it('takes a move and its undo in place around the kept elements, unless the page script could reach any element', () => {
    const first = compiled(tree, site);
    const moved = moveElement(tree, 'D-1-SEC-1-B-1', 'D-1-SEC-1', 0);
    const second = compiled(moved, site);
    const plan = framePlan({ shown: first, storageChanged: false }, second);
    expect(plan).toMatchObject({
      kind: 'patch',
      replaced: [
        { id: 'D-1-SEC-1', keep: ['D-1-SEC-1-B-1', 'D-1-SEC-1-T-1'], moved: ['D-1-SEC-1-B-1', 'D-1-SEC-1-T-1'] },
      ],
    });
    const back = framePlan({ shown: second, storageChanged: false }, compiled(tree, site));
    expect(back).toMatchObject({ kind: 'patch', replaced: [{ id: 'D-1-SEC-1' }] });

    // A kept video stands in the markup as an empty video: it is on the page already, so the move is still in place.
    const withVideo = buildTree(['text', 'video', 'text']);
    const shownVideo = compiled(withVideo, site);
    const videoMoved = framePlan(
      { shown: shownVideo, storageChanged: false },
      compiled(moveElement(withVideo, 'D-1-T-2', 'D-1', 0), site),
    );
    expect(videoMoved).toMatchObject({
      kind: 'patch',
      replaced: [{ id: 'D-1', keep: ['D-1-T-2', 'D-1-T-1', 'D-1-VID-1'] }],
    });

    forgetCompiles();
    const walking = { ...site, script: 'document.body.textContent;' };
    const shown = compiled(tree, walking);
    const whole = framePlan({ shown, storageChanged: false }, compiled(moved, walking));
    expect(whole).toMatchObject({ kind: 'whole' });
  });

  it.each([
    ['storage written by another frame', { storage: true }, "the preview's storage changed"],
    [
      'a page script that walks the page',
      { script: 'document.body.textContent;' },
      "the page's script reads document.body",
    ],
    ['a changed page script', { scriptAfter: 'console.log(1);' }, "the page's script changed"],
  ])('loads the whole document for %s', (_name, setup, reason) => {
    const before = { ...site, ...('script' in setup ? { script: setup.script } : {}) };
    const first = compiled(tree, before);
    const id = textOf(tree);
    const after = 'scriptAfter' in setup ? { ...before, script: setup.scriptAfter } : before;
    const second = compiled(updateProps(tree, id, { text: 'Changed' }), after);
    const plan = framePlan({ shown: first, storageChanged: 'storage' in setup }, second);
    expect(plan?.kind).toBe('whole');
    expect(plan?.kind === 'whole' && plan.reason).toContain(reason);
  });
});

describe('replacedReaders', () => {
  // A section of many kept children, one of them a video: their empty stand-ins are no markup the page loads.
  const many = Array.from({ length: 3000 }, (_, i) => `S-T-${i}`);
  const standIns = many.map((id) => `<p data-el-id="${id}"></p>`).join('\n');
  const section = (inner: string) => `<section data-el-id="S">\n${standIns}\n${inner}\n</section>`;
  it.each([
    ['kept children and a kept video', section('<video data-el-id="V"></video>'), [...many, 'V'], false],
    [
      'a kept video whose id a pattern would read apart',
      section('<video data-el-id="V.1+"></video>'),
      [...many, 'V.1+'],
      false,
    ],
    ['a new video beside kept children', section('<video data-el-id="V" src="x"></video>'), many, true],
    ['an empty video that stands for no kept element', section('<video data-el-id="V"></video>'), many, true],
    [
      'a kept id standing in a tag that is not empty',
      section('<audio data-el-id="A"><b></b></audio>'),
      [...many, 'A'],
      true,
    ],
  ])('%s', (_name, html, keep, refused) => {
    const readers = replacedReaders([{ id: 'S', html, keep }], '');
    if (!refused) expect(readers).toEqual({ readers: [], touched: [] });
    else expect(readers).toEqual({ reason: 'element S holds markup the page would load or run' });
  });
});

describe('scriptReach', () => {
  it.each([
    ['', { all: false, selectors: [] }],
    [
      "const a = document.querySelector('[data-el-id=\"x\"]'); document.getElementById('y').textContent = 'z';",
      { all: false, selectors: ['[data-el-id="x"]', '[id="y"]'] },
    ],
    [
      "document.getElementsByClassName('card big'); document.addEventListener('click', f);",
      { all: false, selectors: ['.card.big'] },
    ],
    ['document.querySelector(selector)', { all: true }],
    ['document.body.innerHTML', { all: true }],
    ['el.parentNode.remove()', { all: true }],
    ["window['doc' + 'ument']", { all: true }],
    ["setTimeout('go()', 1)", { all: true }],
    ['const d = document; d.body;', { all: true }],
    // The body and the root element reach only themselves when given new nodes, their own attributes or listeners.
    [
      "const b = document.createElement('button'); document.body.append(b); document.body.appendChild(b);" +
        " document.body.classList.add('js'); document.body.addEventListener('keydown', f);",
      { all: false, selectors: [] },
    ],
    [
      "new Intl.NumberFormat(document.documentElement.lang || undefined); document.documentElement.setAttribute('data-x', '1');",
      { all: false, selectors: [] },
    ],
    ["document.body.querySelectorAll('.card')", { all: false, selectors: ['.card'] }],
    [
      "const root = document.documentElement;\nroot.getAttribute('data-theme'); root.setAttribute('data-theme', t);" +
        ' tree.root = 1;',
      { all: false, selectors: [] },
    ],
    // Their size, scroll, children or markup depend on every element; so does handing them around.
    [
      'const h = document.documentElement.scrollHeight;',
      { all: true, reason: 'document.documentElement.scrollHeight' },
    ],
    ['document.body.getBoundingClientRect()', { all: true, reason: 'document.body.getBoundingClientRect' }],
    ['document.body.children[0]', { all: true, reason: 'document.body.children' }],
    ['document.body.textContent', { all: true }],
    ['document.body.insertBefore(a, b)', { all: true }],
    ['document.body.querySelector(sel)', { all: true }],
    ['walk(document.body)', { all: true, reason: 'hands document.body around' }],
    ['const b = document.body;\nb.append(x); b.firstChild;', { all: true, reason: 'document.body (as b).firstChild' }],
    ['const b = document.body;\nb.append(x); walk(b);', { all: true }],
    ['let b = document.body;\nb = other; b.append(x);', { all: true }],
    ['const b = document.body\nb.append(x)', { all: true }],
    ['const { body } = document;', { all: true }],
    // An element looked up and only tested, focused or given attributes is read by itself, not what it holds.
    [
      "b.addEventListener('click', () => { const target = document.querySelector('main, h1');" +
        " if (target) { if (!target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');" +
        ' target.focus({ preventScroll: true }); } }); const target = Number(x); format(target);',
      { all: false, selectors: [], touched: ['main, h1'] },
    ],
    [
      "{ const form = document.getElementById('f'); if (form === null) { return; } form.addEventListener('submit', go); }",
      { all: false, selectors: [], touched: ['[id="f"]'] },
    ],
    // Any other use, a name that is not block-scoped, or a block read two ways keeps the whole subtree read.
    ["{ const form = document.querySelector('form'); send(form); }", { all: false, selectors: ['form'], touched: [] }],
    ["{ const t = document.querySelector('h1'); t.textContent = 'x'; }", { selectors: ['h1'], touched: [] }],
    ["{ var t = document.querySelector('h1'); t.focus(); }", { selectors: ['h1'], touched: [] }],
    ["{ let t = document.querySelector('h1'); t.focus(); t = other; }", { selectors: ['h1'], touched: [] }],
    ["{ const t = document.querySelector('h1'); t.focus(); const r = /}/; t.innerText; }", { selectors: ['h1'] }],
    ["{ const t = document.querySelector('h1'); t.focus(); x = `${'}'}`; t.remove(); }", { selectors: ['h1'] }],
    ["{ const t = document.querySelector('h1'); t.focus(); '}'; t.remove(); }", { selectors: ['h1'] }],
    ["{ const t = document.querySelector('h1'); t.focus(); /* } */ t.remove(); }", { selectors: ['h1'] }],
  ])('reads %j', (script, reach) => {
    const { reason, ...rest } = reach as { reason?: string; all: boolean };
    expect(scriptReach(script)).toMatchObject(rest);
    if (reason !== undefined) expect((scriptReach(script) as { reason: string }).reason).toContain(reason);
  });
});
