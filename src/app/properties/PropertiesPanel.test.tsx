import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { createTree } from '../../ir/insert';
import type { Element, ElementId, ElementTree, ElementType } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { PropertiesPanel, NOTHING_SELECTED, ROOT_PAGE_TITLE } from './PropertiesPanel';
import { preloadPropertySections } from './sectionsCode';
import { RELATIVE_SOURCE_ALERT } from './ContentSection';
import { COMMIT_PAUSE_MS, PauseTimersContext, type PauseTimers } from '../shared/drafts';

/** The fields' pause clock, moved by hand, so a slow machine can never commit halfway through typing. */
let now = 0;
let pending = new Map<number, { at: number; run: () => void }>();
let nextTimer = 1;
const clock: PauseTimers = {
  set(run, ms) {
    const id = nextTimer++;
    pending.set(id, { at: now + ms, run });
    return id;
  },
  clear(handle) {
    pending.delete(handle as number);
  },
};
function advance(ms: number) {
  now += ms;
  for (const [id, timer] of [...pending]) {
    if (timer.at <= now) {
      pending.delete(id);
      act(() => timer.run());
    }
  }
}
const withClock = (node: ReactNode) => <PauseTimersContext.Provider value={clock}>{node}</PauseTimersContext.Provider>;

const corpus = (id: string): SnippetV2 =>
  JSON.parse(readFileSync(join(__dirname, '../../../resources/corpus/v2', `${id}.json`), 'utf8')) as SnippetV2;

const initial = projectStore.getState();
const store = () => projectStore.getState();
const element = (id: ElementId): Element => findElement(store().tree, id) as Element;
const props = (id: ElementId) => element(id).props as Record<string, unknown>;

function loadPages(ids: readonly string[]) {
  const trees: Record<string, ElementTree> = {};
  for (const id of ids) trees[id] = createTree();
  store().loadSite(siteWith(ids), trees);
}

/** An element of the type on the home page, selected, with the panel shown. */
function shown(type: ElementType) {
  const id = store().insertElement(store().tree.root, type, 0) as ElementId;
  store().select([id]);
  const steps = store().past.length;
  render(withClock(<PropertiesPanel />));
  return { id, steps };
}

let user: ReturnType<typeof userEvent.setup>;

// The sections' code loads apart from the panel's; here it is in before any panel renders.
beforeAll(() => preloadPropertySections(), 60_000);

beforeEach(() => {
  projectStore.setState(initial, true);
  loadPages(['home']);
  pending = new Map();
  user = userEvent.setup();
});

afterEach(cleanup);

const section = (testId: string) => screen.getByTestId(testId);
const sectionIds = () =>
  [...document.querySelectorAll('.props-section')].map((node) => node.getAttribute('data-testid'));

describe('the properties panel frame', () => {
  it('says nothing is selected, and offers no page from the root', () => {
    render(withClock(<PropertiesPanel />));
    expect(screen.getByRole('status').textContent).toBe(NOTHING_SELECTED);
    act(() => store().select([store().tree.root]));
    const create = screen.getByRole('button', { name: 'Create page from element' });
    expect(create).toHaveProperty('disabled', true);
    expect(create.getAttribute('title')).toBe(ROOT_PAGE_TITLE);
  });

  it.each([
    ['text', ['props-identity', 'props-content', 'props-library', 'props-custom', 'props-kind']],
    ['div', ['props-identity', 'props-library', 'props-custom', 'props-kind', 'props-layout']],
    ['button', ['props-identity', 'props-content', 'props-library', 'props-custom', 'props-kind', 'props-behaviour']],
    [
      'form',
      [
        'props-identity',
        'props-library',
        'props-custom',
        'props-kind',
        'props-layout',
        'props-behaviour',
        'props-form-fields',
      ],
    ],
  ] as const)('a flow %s shows its sections in order', (type, expected) => {
    shown(type);
    expect(sectionIds()).toEqual(expected);
    expect(screen.getByTestId('props-kind-label').textContent).toBe('Flow element');
  });

  it('converting a flow div to anchored makes it a free box with placement', async () => {
    const { id } = shown('div');
    await user.click(screen.getByRole('button', { name: 'Convert to anchored' }));
    expect(element(id).kind).toBe('anchored');
    expect(sectionIds()).toEqual([
      'props-identity',
      'props-library',
      'props-custom',
      'props-kind',
      'props-layout',
      'props-freebox',
      'props-placement',
    ]);
    expect(screen.getByTestId('props-kind-label').textContent).toBe('Anchored element');
    expect(within(section('props-kind')).getByTestId('props-owned-position')).toHaveProperty('value', 'absolute');
  });
});

