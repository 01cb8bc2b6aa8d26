import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { corpus } from '../../corpus/testSupport';
import { withElements } from '../../ir/insert';
import { buildTree } from '../../ir/testSupport';
import type { ElementId } from '../../ir/types';
import { setProjectClock } from '../../store/context';
import { projectStore } from '../../store/projectStore';
import { page, siteWith, tickingClock } from '../../store/storeTestSupport';
import { allTokenShadows, tokenReferenceLocations } from '../../theme/sweeps';
import { PanelShownContext } from '../shared/shownTree';
import { collectRows } from '../../services/theme/consistency';
import { ThemePanel } from './ThemePanel';
import { namedThemeNote } from './TokenForm';

const TEXT = 'D-1-T-1' as ElementId;
const SECTION = 'D-1-SEC-1' as ElementId;
const initial = projectStore.getState();
const s = () => projectStore.getState();

/** Pages home (a text) and other (a section); the token brand (#fff) is referenced on both. */
function load(): void {
  projectStore.setState(initial, true);
  s().loadSite(siteWith(['home', 'other']), { home: buildTree(['text']), other: buildTree(['section']) });
  s().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#ffffff' });
  s().setStyle(TEXT, { color: 'var(--mx-brand)' });
  s().switchPage(page('other'));
  s().setStyle(SECTION, { 'background-color': 'var(--mx-brand)' });
  s().setParams(SECTION, { tint: 'var(--mx-brand)' });
  s().switchPage(page('home'));
  s().clearHistory();
}

const styleOf = (pageId: string, id: ElementId) => s().pages[page(pageId)].elements.get(id)?.style;

beforeEach(() => {
  localStorage.clear();
  tickingClock();
  load();
});
afterEach(() => {
  cleanup();
  setProjectClock(null);
});

describe('the token list and its form', () => {
  it('renames a token through the edit form on every page in one undo step', async () => {
    const user = userEvent.setup();
    render(<ThemePanel />);
    await user.click(screen.getByRole('button', { name: 'Edit token brand' }));
    const form = screen.getByRole('form', { name: 'Edit token brand' });
    const id = within(form).getByLabelText('Token id');
    await user.clear(id);
    await user.type(id, 'accent');
    expect(within(form).getByText('Declares --mx-accent.')).toBeTruthy();
    await user.click(within(form).getByRole('button', { name: 'Save token' }));
    expect(screen.queryByRole('form')).toBeNull();
    expect(s().site.tokens.map((token) => token.id)).toEqual(['accent']);
    expect(styleOf('home', TEXT)).toEqual({ color: 'var(--mx-accent)' });
    expect(styleOf('other', SECTION)).toEqual({ 'background-color': 'var(--mx-accent)' });
    expect(s().pages[page('other')].elements.get(SECTION)?.params).toEqual({ tint: 'var(--mx-accent)' });

    act(() => s().undo());
    expect(s().site.tokens.map((token) => token.id)).toEqual(['brand']);
    expect(styleOf('home', TEXT)).toEqual({ color: 'var(--mx-brand)' });
    expect(styleOf('other', SECTION)).toEqual({ 'background-color': 'var(--mx-brand)' });
    expect(screen.getByRole('button', { name: 'Edit token brand' })).toBeTruthy();
  });

  it('checks the name, the value and the id rule in order before any store call', async () => {
    const user = userEvent.setup();
    render(<ThemePanel />);
    await user.click(screen.getByRole('button', { name: '+ New token' }));
    const form = screen.getByRole('form', { name: 'New token' });
    expect((within(form).getByLabelText('Kind') as HTMLSelectElement).value).toBe('color');
    expect((within(form).getByLabelText('Value') as HTMLInputElement).value).toBe('#0f766e');
    expect((within(form).getByLabelText('Token colour picker') as HTMLInputElement).value).toBe('#0f766e');
    const save = within(form).getByRole('button', { name: 'Create token' });
    await user.click(save);
    expect(within(form).getByRole('alert').textContent).toBe('Give the token a name.');
    await user.type(within(form).getByLabelText('Name'), 'Space');
    await user.clear(within(form).getByLabelText('Value'));
    await user.click(save);
    expect(within(form).getByRole('alert').textContent).toBe('Give the token a value.');
    await user.type(within(form).getByLabelText('Value'), '16px');
    for (const [typed, sentence] of [
      ['brand', 'A token with the id "brand" already exists.'],
      [
        'my space',
        'A token id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "my space" is not one.',
      ],
      [
        '--mx-x',
        'A token id must start with a lowercase letter and use only lowercase letters, digits and hyphens; "--mx-x" is not one.',
      ],
      [
        '"q"',
        'A token id must start with a lowercase letter and use only lowercase letters, digits and hyphens; ""q"" is not one.',
      ],
      ['a'.repeat(1000), 'A token id can be at most 64 characters long; this one has 1000.'],
    ]) {
      fireEvent.change(within(form).getByLabelText('Token id'), { target: { value: typed } });
      await user.click(save);
      expect(within(form).getByRole('alert').textContent).toBe(sentence);
    }
    expect(s().site.tokens.map((token) => token.id)).toEqual(['brand']);
    await user.clear(within(form).getByLabelText('Token id'));
    await user.type(within(form).getByLabelText('Token id'), 'space-md');
    await user.selectOptions(within(form).getByLabelText('Kind'), 'length');
    await user.click(save);
    expect(s().site.tokens.find((token) => token.id === 'space-md')).toEqual({
      id: 'space-md',
      cssName: '--mx-space-md',
      name: 'Space',
      kind: 'length',
      value: '16px',
    });
  });

  it('shows the store refusal of a value that could run script, and never stores it', async () => {
    const user = userEvent.setup();
    render(<ThemePanel />);
    await user.click(screen.getByRole('button', { name: '+ New token' }));
    const form = screen.getByRole('form', { name: 'New token' });
    await user.type(within(form).getByLabelText('Token id'), 'bg');
    await user.type(within(form).getByLabelText('Name'), 'Background');
    await user.selectOptions(within(form).getByLabelText('Kind'), 'other');
    await user.clear(within(form).getByLabelText('Value'));
    await user.type(within(form).getByLabelText('Value'), 'url(javascript:alert(1))');
    await user.click(within(form).getByRole('button', { name: 'Create token' }));
    expect(within(form).getByRole('alert').textContent).toMatch(/cannot run script/);
    expect(s().site.tokens.map((token) => token.id)).toEqual(['brand']);
  });
});

