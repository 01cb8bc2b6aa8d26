import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { createTree } from '../../ir/insert';
import type { ElementId, JsonObject } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { ElementParameterForm } from './ElementParameterForm';
import { NO_PARAMETERS, ParameterForm } from './ParameterForm';
import { SnippetParameterForm } from './SnippetParameterForm';

const corpus = (id: string): SnippetV2 =>
  JSON.parse(readFileSync(join(__dirname, '../../../resources/corpus/v2', `${id}.json`), 'utf8')) as SnippetV2;

const initial = projectStore.getState();
const store = () => projectStore.getState();

beforeEach(() => {
  projectStore.setState(initial, true);
  store().loadSite(siteWith(['home']), { home: createTree() });
});
afterEach(cleanup);

describe('the parameter form', () => {
  it('a record without parameters says so', () => {
    render(
      <ParameterForm
        snippet={corpus('action-toggle-visibility')}
        values={{}}
        mobileValues={{}}
        mobile={false}
        onChange={() => {}}
        onMobileChange={() => {}}
      />,
    );
    expect(screen.getByRole('status').textContent).toBe(NO_PARAMETERS);
  });

  it('an enum holding a value its options lack lists it last; a text toggle "false" shows unchecked', () => {
    const record = corpus('cookie-consent-banner');
    render(
      <ParameterForm
        snippet={record}
        values={{ position: 'legacy' }}
        mobileValues={{}}
        mobile={false}
        onChange={() => {}}
        onMobileChange={() => {}}
      />,
    );
    const select = screen.getByLabelText('Position') as HTMLSelectElement;
    expect([...select.options].map((option) => option.value)).toEqual(['bottom', 'top', 'legacy']);
    expect(select.value).toBe('legacy');
    cleanup();
    const changes: Array<[string, unknown]> = [];
    render(
      <ParameterForm
        snippet={corpus('footer-simple')}
        values={Object.fromEntries(
          corpus('footer-simple')
            .parameters.filter((p) => p.type === 'boolean')
            .map((p) => [p.name, 'false']),
        )}
        mobileValues={{}}
        mobile={false}
        onChange={(name, value) => changes.push([name, value])}
        onMobileChange={() => {}}
      />,
    );
    const toggle = screen.getByRole('checkbox') as HTMLInputElement;
    expect(toggle.checked).toBe(false);
    fireEvent.click(toggle);
    expect(changes).toEqual([[corpus('footer-simple').parameters.find((p) => p.type === 'boolean')!.name, true]]);
  });

  it('a slider drag on a placed element is one undo step, closed when the pointer is released', () => {
    const id = store().placeSnippet({ snippet: corpus('hero-background-image'), parentId: store().tree.root })
      .id as ElementId;
    const steps = store().past.length;
    render(<ElementParameterForm elementId={id} snippet={corpus('hero-background-image')} />);
    const slider = screen.getByLabelText('Overlay strength');
    fireEvent.pointerDown(slider);
    for (const value of ['0.6', '0.65', '0.7', '0.75']) fireEvent.change(slider, { target: { value } });
    expect(store().gesture).not.toBeNull();
    fireEvent.pointerUp(slider);
    expect(store().gesture).toBeNull();
    expect(findElement(store().tree, id)?.params.overlay_opacity).toBe(0.75);
    expect(store().past.length).toBe(steps + 1);
    act(() => store().undo());
    expect(findElement(store().tree, id)?.params.overlay_opacity).toBe(0.55);
  });

  it('an unplaced snippet keeps a local draft, reports the desktop draft and resets to the record', async () => {
    const user = userEvent.setup();
    const reported: JsonObject[] = [];
    const record = corpus('cta-banner');
    render(<SnippetParameterForm snippet={record} onDraftChange={(values) => reported.push(values)} />);
    const headline = screen.getByTestId('card-param-headline');
    await user.tripleClick(headline);
    await user.keyboard('Hi');
    expect(reported[reported.length - 1]).toMatchObject({ headline: 'Hi', button_label: 'Start a conversation' });
    expect(store().past.length).toBe(0);
    await user.click(screen.getByRole('button', { name: 'Reset to defaults' }));
    expect(headline).toHaveProperty('value', record.parameters[0].default);
    expect(reported[reported.length - 1].headline).toBe(record.parameters[0].default);
  });
});

describe("typing into a placed snippet's fields", () => {
  const record = corpus('testimonial-spotlight');
  const placed = () => store().placeSnippet({ snippet: record, parentId: store().tree.root }).id as ElementId;
  const params = (id: ElementId) => findElement(store().tree, id)?.params as JsonObject;
  const field = (name: string) => screen.getByTestId(`param-${name}`) as HTMLInputElement | HTMLTextAreaElement;

  it('a value arriving from the store while the field holds an unsent draft leaves the typing alone', async () => {
    const user = userEvent.setup();
    const id = placed();
    render(<ElementParameterForm elementId={id} snippet={record} />);
    await user.tripleClick(field('person'));
    await user.keyboard('Sam');
    // An older value of the field reaches the store while the person is still typing (a late write, a compile
    // answered after the keys that followed it): the field keeps what was typed, and the typing goes on from it.
    act(() => store().setParam(id, 'person', 'Sa'));
    expect(field('person').value).toBe('Sam');
    await user.keyboard(' Lee');
    expect(field('person').value).toBe('Sam Lee');
    expect(params(id).person).toBe('Sam Lee');
    // A path the field refuses is not written (the element keeps the last text it took), and what was typed
    // stays in the field beside the refusal.
    await user.tripleClick(field('photo'));
    await user.keyboard('javascript:x');
    expect(field('photo').value).toBe('javascript:x');
    expect(params(id).photo).toBe('javascript');
    expect(screen.getByRole('alert').textContent).not.toBe('');
    // Leaving the field drops the draft: it shows the value the element holds.
    await user.click(field('role'));
    expect(field('photo').value).toBe(params(id).photo);
    // An untouched field follows the store: an undo made elsewhere reaches it.
    act(() => store().setParam(id, 'quote', 'Changed elsewhere'));
    expect(field('quote').value).toBe('Changed elsewhere');
  });

  it('the fields are the same elements however often the page and its registry change under the typing', async () => {
    const user = userEvent.setup();
    const id = placed();
    render(<ElementParameterForm elementId={id} snippet={record} />);
    const before = ['quote', 'person', 'role'].map(field);
    await user.tripleClick(field('quote'));
    for (const key of 'Quick and friendly service') {
      await user.keyboard(key);
      // Every keystroke's compile may bring a fresh copy of the record; the form stays the same form.
      act(() => store().registerSnippet(structuredClone(record)));
    }
    await user.tab();
    await user.keyboard('{Control>}a{/Control}Daniel');
    expect(['quote', 'person', 'role'].map(field)).toEqual(before);
    expect(document.activeElement).toBe(before[1]);
    expect(params(id)).toMatchObject({ quote: 'Quick and friendly service', person: 'Daniel' });
    expect(before.map((f) => f.value)).toEqual(['Quick and friendly service', 'Daniel', params(id).role]);
  });
});