describe('identity', () => {
  it('renames once on Enter, restores an emptied alias, and refuses a 10,000-character one', async () => {
    const { id, steps } = shown('text');
    const alias = screen.getByLabelText('Alias');
    await user.clear(alias);
    await user.type(alias, 'Hero{Enter}');
    expect(element(id).name).toBe('Hero');
    expect(store().past.length).toBe(steps + 1);
    await user.clear(alias);
    await user.tab();
    expect(alias).toHaveProperty('value', 'Hero');
    expect(store().past.length).toBe(steps + 1);
    fireEvent.change(alias, { target: { value: 'x'.repeat(10_000) } });
    fireEvent.blur(alias);
    expect(element(id).name).toBe('Hero');
    expect(screen.getByRole('alert').textContent).toBe(
      'An alias can be at most 200 characters long, and this one has 10000. Shorten it and try again.',
    );
    expect(screen.getByTestId('props-stable-id').textContent).toBe(id);
  });

  it('focusing and leaving without typing writes nothing, even after a rename elsewhere', async () => {
    const { id, steps } = shown('text');
    act(() => store().renameElement(id, 'Elsewhere'));
    const alias = screen.getByLabelText('Alias');
    expect(alias).toHaveProperty('value', 'Elsewhere');
    await user.click(alias);
    await user.tab();
    expect(element(id).name).toBe('Elsewhere');
    expect(store().past.length).toBe(steps + 1);
  });
});