describe('deleting and applying', () => {
  it('lists every reference of a referenced token and offers only inline-and-delete', async () => {
    const user = userEvent.setup();
    render(<ThemePanel />);
    await user.click(screen.getByRole('button', { name: 'Delete token brand' }));
    const overlay = screen.getByRole('group', { name: 'Delete token brand' });
    expect(overlay.textContent).toContain('Token brand is referenced in 3 places:');
    expect(
      within(overlay)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual(['Home · D-1-T-1 · color', 'Other · D-1-SEC-1 · background-color', 'Other · D-1-SEC-1 · parameter tint']);
    expect(overlay.textContent).toContain('Delete and write #ffffff into every referencing style, or cancel.');
    expect(
      within(overlay)
        .getAllByRole('button')
        .map((button) => button.textContent),
    ).toEqual(['Delete and inline value', 'Cancel']);
    await user.click(within(overlay).getByRole('button', { name: 'Delete and inline value' }));
    expect(s().site.tokens).toEqual([]);
    expect(styleOf('home', TEXT)).toEqual({ color: '#ffffff' });
    expect(styleOf('other', SECTION)).toEqual({ 'background-color': '#ffffff' });
    expect(screen.getByText('No tokens yet. Create one to share a value across elements.')).toBeTruthy();
  });

  it('deletes an unreferenced token after asking', async () => {
    const user = userEvent.setup();
    s().addToken({ id: 'spare', name: 'Spare', kind: 'length', value: '2px' });
    render(<ThemePanel />);
    await user.click(screen.getByRole('button', { name: 'Delete token spare' }));
    expect(screen.getByText('Delete token spare? Nothing references it.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Delete token' }));
    expect(s().site.tokens.map((token) => token.id)).toEqual(['brand']);
  });

  it('applies a token to matching literals of the chosen scope with a dry-run count', async () => {
    const user = userEvent.setup();
    s().setStyle(TEXT, { 'border-color': '#ffffff' });
    s().switchPage(page('other'));
    s().setStyle(SECTION, { color: ' #ffffff ' });
    s().switchPage(page('home'));
    render(<ThemePanel />);
    const list = screen.getByRole('list', { name: 'Tokens' });
    await user.click(within(list).getByRole('button', { name: 'Apply token brand to matching literals' }));
    const overlay = screen.getByRole('group', { name: 'Apply token brand' });
    expect(overlay.textContent).toContain('1 matching value in scope.');
    await user.click(within(overlay).getByRole('button', { name: 'All pages' }));
    expect(overlay.textContent).toContain('2 matching values in scope.');
    await user.click(within(overlay).getByRole('button', { name: 'Apply' }));
    expect(within(overlay).getByRole('status').textContent).toBe('Replaced 2 values on 2 pages.');
    expect(styleOf('home', TEXT)).toEqual({ color: 'var(--mx-brand)', 'border-color': 'var(--mx-brand)' });
    await user.click(within(overlay).getByRole('button', { name: 'Apply' }));
    expect(within(overlay).getByRole('status').textContent).toBe('No matching literals found.');
  });
});

