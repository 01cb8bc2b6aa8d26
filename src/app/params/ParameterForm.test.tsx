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