describe('content', () => {
  it('text: Enter types a line break, leaving writes one undo step', async () => {
    const { id, steps } = shown('text');
    const field = screen.getByLabelText('Text');
    await user.clear(field);
    await user.type(field, 'One{Enter}Two');
    expect(store().past.length).toBe(steps);
    await user.tab();
    expect(props(id).content).toBe('One\nTwo');
    expect(store().past.length).toBe(steps + 1);
  });

  it('button: a pause of 600 ms writes the label once', async () => {
    const { id, steps } = shown('button');
    const field = screen.getByLabelText('Label');
    await user.clear(field);
    await user.type(field, 'Go');
    advance(COMMIT_PAUSE_MS - 1);
    expect(store().past.length).toBe(steps);
    advance(1);
    expect(props(id).label).toBe('Go');
    expect(store().past.length).toBe(steps + 1);
  });

  it('image: the relative-source alert follows the stored source; a script address is refused', async () => {
    const { id } = shown('image');
    const src = screen.getByLabelText('Source');
    await user.clear(src);
    await user.type(src, 'images/a.png{Enter}');
    expect(props(id).src).toBe('images/a.png');
    expect(screen.getByRole('alert').textContent).toBe(RELATIVE_SOURCE_ALERT);
    await user.clear(src);
    await user.type(src, 'assets/images/a.png{Enter}');
    expect(screen.queryByRole('alert')).toBeNull();
    await user.clear(src);
    await user.type(src, 'javascript:alert(1){Enter}');
    expect(props(id).src).toBe('assets/images/a.png');
    expect(screen.getByRole('alert').textContent).toMatch(/^An image source cannot be a javascript:/);
    await user.type(screen.getByLabelText('Alternative text'), 'A lake{Enter}');
    expect(props(id).alt).toBe('A lake');
  });

  it('video: each check box writes its key at once', async () => {
    const { id, steps } = shown('video');
    const before = { ...props(id) };
    for (const label of [
      "Show the player's own controls",
      'Starts on its own',
      'Restarts when it ends',
      'Plays without sound',
    ]) {
      await user.click(screen.getByLabelText(label));
    }
    for (const key of ['controls', 'autoplay', 'loop', 'muted']) expect(props(id)[key]).toBe(before[key] !== true);
    expect(store().past.length).toBe(steps + 4);
    const poster = screen.getByLabelText('Poster image');
    await user.type(poster, 'https://x/p.jpg{Enter}');
    expect(props(id).poster).toBe('https://x/p.jpg');
  });

  it('icon: the variant choice and a hand-typed name', async () => {
    const { id } = shown('icon');
    await user.selectOptions(screen.getByLabelText('Variant'), 'filled');
    expect(props(id).variant).toBe('filled');
    const name = screen.getByLabelText('Icon name');
    await user.clear(name);
    await user.type(name, 'heart{Enter}');
    expect(props(id).name).toBe('heart');
    expect(screen.getByRole('button', { name: 'Choose icon…' })).toBeTruthy();
  });

  it('list: one item per line; after an undo, focusing and leaving writes nothing', async () => {
    const { id, steps } = shown('list');
    const field = screen.getByLabelText('Items, one per line');
    await user.clear(field);
    await user.type(field, 'a{Enter}b{Enter}');
    await user.tab();
    expect(props(id).items).toEqual(['a', 'b']);
    act(() => store().undo());
    const before = props(id).items;
    expect(field).toHaveProperty('value', (before as string[]).join('\n'));
    await user.click(field);
    await user.tab();
    expect(props(id).items).toEqual(before);
    expect(store().past.length).toBe(steps);
    await user.click(screen.getByLabelText('Numbered'));
    expect(props(id).ordered).toBe(true);
  });

  it('link: a chosen page cancels a pending path; the path outside the site keeps the stored one', async () => {
    projectStore.setState(initial, true);
    loadPages(['home', 'about']);
    const { id } = shown('link');
    const path = screen.getByLabelText('Path or URL');
    await user.clear(path);
    await user.type(path, '/stored{Enter}');
    expect(props(id)).toMatchObject({ href: '/stored', targetPageId: '' });
    await user.type(path, '-pending');
    await user.selectOptions(screen.getByLabelText('Points at'), 'about');
    expect(props(id)).toMatchObject({ href: '', targetPageId: 'about' });
    expect(path).toHaveProperty('value', '');
    act(() => store().setProps(id, { href: '/kept' }));
    await user.selectOptions(screen.getByLabelText('Points at'), '');
    expect(props(id)).toMatchObject({ href: '/kept', targetPageId: '' });
    await user.clear(path);
    await user.type(path, 'javascript:x{Enter}');
    expect(props(id).href).toBe('/kept');
  });
});

