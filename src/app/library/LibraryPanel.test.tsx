import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import type { LibraryHit } from '../../ipc/types';
import { parameter, snippetRecord } from '../../ir/testSupport';
import { saveUserSnippet, USER_SNIPPETS_KEY } from '../../store/userSnippets';
import { FIRST_FRAME_ROWS, LibraryPanel, NO_SHELL_SENTENCE, UNREACHABLE_SENTENCE, rowsToFill } from './LibraryPanel';
import { STORAGE_KEY } from '../../services/library/viewState';

let shell: FakeShell | null = null;

function hit(id: string, over: Partial<LibraryHit> = {}): LibraryHit {
  return {
    id,
    name: `Snippet ${id}`,
    category: 'sections',
    subcategory: 'hero',
    description: `About ${id}`,
    mobileState: 'assumed',
    parameterCount: 0,
    score: 0,
    ...over,
  };
}

const searches = () => shell!.invocations.filter((i) => i.name === 'search_library');
const syncs = () => shell!.invocations.filter((i) => i.name === 'sync_user_snippets');
const cards = () => screen.queryAllByTestId('library-card');

function install(answer: (query: string, filters: Record<string, unknown>) => LibraryHit[] | Promise<LibraryHit[]>) {
  shell = installFakeShell();
  shell.answer('search_library', (args) => answer(String(args.query), JSON.parse(String(args.filtersJson))));
  shell.answer('library_filters', () => ({
    categories: ['sections'],
    subcategories: [],
    mobileStates: ['assumed', 'fixed'],
    parameterTypes: ['color', 'enum'],
    validationStates: ['unverified', 'quarantined'],
    hooks: ['dom.event'],
    dependencies: [],
    origin: ['curated', 'user'],
  }));
  shell.answer('sync_user_snippets', (args) => JSON.parse(String(args.recordsJson)).length);
  return shell;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  shell?.uninstall();
  shell = null;
});

