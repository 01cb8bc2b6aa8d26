import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { findBinding, HANDLER_CONTENT_TYPE, type Binding, type BindingDraft } from '../../bindings';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { ElementId, SnippetId } from '../../ir/ids';
import { PropertiesPanel } from '../properties/PropertiesPanel';
import { preloadPropertySections } from '../properties/sectionsCode';
import { bindingUiStore } from '../../services/bindings/bindingUi';
import { switchCondition } from './BindingPanel';
import { corpus, pageWithButtonAndText, store } from './testSupport';

let ids: ReturnType<typeof pageWithButtonAndText>;
beforeEach(() => {
  ids = pageWithButtonAndText();
  store().registerSnippet(corpus('action-toggle-visibility'));
});
afterEach(cleanup);

function bound(draft: Partial<BindingDraft> = {}): string {
  const id = store().addBinding({
    trigger: { element: ids.btn, event: 'click' },
    action: 'action-toggle-visibility' as SnippetId,
    targets: [ids.txt],
    params: { origin: 'curated', case: 'update' },
    isManual: false,
    ...draft,
  });
  store().clearHistory();
  act(() => bindingUiStore.getState().selectBinding(id));
  render(<PropertiesPanel />);
  return id;
}
const now = (id: string): Binding => findBinding(store().tree, id)!.binding;
const panel = () => screen.getByTestId('binding-panel');
const choose = (testId: string, value: string) =>
  fireEvent.change(within(panel()).getByTestId(testId), { target: { value } });

/** Focus, several keystrokes, blur: the way a user types a sentence. */
function typeSentence(testId: string, text: string) {
  const field = within(panel()).getByTestId(testId);
  fireEvent.focus(field);
  if (text === '') fireEvent.change(field, { target: { value: '' } });
  for (let i = 1; i <= text.length; i += 1) fireEvent.change(field, { target: { value: text.slice(0, i) } });
  fireEvent.blur(field);
}

// The properties sections' code loads apart from the panel's; here it is in before any panel renders.
beforeAll(() => preloadPropertySections(), 60_000);

