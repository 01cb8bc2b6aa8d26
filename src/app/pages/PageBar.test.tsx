import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { buildTree, type Spec } from '../../ir/testSupport';
import type { ElementTree, PageId } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { clearToasts, toastStore } from '../../services/toasts/toasts';
import { PageBar } from './PageBar';
import { PagePicker } from './PagePicker';

const initial = projectStore.getState();
const state = () => projectStore.getState();
let shell: FakeShell;
let deleted: string[];

function load(pages: Record<string, Spec[]>): void {
  const trees: Record<string, ElementTree> = {};
  for (const [id, specs] of Object.entries(pages)) trees[id] = buildTree(specs);
  state().loadSite(siteWith(Object.keys(pages)), trees);
}

const names = () => state().site.pages.map((page) => page.name);
const entry = (name: string) =>
  screen.getByRole('button', { name: new RegExp(`^${name}`) }).closest('li') as HTMLElement;
async function openMenu(user: ReturnType<typeof userEvent.setup>, name: string): Promise<HTMLElement> {
  await user.click(screen.getByRole('button', { name: `Actions for page ${name}` }));
  return entry(name);
}
const menuItem = (scope: HTMLElement, label: string) =>
  within(scope).getByRole('menuitem', { name: label }) as HTMLButtonElement;

beforeEach(() => {
  projectStore.setState(initial, true);
  clearToasts();
  deleted = [];
  shell = installFakeShell();
  shell.answer('delete_page', (args) => {
    deleted.push(String(args.pageId));
    return null;
  });
});

afterEach(() => {
  cleanup();
  shell.uninstall();
  clearToasts();
});