describe('custom properties, behaviour, layout, free box and placement', () => {
  it('custom properties are refused without the dashes or a value, and added and removed', async () => {
    const { id } = shown('div');
    const name = screen.getByLabelText('Property');
    const value = screen.getByLabelText('Value');
    await user.type(name, 'color');
    await user.type(value, 'red');
    await user.click(screen.getByRole('button', { name: 'Add property' }));
    expect(screen.getByRole('alert').textContent).toBe(
      'The name must start with -- — every other property belongs to the style groups above.',
    );
    await user.clear(name);
    await user.clear(value);
    await user.type(name, '--x');
    await user.click(screen.getByRole('button', { name: 'Add property' }));
    expect(screen.getByRole('alert').textContent).toBe('A custom property needs both a name and a value.');
    await user.type(value, ' var(--mx-bg) ');
    await user.click(screen.getByRole('button', { name: 'Add property' }));
    expect(element(id).style?.['--x']).toBe('var(--mx-bg)');
    expect(name).toHaveProperty('value', '');
    await user.click(screen.getByRole('button', { name: 'Remove --x' }));
    expect(element(id).style?.['--x']).toBeUndefined();
  });

  it('the form action is written live, and the whole burst is one undo step', async () => {
    const { id, steps } = shown('form');
    const action = screen.getByLabelText('Submits to');
    await user.type(action, '/subscribe');
    expect(props(id).action).toBe('/subscribe');
    await user.tab();
    expect(store().past.length).toBe(steps + 1);
    act(() => store().undo());
    expect(props(id).action).toBe('');
    await user.selectOptions(screen.getByLabelText('Method'), 'get');
    expect(props(id).method).toBe('get');
  });

  it('grid columns: the default 2, 20 clamped to 12, 0 and x ignored', async () => {
    const { id } = shown('div');
    await user.selectOptions(screen.getByLabelText('Children are arranged'), 'grid');
    expect(element(id).layout).toEqual({ mode: 'grid', columns: 2 });
    const columns = screen.getByLabelText('Columns');
    const steps = store().past.length;
    fireEvent.change(columns, { target: { value: '2' } });
    fireEvent.change(columns, { target: { value: '20' } });
    fireEvent.blur(columns);
    expect(element(id).layout).toEqual({ mode: 'grid', columns: 12 });
    expect(store().past.length).toBe(steps + 1);
    for (const text of ['0', 'x', '']) fireEvent.change(columns, { target: { value: text } });
    expect(element(id).layout).toEqual({ mode: 'grid', columns: 12 });
    await user.selectOptions(screen.getByLabelText('Children are arranged'), 'row');
    expect(element(id).layout).toEqual({ mode: 'row' });
  });

  it('a free box: trimmed values, a cleared value removes its declaration, scrolling and snap', async () => {
    const { id } = shown('div');
    act(() => store().convertKind(id, 'anchored'));
    const opacity = screen.getByLabelText('Opacity');
    await user.type(opacity, ' 0.5 {Enter}');
    expect(element(id).style?.opacity).toBe('0.5');
    await user.clear(opacity);
    await user.tab();
    expect(element(id).style?.opacity).toBeUndefined();
    await user.selectOptions(screen.getByLabelText('Scrolling'), 'auto');
    expect(element(id).style?.overflow).toBe('auto');
    await user.selectOptions(screen.getByLabelText('Scrolling'), '');
    expect(element(id).style?.overflow).toBeUndefined();
    await user.click(screen.getByLabelText('Snap this box while moving or resizing'));
    expect(props(id).snap).toBe(false);
  });

  it('placement: the strategy, and a typed Left is stored as typed in one undo step', async () => {
    const { id } = shown('text');
    act(() => store().convertKind(id, 'anchored'));
    const steps = store().past.length;
    await user.selectOptions(screen.getByLabelText('Below the design width'), 'scale');
    expect(element(id).anchor?.strategy).toBe('scale');
    // The style groups show the model-owned Left read-only too; the placement's own field is the one to type in.
    const left = within(screen.getByTestId('props-placement')).getByLabelText('Left');
    await user.clear(left);
    await user.type(left, '12');
    await user.tab();
    expect(element(id).anchor?.left).toBe('12');
    expect(store().past.length).toBe(steps + 2);
  });
});