describe('shadows and named themes', () => {
  it('shadows a token on the selected element, edits the shadow from the report and resets it', async () => {
    const user = userEvent.setup();
    render(<ThemePanel />);
    await user.click(screen.getByRole('button', { name: 'Shadow' }));
    expect(screen.getByRole('alert').textContent).toBe(
      'Nothing is selected. Select the element you want to shadow this token for, then try again.',
    );
    s().select([TEXT]);
    await user.click(screen.getByRole('button', { name: 'Shadow' }));
    expect(screen.getByRole('status').textContent).toBe(
      'Token brand is now shadowed on the selected element. The element and its descendants no longer follow the global value.',
    );
    const shadows = screen.getByRole('list', { name: 'Shadowed tokens' });
    expect(shadows.textContent).toContain('shadows token brand — declares #ffffff');
    await user.click(within(shadows).getByRole('button', { name: 'Edit value' }));
    const editor = within(shadows).getByRole('group');
    const field = within(editor).getByRole('textbox');
    await user.clear(field);
    await user.type(field, 'nonsense value!');
    await user.click(within(editor).getByRole('button', { name: 'Save value' }));
    expect(within(editor).getByRole('alert').textContent).toMatch(/is not a colour this token can hold/);
    await user.clear(field);
    await user.type(field, '#000000');
    await user.click(within(editor).getByRole('button', { name: 'Save value' }));
    expect(styleOf('home', TEXT)?.['--mx-brand']).toBe('#000000');
    await user.click(within(shadows).getByRole('button', { name: 'Reset to global' }));
    expect(styleOf('home', TEXT)).toEqual({ color: 'var(--mx-brand)' });
    expect(screen.queryByRole('list', { name: 'Shadowed tokens' })).toBeNull();
  });

  it('adds, defaults and removes named themes, with the store refusal as an alert', async () => {
    const user = userEvent.setup();
    render(<ThemePanel />);
    expect(screen.getByText('No named themes yet. Add one to give the site a second look.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Add theme' }));
    expect(screen.getByRole('alert').textContent).toBe(
      'A theme must have a name. Type a name for the theme, then try again.',
    );
    await user.type(screen.getByLabelText('Theme name'), 'Day');
    await user.click(screen.getByRole('button', { name: 'Add theme' }));
    await user.type(screen.getByLabelText('Theme name'), 'Night');
    await user.click(screen.getByRole('button', { name: 'Add theme' }));
    expect((screen.getByLabelText('Theme name') as HTMLInputElement).value).toBe('');
    const themes = screen.getByRole('region', { name: 'Named themes' });
    expect(within(themes).getByText('Default')).toBeTruthy();
    await user.click(within(themes).getByRole('button', { name: 'Make default' }));
    expect(s().site.defaultThemeId).toBe('night');
    await user.click(within(themes).getByRole('button', { name: 'Remove theme night' }));
    expect(
      within(themes).getByText('Remove theme night? The site opens in the first theme that remains.'),
    ).toBeTruthy();
    await user.click(within(themes).getByRole('button', { name: 'Remove theme' }));
    expect(s().site.themes?.map((theme) => theme.id)).toEqual(['day']);
    expect(s().site.defaultThemeId).toBe('day');
  });

  it('says beside the value, where a named theme is shown, that the form edits the site set and the canvas shows the copy', async () => {
    const user = userEvent.setup();
    render(<ThemePanel />);
    await user.click(screen.getByRole('button', { name: 'Edit token brand' }));
    expect(screen.queryByTestId('token-theme-note')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await user.type(screen.getByLabelText('Theme name'), 'Day');
    await user.click(screen.getByRole('button', { name: 'Add theme' }));
    await user.click(screen.getByRole('button', { name: 'Edit token brand' }));
    const form = screen.getByRole('form', { name: 'Edit token brand' });
    expect(within(form).getByTestId('token-theme-note').textContent).toBe(namedThemeNote('Day'));
    expect(namedThemeNote('Day')).toContain("edits the site's own set");
  });
});