describe('the page bar', () => {
  it('lists the pages in site order with the home and current marks, switches and adds', async () => {
    const user = userEvent.setup();
    load({ home: [], about: ['text'] });
    render(<PageBar />);
    const bar = screen.getByRole('navigation', { name: 'Pages' });
    expect(
      within(bar)
        .getAllByRole('listitem')
        .map((item) => item.getAttribute('data-page-id')),
    ).toEqual(['home', 'about']);
    expect(within(entry('Home')).getByText('Home', { selector: '.page-home-tag' })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^Home/ }).getAttribute('aria-current')).toBe('page');
    await user.click(screen.getByRole('button', { name: 'About' }));
    expect(state().activePageId).toBe('about');
    expect(screen.getByRole('button', { name: 'About' }).getAttribute('aria-current')).toBe('page');
    await user.click(screen.getByRole('button', { name: 'Add a page' }));
    await user.click(screen.getByRole('button', { name: 'Add a page' }));
    expect(names()).toEqual(['Home', 'About', 'Page', 'Page 2']);
  });

  it('lists the menu items in order and disables delete on the home page and the last page', async () => {
    const user = userEvent.setup();
    load({ home: [] });
    render(<PageBar />);
    let scope = await openMenu(user, 'Home');
    expect(
      within(scope)
        .getAllByRole('menuitem')
        .map((item) => item.textContent),
    ).toEqual([
      'Rename…',
      'Route…',
      'Head metadata…',
      'Duplicate',
      'Mobile page: On — click to turn off',
      'Set as home',
      'Use as the 404 page',
      'Move up',
      'Move down',
      'Delete',
    ]);
    expect(menuItem(scope, 'Delete').disabled).toBe(true);
    expect(menuItem(scope, 'Delete').title).toBe('The last page cannot be deleted; a site is at least one page.');
    expect(menuItem(scope, 'Set as home').disabled).toBe(true);
    // A refused action shows the store's sentence and keeps the menu open.
    await user.click(menuItem(scope, 'Move up'));
    expect(within(scope).getByRole('alert').textContent).toBe('Home is already the first page.');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Actions for page Home' }));

    cleanup();
    load({ home: [], about: [] });
    render(<PageBar />);
    scope = await openMenu(user, 'Home');
    expect(menuItem(scope, 'Delete').title).toBe('The home page cannot be deleted. Choose another page as home first.');
    // A press outside the entry closes the menu.
    await user.click(screen.getByRole('button', { name: 'Add a page' }));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['an empty name', '', 'A page name must not be empty.'],
    ['a name of spaces only', '     ', 'A page name must not be empty.'],
    ['a name of 10,000 characters', 'n'.repeat(10_000), 'A page name must be at most 200 characters.'],
  ])('refuses %s, keeps the draft for correction and changes nothing', async (_label, typed, sentence) => {
    const user = userEvent.setup();
    load({ home: [], about: [] });
    render(<PageBar />);
    const scope = await openMenu(user, 'About');
    await user.click(menuItem(scope, 'Rename…'));
    const field = within(scope).getByRole('textbox', { name: 'Page name' }) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect(field.value).toBe('About');
    const site = state().site;
    await user.clear(field);
    // A long text is pasted rather than typed key by key.
    if (typed.length > 100) {
      field.focus();
      await user.paste(typed);
    } else if (typed !== '') await user.type(field, typed);
    await user.click(within(scope).getByRole('button', { name: 'Save name' }));
    expect(within(scope).getByRole('alert').textContent).toBe(sentence);
    expect(state().site).toBe(site);
    expect((within(scope).getByRole('textbox', { name: 'Page name' }) as HTMLInputElement).value).toBe(typed);
    // The corrected name lands and closes the form.
    await user.clear(field);
    await user.type(field, '  Team {Enter}');
    expect(names()).toEqual(['Home', 'Team']);
    expect(within(entry('Team')).queryByRole('textbox')).toBeNull();
    expect(within(entry('Team')).queryByRole('alert')).toBeNull();
  });

  it('sets the route and head metadata, marks the 404 page and moves pages', async () => {
    const user = userEvent.setup();
    load({ home: [], about: [], blog: [] });
    render(<PageBar />);
    let scope = await openMenu(user, 'About');
    await user.click(menuItem(scope, 'Route…'));
    await user.type(within(scope).getByRole('textbox', { name: 'Route' }), 'company/about{Enter}');
    expect(state().site.pages[1].route).toBe('/company/about/');
    await user.click(menuItem(scope, 'Head metadata…'));
    await user.type(within(scope).getByRole('textbox', { name: 'Title' }), 'About us');
    await user.click(within(scope).getByRole('button', { name: 'Save head metadata' }));
    expect(state().site.pages[1].head).toEqual({ title: 'About us' });
    await user.click(menuItem(scope, 'Use as the 404 page'));
    expect(state().site.pages[1].errorPage).toBe(true);
    expect(menuItem(scope, 'The 404 page: this one — click to use another')).toBeTruthy();
    await user.click(menuItem(scope, 'Move down'));
    expect(names()).toEqual(['Home', 'Blog', 'About']);
    await user.keyboard('{Escape}');
    scope = await openMenu(user, 'Blog');
    await user.click(menuItem(scope, 'Set as home'));
    expect(state().site.homePageId).toBe('blog');
  });

  it("duplicates into the copy, and turns the mobile page of the menu's page, not the active one", async () => {
    const user = userEvent.setup();
    load({ home: [], about: ['text'] });
    render(<PageBar />);
    let scope = await openMenu(user, 'About');
    await user.click(menuItem(scope, 'Mobile page: On — click to turn off'));
    expect(state().pages['about' as PageId].mobileEnabled).toBe(false);
    expect(state().pages['home' as PageId].mobileEnabled).not.toBe(false);
    expect(menuItem(scope, 'Mobile page: Off — click to turn on')).toBeTruthy();
    await user.click(menuItem(scope, 'Duplicate'));
    expect(names()).toEqual(['Home', 'About', 'About copy']);
    expect(state().activePageId).toBe(state().site.pages[2].id);
    scope = await openMenu(user, 'Home');
    expect(screen.getAllByRole('menu')).toHaveLength(1);
  });

  it('asks before deleting, with the element count, then removes the page and its files', async () => {
    const user = userEvent.setup();
    load({ home: [], about: ['text'], blog: ['text', 'image'], empty: [] });
    render(<PageBar />);
    const ask = async (name: string) => {
      const scope = await openMenu(user, name);
      await user.click(menuItem(scope, 'Delete'));
      return within(scope).getByRole('alertdialog', { name: 'Confirm page deletion' });
    };
    let dialog = await ask('About');
    expect(dialog.textContent).toContain(
      'Delete “About”? It holds one element, and its version history goes with it. This cannot be undone.',
    );
    await user.click(within(dialog).getByRole('button', { name: 'Keep it' }));
    expect(names()).toEqual(['Home', 'About', 'Blog', 'Empty']);
    await user.keyboard('{Escape}');

    dialog = await ask('Blog');
    expect(dialog.textContent).toContain('It holds 2 elements,');
    await user.keyboard('{Escape}');
    dialog = await ask('Empty');
    expect(dialog.textContent).toContain(
      "Delete “Empty”? The page's version history goes with it, and this cannot be undone.",
    );
    state().switchPage('empty' as PageId);
    await user.click(within(dialog).getByRole('button', { name: 'Delete it' }));
    expect(names()).toEqual(['Home', 'About', 'Blog']);
    expect(state().activePageId).toBe('home');
    await waitFor(() => expect(deleted).toEqual(['empty']));
    expect(toastStore.getState().toasts).toEqual([]);
  });

  it('toasts when the files of a page removed from the site could not be deleted', async () => {
    const user = userEvent.setup();
    shell.answer('delete_page', () => {
      throw new Error('The disk refused.');
    });
    load({ home: [], about: [] });
    render(<PageBar />);
    const scope = await openMenu(user, 'About');
    await user.click(menuItem(scope, 'Delete'));
    await user.click(screen.getByRole('button', { name: 'Delete it' }));
    expect(names()).toEqual(['Home']);
    await waitFor(() =>
      expect(toastStore.getState().toasts).toMatchObject([
        {
          id: 'page-disk-delete-about',
          mark: 'exclamation',
          message: '“About” was removed from the site, but its saved files could not be deleted from disk.',
        },
      ]),
    );
  });
});

describe('the page picker', () => {
  it('lists the other pages, or says there is none', async () => {
    const user = userEvent.setup();
    const picked: string[] = [];
    let cancelled = 0;
    load({ home: [] });
    const { unmount } = render(<PagePicker onPick={(id) => picked.push(id)} onCancel={() => (cancelled += 1)} />);
    expect(screen.getByText('There is no other page to copy to. Add a page first.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(cancelled).toBe(1);
    unmount();
    load({ home: [], about: [], blog: [] });
    act(() => state().switchPage('about' as PageId));
    render(<PagePicker onPick={(id) => picked.push(id)} onCancel={() => (cancelled += 1)} />);
    expect(screen.getByRole('heading', { name: 'Copy to page' })).toBeTruthy();
    expect(screen.getAllByRole('button').map((button) => button.textContent)).toEqual(['Home', 'Blog', 'Cancel']);
    await user.click(screen.getByRole('button', { name: 'Blog' }));
    expect(picked).toEqual(['blog']);
  });
});