describe('snippets', () => {
  function placed(record: SnippetV2) {
    const outcome = store().placeSnippet({ snippet: record, parentId: store().tree.root });
    const id = outcome.id as ElementId;
    store().select([id]);
    render(withClock(<PropertiesPanel />));
    return { id, steps: store().past.length };
  }

  it('a parameter typed then left is one undo step; after an undo, focusing and leaving writes nothing', async () => {
    const { id, steps } = placed(corpus('hero-background-image'));
    expect(section('props-content').textContent).toContain('Placed from the snippet library as hero-background-image.');
    const legends = [...section('props-params').querySelectorAll('.props-section-title, legend')].map(
      (node) => node.textContent,
    );
    expect(legends).toEqual(['Snippet parameters', 'Media', 'Content', 'Links', 'Colour', 'Layout']);
    const headline = screen.getByLabelText('Headline');
    await user.tripleClick(headline);
    await user.keyboard('Lakes');
    await user.tab();
    expect(element(id).params.headline).toBe('Lakes');
    expect(store().past.length).toBe(steps + 1);
    act(() => store().undo());
    const restored = element(id).params.headline;
    expect(headline).toHaveProperty('value', restored);
    await user.click(headline);
    await user.tab();
    expect(element(id).params.headline).toBe(restored);
    expect(store().past.length).toBe(steps);
  });

  it('typing in a parameter field leaves the rest of the panel as it was; any other edit reaches it at once', async () => {
    const { id } = placed(corpus('testimonial-spotlight'));
    const name = screen.getByLabelText('Name');
    await user.tripleClick(name);
    await user.keyboard('Sam');
    // The panel held back for the typing is not held back from an edit of anything else, made while it goes on.
    act(() => store().renameElement(id, 'Spotlight'));
    expect(screen.getByTestId('props-alias')).toHaveProperty('value', 'Spotlight');
    act(() => store().setParam(id, 'quote', 'Changed elsewhere'));
    expect(screen.getByLabelText('Quote')).toHaveProperty('value', 'Changed elsewhere');
    await user.keyboard(' Lee');
    expect(name).toHaveProperty('value', 'Sam Lee');
    expect(document.activeElement).toBe(name);
    expect(element(id).params).toMatchObject({ person: 'Sam Lee', quote: 'Changed elsewhere' });
    await user.tab();
    expect(screen.getByTestId('props-alias')).toHaveProperty('value', 'Spotlight');
  });

  it('a number field writes only what parses, and a script address is refused', async () => {
    const { id } = placed(corpus('hero-background-image'));
    const strength = screen.getByLabelText('Overlay strength value');
    fireEvent.change(strength, { target: { value: '-' } });
    expect(element(id).params.overlay_opacity).toBe(0.55);
    fireEvent.change(strength, { target: { value: '0.3' } });
    expect(element(id).params.overlay_opacity).toBe(0.3);
    const link = screen.getByLabelText('Button link');
    await user.tripleClick(link);
    await user.keyboard('javascript:');
    expect(element(id).params.cta_url).toBe('javascript');
    expect(screen.getByRole('alert').textContent).toMatch(/^Button link cannot be a javascript:/);
  });

  it('at a mobile width: the desktop value, the record override, and reset as one step', async () => {
    const { id, steps } = placed(corpus('hero-background-image'));
    act(() => store().setEditedViewport('phone-portrait'));
    expect(screen.getByText('Editing at a mobile width.')).toBeTruthy();
    expect(screen.getByText('Desktop width uses 80.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Height (share of the screen) value'), { target: { value: '70' } });
    expect(element(id).mobile?.params).toEqual({ height_vh: 70 });
    await user.click(screen.getByRole('button', { name: "Use the record's 60" }));
    expect(element(id).mobile?.params).toEqual({ height_vh: 60 });
    fireEvent.blur(screen.getByRole('button', { name: 'Reset to defaults' }));
    const before = store().past.length;
    await user.click(screen.getByRole('button', { name: 'Reset to defaults' }));
    expect(element(id).mobile?.params).toBeUndefined();
    expect(store().past.length).toBe(before + 1);
    expect(before).toBeGreaterThan(steps);
  });

  it('"Apply to all pages" copies the consent banner and says so', async () => {
    projectStore.setState(initial, true);
    loadPages(['home', 'second', 'third']);
    const banner = corpus('cookie-consent-banner');
    store().switchPage('second' as never);
    store().placeSnippet({ snippet: banner, parentId: store().tree.root });
    store().switchPage('home' as never);
    placed(banner);
    await user.click(screen.getByRole('button', { name: 'Apply to all pages' }));
    expect(screen.getByRole('status').textContent).toBe(
      'The banner was added to Third. To take it off, open that page, select the banner in the layers panel, and delete it. Home and Second already had one and were left alone.',
    );
    expect(screen.getByRole('button', { name: 'Save as snippet' })).toHaveProperty('disabled', false);
  });

  it('a child of a host with regions chooses its region, and a stale one is shown as such', async () => {
    const host = store().placeSnippet({ snippet: corpus('content-tabs'), parentId: store().tree.root }).id as ElementId;
    const child = store().insertElement(host, 'text', 0) as ElementId;
    store().select([child]);
    render(withClock(<PropertiesPanel />));
    const regions = corpus('content-tabs').regions!.map((region) => region.name);
    const select = screen.getByLabelText('Placed into');
    await user.selectOptions(select, regions[0]);
    expect(element(child).region).toBe(regions[0]);
    act(() => store().commitTree(store().tree, 'noop'));
    const stale = { ...element(child), region: 'gone' } as Element;
    act(() => projectStore.setState({ tree: { ...store().tree, elements: store().tree.elements.set(child, stale) } }));
    expect([...select.querySelectorAll('option')].map((o) => o.textContent)).toContain('gone — no longer declared');
    expect(select).toHaveProperty('value', 'gone');
  });
});