describe('the consistency report', () => {
  it('names the placed library sections whose stylesheets read a token that no element references', async () => {
    const user = userEvent.setup();
    const cards = corpus('service-cards');
    projectStore.setState(initial, true);
    s().loadSite(
      siteWith(['home', 'other']),
      { home: buildTree(['text']), other: buildTree(['section']) },
      {
        [cards.id]: cards,
      },
    );
    s().addToken({ id: 'brand-primary', name: 'Brand primary', kind: 'color', value: '#0f766e' });
    s().addToken({ id: 'white', name: 'White', kind: 'color', value: '#ffffff' });
    s().switchPage(page('other'));
    const placed = s().placeSnippet({ snippet: cards, parentId: SECTION });
    expect(placed.refused).toBe('');
    s().switchPage(page('home'));
    render(<ThemePanel />);
    const usage = within(screen.getByRole('region', { name: 'Consistency' })).getByRole('list', {
      name: 'Token usage',
    });
    const rows = within(usage)
      .getAllByRole('listitem')
      .map((row) => row.textContent);
    expect(rows[0]).toBe(
      'Brand primary (brand-primary, color) — read by the stylesheet of 1 placed snippet: Service cards.',
    );
    expect(rows[1]).toContain('White (white, color) — defined but unused.');
    // The sweeps' references stay the tree's alone: deleting the token still inlines nothing into the snippet.
    expect(tokenReferenceLocations(s().pages, 'brand-primary')).toEqual([]);
    await user.click(screen.getByText(/read by the stylesheet of 1 placed snippet/));
    await user.click(screen.getByRole('button', { name: `Other · ${placed.id} · Service cards` }));
    expect(s().activePageId).toBe(page('other'));
    expect(s().selection).toEqual([placed.id]);
  });

  it('names candidates, missing tokens and usage, and navigates to a place', async () => {
    const user = userEvent.setup();
    s().addToken({ id: 'white', name: 'White', kind: 'color', value: '#ffffff' });
    s().switchPage(page('other'));
    s().setStyle(SECTION, { color: '#ffffff', 'border-color': 'var(--mx-gone)', '--mx-lost': '1px' });
    s().switchPage(page('home'));
    render(<ThemePanel />);
    const report = screen.getByRole('region', { name: 'Consistency' });
    expect(report.textContent).toContain('2 literal values match a token.');
    const candidates = within(report).getByRole('list', { name: 'Literal values matching a token' });
    expect(
      within(candidates)
        .getAllByRole('listitem')
        .map((row) => row.textContent),
    ).toEqual([
      'Other · D-1-SEC-1 · color equals #ffffff — token brand (also white) Tokenise',
      'Other · D-1-SEC-1 · color equals #ffffff — token white (also brand) Tokenise',
    ]);
    expect(report.textContent).toContain('2 declarations name a missing token.');
    expect(report.textContent).toContain('references missing token "gone"');
    expect(report.textContent).toContain('shadows missing token "lost"');
    expect(report.textContent).toContain(
      'White (white, color) — defined but unused. Could be used by: border-color, outline-color, background-color, color, text-decoration-color.',
    );
    const usage = within(report).getByRole('list', { name: 'Token usage' });
    expect(within(usage).getByText('Brand (brand, color) — 3 references')).toBeTruthy();
    // The places are laid out once the disclosure is opened.
    await user.click(within(usage).getByText('Brand (brand, color) — 3 references'));
    expect(
      within(usage)
        .getAllByRole('listitem')
        .slice(1, 4)
        .map((item) => item.textContent),
    ).toEqual(['Home · D-1-T-1 · color', 'Other · D-1-SEC-1 · background-color', 'Other · D-1-SEC-1 · parameter tint']);
    await user.click(within(candidates).getAllByRole('button', { name: 'Other · D-1-SEC-1 · color' })[0]);
    expect(s().activePageId).toBe('other');
    expect(s().selection).toEqual([SECTION]);
  });

  it('tokenises on every page after asking', async () => {
    const user = userEvent.setup();
    s().setStyle(TEXT, { 'border-color': '#ffffff' });
    render(<ThemePanel />);
    const report = screen.getByRole('region', { name: 'Consistency' });
    expect(report.textContent).toContain('1 literal value matches a token.');
    await user.click(within(report).getByRole('button', { name: 'Apply token brand to matching literals' }));
    expect(within(report).getByText('Tokenise Brand (#ffffff) on all 2 pages: 1 matching value.')).toBeTruthy();
    await user.click(within(report).getByRole('button', { name: 'Tokenise every page' }));
    expect(styleOf('home', TEXT)).toEqual({ color: 'var(--mx-brand)', 'border-color': 'var(--mx-brand)' });
    expect(report.textContent).toContain('Every style is consistent with the tokens.');
  });

  it('lists the places and shadows the sweeps find, in their order, mobile bags included', () => {
    s().addToken({ id: 'ink', name: 'Ink', kind: 'color', value: '#111111' });
    const tree = s().pages[page('home')];
    const text = tree.elements.get(TEXT)!;
    const mobile = {
      maxWidth: 768,
      style: { color: 'var(--mx-ink)', '--mx-ink': '#222222', '--mx-gone': '2px' },
      params: { tint: 'var(--mx-brand)' },
    };
    const home = withElements(tree, [
      { ...text, style: { '--mx-ink': 7, 'border-color': 'var(--mx-ink)' }, params: { tint: 'var(--mx-ink)' }, mobile },
    ]);
    const pages = { home, other: s().pages[page('other')] };
    const tokens = s().site.tokens;
    const rows = collectRows(pages, tokens);
    expect(rows.usage.map((row) => [row.token.id, row.references])).toEqual(
      tokens.map((token) => [token.id, tokenReferenceLocations(pages, token.id)]),
    );
    expect(rows.usage[1].references.map((place) => `${place.source} ${place.property}`)).toEqual([
      'style border-color',
      'parameter tint',
      'style color',
    ]);
    expect(rows.shadows).toEqual(
      allTokenShadows(pages).map((shadow) => ({ ...shadow, value: shadow.tokenId === 'ink' ? '7' : '2px' })),
    );
    expect(rows.errors.map((row) => row.detail)).toEqual(['shadows missing token "gone"']);
  });

  it('raises nothing for a published-property reference', () => {
    s().setStyle(TEXT, { color: 'var(--mx-inh-color)' });
    expect(collectRows({ home: s().pages[page('home')] }, s().site.tokens).errors).toEqual([]);
  });
});

describe('the report of a hidden panel', () => {
  it('keeps what it last showed while its tab is hidden and catches up when shown', () => {
    const panel = (shown: boolean) => (
      <PanelShownContext.Provider value={shown}>
        <ThemePanel />
      </PanelShownContext.Provider>
    );
    const { rerender } = render(panel(true));
    const report = () => screen.getByRole('region', { name: 'Consistency' }).textContent;
    expect(report()).toContain('Every style is consistent with the tokens.');
    rerender(panel(false));
    act(() => s().setStyle(TEXT, { 'border-color': '#ffffff' }));
    expect(report()).toContain('Every style is consistent with the tokens.');
    rerender(panel(true));
    expect(report()).toContain('1 literal value matches a token.');
  });
});