describe('the library panel', () => {
  it('searches once, after the pause, and a facet at once with the last settled query', async () => {
    install((query, filters) =>
      query === 'hero'
        ? [hit('hero-a'), hit('hero-b')]
        : filters.origin
          ? [hit('mine', { origin: 'user' })]
          : [hit('x')],
    );
    const user = userEvent.setup();
    render(<LibraryPanel />);
    await waitFor(() => expect(cards()).toHaveLength(1));
    const before = searches().length;
    await user.type(screen.getByRole('searchbox', { name: 'Search snippets' }), 'hero');
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(
      searches()
        .slice(before)
        .map((s) => s.args.query),
    ).toEqual(['hero']);
    expect(screen.getByTestId('library-count').textContent).toBe('2 shown');

    await user.click(screen.getByRole('button', { name: 'Filters' }));
    await user.click(screen.getByRole('checkbox', { name: 'Yours' }));
    await waitFor(() => expect(searches().at(-1)!.args).toMatchObject({ query: 'hero', limit: 1000 }));
    expect(JSON.parse(String(searches().at(-1)!.args.filtersJson))).toEqual({ origin: ['user'] });
    expect(screen.getByRole('button', { name: 'Filters (1)' })).toBeTruthy();
    // The nine parameter types are printed in words; the validation group carries its note.
    expect(screen.getByRole('checkbox', { name: 'Colour' })).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: 'Choice' })).toBeTruthy();
    expect(screen.getByText(/^Quarantined means a reviewer recorded/)).toBeTruthy();
    // The view survives a remount.
    cleanup();
    render(<LibraryPanel />);
    expect((screen.getByRole('searchbox') as HTMLInputElement).value).toBe('hero');
    expect(screen.getByRole('checkbox', { name: 'Yours' })).toHaveProperty('checked', true);
  });

  it('runs no search when the text is typed back to the query already searched within the pause', async () => {
    install(() => [hit('x')]);
    const user = userEvent.setup();
    render(<LibraryPanel />);
    const box = screen.getByRole('searchbox', { name: 'Search snippets' });
    await user.type(box, 'ab');
    await waitFor(() => expect(searches().at(-1)?.args.query).toBe('ab'));
    const before = searches().length;
    await user.type(box, 'c{Backspace}');
    // Longer than the pause: a search the keystrokes scheduled would have been sent by now.
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(searches().length).toBe(before);
  });

  it('applies the later search even when the earlier answer arrives last', async () => {
    const pending: Record<string, (hits: LibraryHit[]) => void> = {};
    install((query) => new Promise((resolve) => (pending[query] = resolve)));
    const user = userEvent.setup();
    render(<LibraryPanel />);
    await waitFor(() => expect(pending['']).toBeDefined());
    await user.click(screen.getByRole('button', { name: 'Filters' }));
    await user.type(screen.getByRole('searchbox'), 'ab');
    await waitFor(() => expect(pending.ab).toBeDefined());
    await act(async () => pending.ab([hit('late')]));
    await act(async () => pending[''](Array.from({ length: 3 }, (_, i) => hit(`early-${i}`))));
    expect(cards().map((c) => c.dataset.snippetId)).toEqual(['late']);
  });

  it("draws an answer's first cards with its first frame and the rest of the page after it, in the same order", async () => {
    const rows = Array.from({ length: 150 }, (_, i) => hit(`r${String(i).padStart(3, '0')}`));
    install(() => rows);
    render(<LibraryPanel />);
    const ids = () => cards().map((card) => card.dataset.snippetId);
    await waitFor(() => expect(cards().length).toBeGreaterThan(0), { timeout: 20_000 });
    // The first frame: the answer's first rows, in order, before the rest of the page is laid out.
    expect(ids()).toEqual(rows.slice(0, FIRST_FRAME_ROWS).map((r) => r.id));
    await waitFor(() => expect(cards()).toHaveLength(100), { timeout: 20_000 });
    expect(ids()).toEqual(rows.slice(0, 100).map((r) => r.id));
    expect(screen.getByRole('button', { name: 'Show 50 more of 150' })).toBeTruthy();
  });

  it("draws with the next answer's first frame only the cards that fill the measured view, then the rest in order", async () => {
    const rows = (prefix: string) =>
      Array.from({ length: 150 }, (_, i) => hit(`${prefix}${String(i).padStart(3, '0')}`));
    install((query) => rows(query === '' ? 'a' : 'b'));
    // A view 500 px tall whose cards are at least 100 px: five cards fill it and a sixth shows in part.
    const heights = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.dataset.testid === 'library-card' ? 100 + (this.dataset.snippetId!.endsWith('1') ? 20 : 0) : 0;
    });
    const view = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.dataset.view === 'rail' ? 500 : 0;
    });
    try {
      const user = userEvent.setup();
      render(
        <div data-view="rail" style={{ overflowY: 'auto' }}>
          <LibraryPanel />
        </div>,
      );
      const ids = () => cards().map((card) => card.dataset.snippetId);
      await waitFor(() => expect(cards()).toHaveLength(100), { timeout: 20_000 });
      await new Promise((resolve) => setTimeout(resolve, 50));
      // Every state the list is drawn in, as each commit leaves it: the rest of the page comes in a later task, so
      // a poll on a loaded machine could see only the final list.
      const drawn: (string | undefined)[][] = [];
      const observer = new MutationObserver(() => drawn.push(ids()));
      observer.observe(document.body, { childList: true, subtree: true });
      await user.type(screen.getByRole('searchbox'), 'b');
      await waitFor(() => expect(drawn.some((each) => each[0] === 'b000')).toBe(true), { timeout: 20_000 });
      observer.disconnect();
      expect(drawn.find((each) => each[0] === 'b000')).toEqual(
        rows('b')
          .slice(0, rowsToFill(500, 100))
          .map((r) => r.id),
      );
      await waitFor(() => expect(cards()).toHaveLength(100), { timeout: 20_000 });
      expect(ids()).toEqual(
        rows('b')
          .slice(0, 100)
          .map((r) => r.id),
      );
    } finally {
      heights.mockRestore();
      view.mockRestore();
    }
  });

  it.each([
    [500, 100, 6],
    [775, 96, 10],
    [775, 20, FIRST_FRAME_ROWS],
    [0, 100, FIRST_FRAME_ROWS],
    [500, 0, FIRST_FRAME_ROWS],
    [Number.NaN, 100, FIRST_FRAME_ROWS],
  ])('fills a view of %d px with cards of at least %d px by drawing %d', (view, shortest, expected) => {
    expect(rowsToFill(view, shortest)).toBe(expected);
  });

  it('pages a hundred rows at a time and says why nothing shows', async () => {
    install((query) =>
      query === 'none' ? [] : Array.from({ length: 250 }, (_, i) => hit(`s${String(i).padStart(3, '0')}`)),
    );
    const user = userEvent.setup();
    render(<LibraryPanel />);
    // Hundreds of cards render slowly on a loaded machine: the waits are for a hung panel, not a measure.
    const slow = { timeout: 20_000 };
    await waitFor(() => expect(cards()).toHaveLength(100), slow);
    await user.click(screen.getByRole('button', { name: 'Show 100 more of 250' }));
    await user.click(screen.getByRole('button', { name: 'Show 50 more of 250' }));
    expect(cards()).toHaveLength(250);
    expect(screen.queryByRole('button', { name: /more of/ })).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Categories' }));
    const tree = screen.getByRole('list', { name: 'Categories' });
    await user.click(within(tree).getByRole('button', { name: 'sections' }));
    await waitFor(() => expect(cards()).toHaveLength(100), slow);
    expect(screen.getByRole('button', { name: 'Clear category' })).toBeTruthy();

    await user.type(screen.getByRole('searchbox'), 'none');
    await waitFor(
      () =>
        expect(screen.getByTestId('library-empty').textContent).toBe(
          'No snippets match the search “none” and the category “sections”.' +
            'Clear the search, the filters or the category to see every snippet again.',
        ),
      slow,
    );
    expect(screen.getByTestId('library-count').textContent).toBe('No matches — clear the search or the filters');
    expect(
      screen.getByText('No category matches this search. Clear the search text to see every category again.'),
    ).toBeTruthy();
  });

  it('says nothing of matches until the library has answered', async () => {
    let answer: (hits: LibraryHit[]) => void = () => {};
    install(() => new Promise<LibraryHit[]>((done) => (answer = done)));
    render(<LibraryPanel />);
    await waitFor(() => expect(searches()).toHaveLength(1));
    expect(screen.getByText('Reading the snippet library…')).toBeTruthy();
    expect(screen.getByTestId('library-count').textContent).toBe('');
    act(() => answer([]));
    await waitFor(() =>
      expect(screen.getByTestId('library-count').textContent).toBe('No matches — clear the search or the filters'),
    );
  });

  it('says when the library cannot be reached, and when there is no desktop backend', async () => {
    install(() => {
      throw new Error('the index is locked');
    });
    render(<LibraryPanel />);
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', UNREACHABLE_SENTENCE);
    expect(screen.getByTestId('library-count').textContent).toBe('');
    cleanup();
    shell!.uninstall();
    shell = null;
    render(<LibraryPanel />);
    expect(screen.getByText(NO_SHELL_SENTENCE)).toBeTruthy();
    await waitFor(() =>
      expect(screen.getByTestId('library-empty').textContent).toContain('the library holds no snippets'),
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Filters' }));
    expect(screen.getByText('There is no index on this machine, so there is nothing to filter by.')).toBeTruthy();
  });

  it('syncs the captures before searching, again only when they change, and searches when the store announces', async () => {
    const mine = snippetRecord('my-card', { origin: 'user', name: 'My card' });
    expect(saveUserSnippet(mine).saved).toBe(true);
    install(() => [hit('my-card', { origin: 'user', name: 'My card' })]);
    const user = userEvent.setup();
    render(<LibraryPanel />);
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(syncs()).toHaveLength(1);
    expect(shell!.invocations.findIndex((i) => i.name === 'sync_user_snippets')).toBeLessThan(
      shell!.invocations.findIndex((i) => i.name === 'search_library'),
    );
    await user.type(screen.getByRole('searchbox'), 'my');
    await waitFor(() => expect(searches().at(-1)!.args.query).toBe('my'));
    expect(syncs()).toHaveLength(1);
    const count = searches().length;
    act(() => void saveUserSnippet({ ...mine, description: 'changed' }));
    await waitFor(() => expect(searches().length).toBe(count + 1));
    expect(syncs()).toHaveLength(2);
    expect(screen.getByText('Yours')).toBeTruthy();
    // An unreadable store is never sent: the host would delete what the set lacks.
    localStorage.setItem(USER_SNIPPETS_KEY, '{"snippets": [1]}');
    act(() => void saveUserSnippet(snippetRecord('other', { origin: 'user' })));
    localStorage.setItem(USER_SNIPPETS_KEY, '{broken');
    await user.type(screen.getByRole('searchbox'), 'x');
    await waitFor(() => expect(searches().at(-1)!.args.query).toBe('myx'));
    expect(syncs().every((s) => !String(s.args.recordsJson).includes('broken'))).toBe(true);
  });

  it('opens the detail of a card with its facts, parameters and preview, and forgets a selection that will not load', async () => {
    const record = snippetRecord('tinted', {
      name: 'Tinted box',
      dependencies: ['chart.js'],
      parameters: [parameter('tint', '#ff0000', { type: 'color', min: 0, max: null })],
    });
    install(() => [hit('tinted', { name: 'Tinted box', dependencies: ['chart.js'] }), hit('gone')]);
    shell!.answer('load_snippet', (args) => (args.id === 'tinted' ? record : null));
    shell!.answer('preview_register', () => 'doc-1');
    const user = userEvent.setup();
    render(<LibraryPanel />);
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(screen.getByText('Requires chart.js')).toBeTruthy();
    await user.click(within(cards()[0]).getByRole('button', { name: /Tinted box/ }));
    const detail = await screen.findByTestId('library-detail');
    await waitFor(() => expect(within(detail).getByRole('heading', { name: 'Tinted box' })).toBeTruthy());
    expect(detail.textContent).toContain('chart.js');
    expect(detail.textContent).toContain('0 … ∞');
    await waitFor(() =>
      expect(within(detail).getByTitle('Preview of Tinted box').getAttribute('sandbox')).toBe('allow-scripts'),
    );
    await user.click(within(detail).getByRole('button', { name: 'Customise…' }));
    expect(within(detail).getByText(/Placing it starts from the record’s defaults/)).toBeTruthy();
    await user.click(within(detail).getByRole('button', { name: 'Duplicate and edit' }));
    const authoring = screen.getByRole('dialog', { name: 'Duplicate and edit an element' });
    await user.click(within(authoring).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    await user.click(within(cards()[1]).getByRole('button', { name: /Snippet gone/ }));
    await waitFor(() =>
      expect(screen.getByTestId('library-detail').textContent).toContain(
        'That snippet could not be loaded, so there is nothing to show for it.',
      ),
    );
    await waitFor(() => expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!).selectedSnippetId).toBeNull());
    // Clicking the selected card again clears the selection.
    await user.click(within(cards()[1]).getByRole('button', { name: /Snippet gone/ }));
    expect(screen.queryByTestId('library-detail')).toBeNull();
  });

  it('keeps both of two facet clicks made one right after the other', async () => {
    install(() => [hit('a')]);
    render(<LibraryPanel />);
    await waitFor(() => expect(cards()).toHaveLength(1));
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Filters' }));
    await waitFor(() => expect(screen.getByRole('checkbox', { name: 'Yours' })).toBeTruthy());
    (screen.getByRole('checkbox', { name: 'Yours' }) as HTMLInputElement).click();
    (screen.getByRole('checkbox', { name: 'Quarantined' }) as HTMLInputElement).click();
    await waitFor(() =>
      expect(JSON.parse(String(searches().at(-1)!.args.filtersJson))).toEqual({
        origin: ['user'],
        validationStates: ['quarantined'],
      }),
    );
    expect(screen.getByRole('checkbox', { name: 'Quarantined' })).toHaveProperty('checked', true);
  });

  it('holds an unrendered script until asked, cuts a huge name and description with a sentence', async () => {
    const looping = snippetRecord('loops', {
      name: `Long ${'n'.repeat(10_000)}`,
      description: `Huge ${'x'.repeat(100_000)}`,
      code_blocks: {
        html_code: '<div>x</div>',
        css_code: null,
        javascript_code: 'while (true) {}',
        php_code: null,
        sql_code: null,
      },
    });
    install(() => [hit('loops', { name: looping.name, description: looping.description })]);
    shell!.answer('load_snippet', () => looping);
    shell!.answer('preview_register', () => 'doc-2');
    const user = userEvent.setup();
    render(<LibraryPanel />);
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(cards()[0].querySelector('.library-card-name')!.textContent!.length).toBe(121);
    expect(cards()[0].querySelector('.library-card-description')!.textContent!.length).toBe(301);
    await user.click(within(cards()[0]).getByRole('button', { name: /Long/ }));
    const detail = await screen.findByTestId('library-detail');
    await waitFor(() =>
      expect(within(detail).getByText('The name is cut at 200 of its 10,005 characters.')).toBeTruthy(),
    );
    expect(within(detail).getByText('The description is cut at 2,000 of its 100,005 characters.')).toBeTruthy();
    const frame = await waitFor(() => within(detail).getByTitle(/^Preview of Long/));
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(within(detail).getByTestId('library-script-held').textContent).toContain(
      'a script that never ends would stop the whole editor',
    );
    await user.click(within(detail).getByRole('button', { name: 'Run its script' }));
    await waitFor(() =>
      expect(
        within(detail)
          .getByTitle(/^Preview of Long/)
          .getAttribute('sandbox'),
      ).toBe('allow-scripts'),
    );
    const registered = shell!.invocations.filter((i) => i.name === 'preview_register').at(-1)!.args.html as string;
    expect(registered).toContain("channel: 'quindel-library-preview'");
    expect(registered.indexOf('quindel-library-preview')).toBeLessThan(registered.indexOf('while (true)'));
  });

  it('keeps a quarantined card from dragging unless the list is filtered for quarantined snippets', async () => {
    install(() => [hit('q', { validationState: 'quarantined' }), hit('ok', { validationState: 'unverified' })]);
    const user = userEvent.setup();
    render(<LibraryPanel />);
    await waitFor(() => expect(cards()).toHaveLength(2));
    expect(cards().map((c) => c.getAttribute('draggable'))).toEqual(['false', 'true']);
    expect(cards()[0].dataset.badge).toBe('quarantined');
    await user.click(screen.getByRole('button', { name: 'Filters' }));
    await user.click(screen.getByRole('checkbox', { name: 'Quarantined' }));
    await waitFor(() => expect(cards()[0].getAttribute('draggable')).toBe('true'));
  });
});