describe('the binding panel', () => {
  it('shows the origin, the identity line and the checks, and writes the event and case one step each', () => {
    const id = bound();
    expect(panel().textContent).toContain('A pre-made connection function from the curated library.');
    expect(within(panel()).getByTestId('binding-identity').textContent).toBe(
      `Button (${ids.btn}) fires it. It acts on Text (${ids.txt}).`,
    );
    choose('binding-event', 'mouseenter');
    expect(now(id).trigger.event).toBe('mouseenter');
    expect(store().past).toHaveLength(1);
    choose('binding-case', 'conditional');
    expect(now(id).params.case).toBe('conditional');
    expect(now(id).branch).toBeUndefined();
    expect(store().past).toHaveLength(2);
    expect(within(panel()).getByTestId('binding-branch')).toBeTruthy();
  });

  it('builds complete conditions when the kind switches, and an emptied failure arm goes', () => {
    const id = bound({ params: { origin: 'curated', case: 'conditional' } });
    choose('binding-condition', 'param-truthy');
    typeSentence('binding-condition-param', 'open');
    expect(now(id).branch).toEqual({ when: { kind: 'param-truthy', param: 'open' }, then: '' });
    choose('binding-condition', 'param-equals');
    expect(now(id).branch?.when).toEqual({ kind: 'param-equals', param: 'open', value: '' });
    typeSentence('binding-condition-value', 'yes');
    choose('binding-condition', 'always');
    expect(now(id).branch?.when).toEqual({ kind: 'always' });
    typeSentence('binding-arm-else-id', 'action-show-element');
    expect(now(id).branch?.else).toBe('action-show-element');
    typeSentence('binding-arm-else-id', '');
    expect(now(id).branch).not.toHaveProperty('else');
    // Each field, however many keystrokes, is one step.
    expect(store().past).toHaveLength(7);
    // The emptied success arm is reported by the checks, with its code.
    expect(
      within(panel()).getByTestId('binding-refusals').querySelector('[data-code="unknown-branch-arm"]'),
    ).not.toBeNull();
  });

  it('adds the endpoint only once a field of it changes', () => {
    const id = bound();
    choose('binding-case', 'api');
    expect(now(id).endpoint).toBeUndefined();
    typeSentence('binding-endpoint-url', '/api/subscribe');
    expect(now(id).endpoint).toEqual({ method: 'POST', url: '/api/subscribe', contentType: 'application/json' });
    expect(store().past).toHaveLength(2);
  });

  it('says a database binding needs a form trigger', () => {
    bound();
    choose('binding-case', 'database');
    expect(within(panel()).getByTestId('binding-handler').textContent).toContain(
      'A database binding fires on a form’s submit, so its trigger has to be a form element.',
    );
  });

  it('binds a form to a handler with multipart, the body its handler reads', () => {
    const handler = {
      ...corpus('contact-form-handler'),
      id: 'tiny-handler',
      handler: { route: '/api/contact', method: 'POST', schema: [] },
    } as unknown as SnippetV2;
    store().registerSnippet(handler);
    store().setProps(ids.form, { method: 'post' });
    const id = bound({
      trigger: { element: ids.form, event: 'submit' },
      targets: [],
      params: { origin: 'library', case: 'database' },
    });
    choose('binding-handler-pick', 'tiny-handler');
    fireEvent.click(within(panel()).getByRole('button', { name: 'Bind this handler' }));
    expect(now(id).action).toBe('tiny-handler');
    expect(now(id).endpoint).toEqual({ method: 'POST', url: '/api/contact', contentType: 'multipart/form-data' });
    expect(HANDLER_CONTENT_TYPE).toBe('multipart/form-data');
    expect(within(panel()).getByTestId('binding-handler').textContent).toContain(
      'This binding matches the handler it names.',
    );
    // A form that posts with another method is refused with the verdict's sentence, and nothing is written.
    act(() => store().setProps(ids.form, { method: 'get' }));
    const before = store().past.length;
    fireEvent.click(within(panel()).getByRole('button', { name: 'Bind this handler' }));
    expect(within(panel()).getByRole('alert').textContent).toContain(
      'The form submits with GET, but the handler at "/api/contact" answers POST.',
    );
    expect(store().past).toHaveLength(before);
  });

  it('types a hand-written body as one undo step, and disables the case for it', () => {
    const id = bound({ action: '' as SnippetId, isManual: true, params: { origin: 'manual', manualCode: 'void 0;' } });
    expect((within(panel()).getByTestId('binding-case') as HTMLSelectElement).disabled).toBe(true);
    typeSentence('binding-body', 'console.log(1);');
    expect(now(id).params.manualCode).toBe('console.log(1);');
    expect(store().past).toHaveLength(1);
    // Focus and blur with nothing typed costs nothing.
    const field = within(panel()).getByTestId('binding-body');
    fireEvent.focus(field);
    fireEvent.blur(field);
    expect(store().past).toHaveLength(1);
    fireEvent.click(within(panel()).getByRole('button', { name: 'Put the bound identifiers back' }));
    expect(String(now(id).params.manualCode)).toContain(`[data-el-id="${ids.btn}"]`);
  });

  it('deletes as one undo step, which puts it back', () => {
    const id = bound();
    fireEvent.click(within(panel()).getByRole('button', { name: 'Delete this linked action' }));
    expect(findBinding(store().tree, id)).toBeNull();
    expect(bindingUiStore.getState().selectedBindingId).toBeNull();
    act(() => store().undo());
    expect(findBinding(store().tree, id)).not.toBeNull();
  });
});

describe('switchCondition', () => {
  it.each([
    [{ kind: 'param-truthy', param: 'a' }, 'param-equals', { kind: 'param-equals', param: 'a', value: '' }],
    [{ kind: 'param-equals', param: 'a', value: 3 }, 'param-equals', { kind: 'param-equals', param: 'a', value: 3 }],
    [{ kind: 'field-present', field: 'email' }, 'param-truthy', { kind: 'param-truthy', param: 'email' }],
    [{ kind: 'param-equals', param: 'a', value: 'x' }, 'always', { kind: 'always' }],
    [undefined, 'field-present', { kind: 'field-present', field: '' }],
  ] as const)('%j to %s', (previous, kind, expected) => {
    expect(switchCondition(previous as never, kind)).toEqual(expected);
  });
});

export type { ElementId };
