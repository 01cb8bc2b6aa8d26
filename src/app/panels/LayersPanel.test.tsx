import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { setStyle } from '../../ir/edit';
import { writeRequirements } from '../../ir/requirements';
import { buildTree, type Spec } from '../../ir/testSupport';
import type { ElementId, ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { clearToasts, toastStore } from '../../services/toasts/toasts';
import { ContrastReport } from './ContrastReport';
import { ElementPalette } from './ElementPalette';
import { LayersPanel } from './LayersPanel';
import { LAYER_DRAG_MIME } from '../../services/panels/layersModel';

const initial = projectStore.getState();
const state = () => projectStore.getState();
const kids = (id: string) => findElement(state().tree, id)!.children;

/** Loads the pages into the application's store; each element is named after its path, root "Page". */
function load(pages: Record<string, ElementTree | Spec[]>): void {
  const trees: Record<string, ElementTree> = {};
  for (const [id, value] of Object.entries(pages)) trees[id] = Array.isArray(value) ? buildTree(value) : value;
  state().loadSite(siteWith(Object.keys(pages)), trees);
}

function name(id: string, alias: string): void {
  state().renameElement(id as ElementId, alias);
}

/** root "Page": [section "Hero" [text "Title", button "Go"], image "Photo"] */
function hero(): { root: string; sec: string; txt: string; btn: string; img: string } {
  load({ home: [['section', ['text', 'button']], 'image'] });
  const root = state().tree.root;
  const [sec, img] = kids(root);
  const [txt, btn] = kids(sec);
  name(root, 'Page');
  name(sec, 'Hero');
  name(txt, 'Title');
  name(btn, 'Go');
  name(img, 'Photo');
  state().clearHistory();
  state().clearSelection();
  return { root, sec, txt, btn, img };
}

const row = (alias: string) => screen.getByRole('treeitem', { name: new RegExp(`^${alias} `) });
const rowNames = () => screen.queryAllByRole('treeitem').map((item) => item.querySelector('.layer-name')?.textContent);

beforeEach(() => {
  projectStore.setState(initial, true);
  clearToasts();
});

afterEach(() => {
  cleanup();
  clearToasts();
});

describe('the layers tree', () => {
  it('renders a long tree in part, and the keyboard walks past the rendered rows', async () => {
    load({ home: Array.from({ length: 300 }, () => 'text' as Spec) });
    const children = kids(state().tree.root);
    render(<LayersPanel />);
    // Unmeasured (a hidden panel, or no layout here): the first stretch only, the rest held as padding.
    expect(screen.getAllByRole('treeitem')).toHaveLength(120);
    const last = children[118];
    act(() => state().select([last]));
    const lastRow = document.querySelector<HTMLElement>(`[data-layer-id="${last}"]`)!;
    expect(lastRow.tabIndex).toBe(0);
    lastRow.focus();
    // The next row is outside the rendered stretch: it is rendered and takes the focus.
    fireEvent.keyDown(lastRow, { key: 'ArrowDown' });
    expect(state().selection).toEqual([children[119]]);
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(document.activeElement?.getAttribute('data-layer-id')).toBe(children[119]);
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(document.activeElement?.getAttribute('data-layer-id')).toBe(children[120]);
    expect(state().selection).toEqual([children[120]]);
  });

  it('walks, folds and unfolds with the keyboard, and a disclosure folds without selecting', async () => {
    const user = userEvent.setup();
    const ids = hero();
    render(<LayersPanel />);
    const tree = screen.getByRole('tree', { name: 'Element tree' });
    expect(rowNames()).toEqual(['Page', 'Hero', 'Title', 'Go', 'Photo']);
    // Nothing selected: the first row is the tab stop.
    expect(row('Page').tabIndex).toBe(0);
    expect(row('Hero').tabIndex).toBe(-1);
    expect(row('Hero').getAttribute('aria-level')).toBe('2');
    expect(row('Title').hasAttribute('aria-expanded')).toBe(false);
    expect(row('Hero').getAttribute('aria-expanded')).toBe('true');

    row('Page').focus();
    await user.keyboard('{ArrowDown}');
    expect(state().selection).toEqual([ids.sec]);
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(document.activeElement).toBe(row('Hero'));
    expect(row('Hero').tabIndex).toBe(0);
    expect(row('Page').tabIndex).toBe(-1);

    // Left folds the open branch; Down then goes to its next sibling.
    await user.keyboard('{ArrowLeft}');
    expect(rowNames()).toEqual(['Page', 'Hero', 'Photo']);
    expect(row('Hero').getAttribute('aria-expanded')).toBe('false');
    fireEvent.keyDown(row('Hero'), { key: 'ArrowDown' });
    expect(state().selection).toEqual([ids.img]);
    // Nothing below the last row.
    fireEvent.keyDown(row('Photo'), { key: 'ArrowDown' });
    expect(state().selection).toEqual([ids.img]);
    fireEvent.keyDown(row('Photo'), { key: 'ArrowUp' });
    expect(state().selection).toEqual([ids.sec]);
    // Right unfolds the folded row.
    fireEvent.keyDown(row('Hero'), { key: 'ArrowRight' });
    expect(rowNames()).toEqual(['Page', 'Hero', 'Title', 'Go', 'Photo']);
    // Enter selects, Shift+Enter and Shift+Space toggle.
    fireEvent.keyDown(row('Go'), { key: 'Enter' });
    expect(state().selection).toEqual([ids.btn]);
    fireEvent.keyDown(row('Title'), { key: 'Enter', shiftKey: true });
    expect(new Set(state().selection)).toEqual(new Set([ids.btn, ids.txt]));
    fireEvent.keyDown(row('Go'), { key: ' ', shiftKey: true });
    expect(state().selection).toEqual([ids.txt]);

    // The disclosure folds and unfolds without touching the selection.
    await user.click(within(tree).getByRole('button', { name: 'Collapse Hero' }));
    expect(rowNames()).toEqual(['Page', 'Hero', 'Photo']);
    expect(state().selection).toEqual([ids.txt]);
    // The selected row is folded away, so the first row is the tab stop again.
    expect(row('Page').tabIndex).toBe(0);
    await user.click(within(tree).getByRole('button', { name: 'Expand Hero' }));
    expect(rowNames()).toHaveLength(5);

    await user.click(screen.getByRole('button', { name: 'Collapse all' }));
    expect(rowNames()).toEqual(['Page']);
    await user.click(screen.getByRole('button', { name: 'Expand all' }));
    expect(rowNames()).toHaveLength(5);

    // A click selects; a Shift click toggles.
    await user.click(row('Photo'));
    expect(state().selection).toEqual([ids.img]);
    await user.keyboard('{Shift>}');
    await user.click(row('Hero'));
    await user.keyboard('{/Shift}');
    expect(new Set(state().selection)).toEqual(new Set([ids.img, ids.sec]));
  });

  it('shows the kind of each row as a badge', () => {
    const ids = hero();
    state().convertKind(ids.btn as ElementId, 'anchored');
    render(<LayersPanel />);
    expect(within(row('Title')).getByText('flow')).toBeTruthy();
    expect(within(row('Go')).getByText(/^anchored · /)).toBeTruthy();
    expect(within(row('Go')).getByTitle(ids.btn)).toBeTruthy();
  });
});

describe('reordering by drag', () => {
  function dataTransfer(): DataTransfer {
    const data = new Map<string, string>();
    return {
      setData: (type: string, value: string) => data.set(type, value),
      getData: (type: string) => data.get(type) ?? '',
      get types() {
        return [...data.keys()];
      },
      effectAllowed: 'all',
      dropEffect: 'none',
    } as unknown as DataTransfer;
  }
  /** Gives a row a box, so the pointer's offset inside it picks the zone. */
  function boxed(element: HTMLElement, top: number): HTMLElement {
    element.getBoundingClientRect = () => ({
      top,
      bottom: top + 20,
      height: 20,
      left: 0,
      right: 200,
      width: 200,
      x: 0,
      y: top,
      toJSON: () => ({}),
    });
    return element;
  }
  /** A drag event carrying the transfer and the pointer's height as the browser would. */
  function send(type: string, target: HTMLElement, transfer: DataTransfer, clientY = 0): void {
    const event = new Event(type, { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: transfer });
    Object.defineProperty(event, 'clientY', { value: clientY });
    act(() => {
      target.dispatchEvent(event);
    });
  }
  function drag(from: string, to: string, offset: number): DataTransfer {
    const transfer = dataTransfer();
    send('dragstart', row(from), transfer);
    const target = boxed(row(to), 100);
    send('dragover', target, transfer, 100 + offset);
    send('drop', target, transfer, 100 + offset);
    send('dragend', row(from), transfer);
    return transfer;
  }

  it('moves by the zone, leaves the order on the top quarter of the next row, and undoes in one step', () => {
    const ids = hero();
    render(<LayersPanel />);
    expect(row('Page').getAttribute('draggable')).toBe('false');
    expect(row('Hero').getAttribute('draggable')).toBe('true');

    const transfer = drag('Hero', 'Photo', 2);
    expect(transfer.getData(LAYER_DRAG_MIME)).toBe(ids.sec);
    expect(kids(ids.root)).toEqual([ids.sec, ids.img]);
    expect(state().canUndo()).toBe(false);

    // The bottom quarter of the image: after it.
    drag('Hero', 'Photo', 18);
    expect(kids(ids.root)).toEqual([ids.img, ids.sec]);
    // The middle of the section: nested inside it, at its end.
    drag('Photo', 'Hero', 10);
    expect(kids(ids.root)).toEqual([ids.sec]);
    expect(kids(ids.sec)).toEqual([ids.txt, ids.btn, ids.img]);
    state().undo();
    expect(kids(ids.root)).toEqual([ids.img, ids.sec]);
    state().undo();
    expect(kids(ids.root)).toEqual([ids.sec, ids.img]);
  });

  it('shows the hint on the hovered row and clears it when the drag ends', () => {
    hero();
    render(<LayersPanel />);
    const transfer = dataTransfer();
    send('dragstart', row('Hero'), transfer);
    send('dragover', boxed(row('Photo'), 100), transfer, 101);
    expect(row('Photo').getAttribute('data-drop-zone')).toBe('edge-before');
    send('dragover', boxed(row('Photo'), 100), transfer, 110);
    expect(row('Photo').getAttribute('data-drop-zone')).toBe('body');
    send('dragend', row('Hero'), transfer);
    expect(row('Photo').hasAttribute('data-drop-zone')).toBe(false);
  });

  it("refuses a drop onto its own descendant with the tree's reason and changes nothing", () => {
    const ids = hero();
    render(<LayersPanel />);
    const before = state().tree;
    drag('Hero', 'Title', 10);
    expect(state().tree).toBe(before);
    const alert = screen.getByRole('alert');
    expect(alert.textContent).not.toBe('');
    expect(alert.textContent).toBe(state().canNest(ids.sec as ElementId, ids.sec as ElementId).refused);
    // A landed move clears it.
    drag('Go', 'Title', 2);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(kids(ids.sec)).toEqual([ids.btn, ids.txt]);
  });
});

describe('the element menu', () => {
  const menuOf = (alias: string) => screen.getByRole('menu', { name: `Actions for ${alias}` });
  const open = async (user: ReturnType<typeof userEvent.setup>, alias: string) => {
    await user.click(screen.getByRole('button', { name: `Actions for ${alias}` }));
    return menuOf(alias);
  };
  const itemNames = (menu: HTMLElement) =>
    within(menu)
      .getAllByRole('menuitem')
      .map((item) => item.textContent);

  it("lists every item in order and disables the root's and a one-page site's", async () => {
    const user = userEvent.setup();
    hero();
    render(<LayersPanel />);
    const menu = await open(user, 'Page');
    expect(itemNames(menu)).toEqual([
      'Rename…',
      'Duplicate',
      'Create page from element',
      'Copy to page…',
      'Make anchored…',
      'Move out one level',
      'Delete',
    ]);
    const item = (label: string) => within(menu).getByRole('menuitem', { name: label });
    for (const label of ['Duplicate', 'Create page from element', 'Delete', 'Move out one level', 'Copy to page…']) {
      expect((item(label) as HTMLButtonElement).disabled).toBe(true);
    }
    expect(item('Create page from element').getAttribute('title')).toBe(
      'The page root is the whole page; duplicate the page instead.',
    );
    expect(item('Copy to page…').getAttribute('title')).toBe('There is no other page to copy to yet.');
    // The first reachable item has the focus; the arrows skip disabled ones.
    expect(document.activeElement).toBe(item('Rename…'));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(item('Make anchored…'));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Actions for Page' }));
  });

  it('opening a second menu closes the first, and a press outside closes it', async () => {
    const user = userEvent.setup();
    hero();
    render(<LayersPanel />);
    await open(user, 'Hero');
    screen.getByRole('button', { name: 'Actions for Photo' }).focus();
    await user.keyboard('{Enter}');
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    expect(menuOf('Photo')).toBeTruthy();
    // Opening the menu selected nothing.
    expect(state().selection).toEqual([]);
    await user.click(screen.getByRole('heading', { name: /Layers/ }));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('renames with the trimmed alias, and keeps the name for an empty one', async () => {
    const user = userEvent.setup();
    const ids = hero();
    render(<LayersPanel />);
    await user.click(within(await open(user, 'Go')).getByRole('menuitem', { name: 'Rename…' }));
    const field = screen.getByRole('textbox', { name: `Alias for ${ids.btn}` });
    expect(document.activeElement).toBe(field);
    expect((field as HTMLInputElement).value).toBe('Go');
    await user.clear(field);
    await user.type(field, '   {Enter}');
    expect(findElement(state().tree, ids.btn)!.name).toBe('Go');
    await user.clear(field);
    await user.type(field, '  Buy now {Enter}');
    expect(findElement(state().tree, ids.btn)!.name).toBe('Buy now');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('duplicates and selects the copy, and moves a child of a top-level section out after it', async () => {
    const user = userEvent.setup();
    const ids = hero();
    render(<LayersPanel />);
    await user.click(within(await open(user, 'Title')).getByRole('menuitem', { name: 'Duplicate' }));
    const copy = kids(ids.sec)[1];
    expect(kids(ids.sec)).toHaveLength(3);
    expect(state().selection).toEqual([copy]);
    expect(screen.queryByRole('menu')).toBeNull();

    await user.click(within(await open(user, 'Go')).getByRole('menuitem', { name: 'Move out one level' }));
    expect(kids(ids.root)).toEqual([ids.sec, ids.btn, ids.img]);
    // A top-level element has no grandparent to move into.
    expect(
      (within(await open(user, 'Photo')).getByRole('menuitem', { name: 'Move out one level' }) as HTMLButtonElement)
        .disabled,
    ).toBe(true);
  });

  it('shows the conversion preview with what is kept and dropped, and converts', async () => {
    const user = userEvent.setup();
    const ids = hero();
    state().setStyle(ids.txt as ElementId, { color: '#111', 'margin-top': '4px', top: '3px' });
    render(<LayersPanel />);
    await user.click(within(await open(user, 'Title')).getByRole('menuitem', { name: 'Make anchored…' }));
    const dialog = screen.getByRole('dialog', { name: 'Actions for Title' });
    expect(within(dialog).getByRole('heading').textContent).toContain('Make this anchored?');
    const kept = within(dialog).getByRole('list', { name: 'Kept' });
    expect(within(dialog).getByText(/^Kept \(\d+\)$/)).toBeTruthy();
    expect(kept.textContent).toContain('color');
    await user.click(within(dialog).getByRole('button', { name: 'Keep it as it is' }));
    expect(findElement(state().tree, ids.txt)!.kind).toBe('flow');
    await user.click(screen.getByRole('menuitem', { name: 'Make anchored…' }));
    await user.click(screen.getByRole('button', { name: 'Convert it' }));
    expect(findElement(state().tree, ids.txt)!.kind).toBe('anchored');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('deletes with the Undo toast, and shows the blockers of a removal another element needs', async () => {
    const user = userEvent.setup();
    const ids = hero();
    render(<LayersPanel />);
    await user.click(within(await open(user, 'Hero')).getByRole('menuitem', { name: 'Delete' }));
    expect(kids(ids.root)).toEqual([ids.img]);
    const [toast] = toastStore.getState().toasts;
    expect(toast).toMatchObject({
      id: `element-delete-${ids.sec}`,
      mark: 'exclamation',
      message: '“Hero” and the 2 elements inside it were deleted.',
    });
    act(() => toast.action!.run());
    expect(kids(ids.root)).toEqual([ids.sec, ids.img]);

    // The image answers a role the button still wants: removing the image is refused and nothing changes.
    let tree = writeRequirements(state().tree, ids.img, ['cookie-consent-banner'], ['cookie-consent-banner']);
    tree = writeRequirements(tree, ids.btn, ['cookie-consent-banner'], []);
    act(() => state().commitTree(tree, 'requirements'));
    const before = state().tree;
    const menu = await open(user, 'Photo');
    await user.click(within(menu).getByRole('menuitem', { name: 'Delete' }));
    expect(state().tree).toBe(before);
    expect(within(menu).getByRole('alert').textContent).toContain(
      'This cannot be removed. cookie-consent-banner is still required by Go.',
    );
  });

  it('creates a page from an element and copies to a page picked from the others', async () => {
    const user = userEvent.setup();
    load({ home: [['section', ['text']]], about: ['text'] });
    const sec = kids(state().tree.root)[0];
    name(sec, 'Hero');
    render(<LayersPanel />);
    await user.click(within(await open(user, 'Hero')).getByRole('menuitem', { name: 'Copy to page…' }));
    expect(screen.getByRole('heading', { name: 'Copy to page' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Home' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'About' }));
    expect(state().pages['about' as never].elements.size).toBe(4);
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(within(await open(user, 'Hero')).getByRole('menuitem', { name: 'Create page from element' }));
    expect(state().site.pages.map((page) => page.name)).toEqual(['Home', 'About', 'Hero']);
  });
});

describe('the element palette', () => {
  it('lists the fifteen entries and appends a pressed one to the page', async () => {
    const user = userEvent.setup();
    const ids = hero();
    render(<ElementPalette />);
    const group = screen.getByRole('group', { name: 'Placeable elements' });
    const entries = within(group).getAllByRole('button');
    expect(entries.map((entry) => entry.getAttribute('aria-label'))).toEqual([
      'Add Free box · DIV',
      'Add Section',
      'Add Navigation',
      'Add Header',
      'Add Footer',
      'Add Main content',
      'Add Text',
      'Add Button',
      'Add Image',
      'Add List',
      'Add Form',
      'Add Divider',
      'Add Icon',
      'Add Video',
      'Add Link',
    ]);
    await user.click(screen.getByRole('button', { name: 'Add Text' }));
    const added = kids(ids.root)[2];
    expect(findElement(state().tree, added)).toMatchObject({ type: 'text', kind: 'flow' });
    await user.click(screen.getByRole('button', { name: 'Add Free box · DIV' }));
    const box = kids(ids.root)[3];
    expect(findElement(state().tree, box)).toMatchObject({ type: 'div', kind: 'anchored' });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('puts the palette payload on a drag', () => {
    hero();
    render(<ElementPalette />);
    const data = new Map<string, string>();
    const transfer = {
      setData: (t: string, v: string) => data.set(t, v),
      effectAllowed: 'all',
    } as unknown as DataTransfer;
    const event = new Event('dragstart', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: transfer });
    screen.getByRole('button', { name: 'Add Video' }).dispatchEvent(event);
    expect(data.get('application/x-quindel-library-snippet')).toBe('{"elementType":"video"}');
    expect(transfer.effectAllowed).toBe('copy');
  });
});

describe('the contrast report', () => {
  it('reads every failing pair with its ratio and threshold, and clears when fixed', () => {
    const ids = hero();
    // #939494 on white is 3.04:1.
    state().setStyle(ids.txt as ElementId, { color: '#939494', 'background-color': '#ffffff' });
    render(<ContrastReport />);
    expect(screen.getByText('1 pair below the ratio')).toBeTruthy();
    expect(screen.getByText('Title')).toBeTruthy();
    expect(screen.getByText('color #939494 on background #ffffff')).toBeTruthy();
    expect(screen.getByText('3.04:1 against the 4.5:1 the guidelines ask for.')).toBeTruthy();
    expect(
      screen.getByText(
        'Retune color or background until the pair clears 4.5:1 — the canvas and the properties panel are where the two declarations are edited.',
      ),
    ).toBeTruthy();
    act(() =>
      state().setStyle(ids.btn as ElementId, { color: '#bbb', 'background-color': '#fff', 'font-size': '30px' }),
    );
    expect(screen.getByText('2 pairs below the ratio')).toBeTruthy();
    expect(screen.getByText(/against the 3:1 the guidelines ask for \(graded as large text\)\.$/)).toBeTruthy();
    act(() =>
      state().commitTree(
        setStyle(setStyle(state().tree, ids.txt, { color: '#000' }), ids.btn, { color: '#000' }),
        'fix',
      ),
    );
    expect(
      screen.getByText(
        'Every declared text pair on this page clears the ratio the guidelines ask for. Nothing to fix.',
      ),
    ).toBeTruthy();
  });
});
