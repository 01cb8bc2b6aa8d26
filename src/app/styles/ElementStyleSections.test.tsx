import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { compilePreviewPage } from '../../compiler/previewPipeline';
import { buildTree } from '../../ir/testSupport';
import type { ElementId } from '../../ir/types';
import { setProjectClock } from '../../store/context';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { siteWith, tickingClock } from '../../store/storeTestSupport';
import { ElementStyleSections } from './ElementStyleSections';
import { TokenField } from './TokenField';

const SECTION = 'D-1-SEC-1' as ElementId;
const DIV = 'D-1-SEC-1-D-1' as ElementId;
const TEXT = 'D-1-SEC-1-D-1-T-1' as ElementId;
const IMAGE = 'D-1-IMG-1' as ElementId;
const initial = projectStore.getState();
const s = () => projectStore.getState();
const element = (id: ElementId) => s().tree.elements.get(id)!;

beforeEach(() => {
  localStorage.clear();
  tickingClock();
  projectStore.setState(initial, true);
  s().loadSite(siteWith(['home']), { home: buildTree([['section', [['div', ['text']]]], 'image']) });
  s().clearHistory();
});
afterEach(() => {
  cleanup();
  setProjectClock(null);
});

function compiledCss(): string {
  return compilePreviewPage({
    tree: s().tree,
    site: s().site,
    snippets: {},
    activePageId: s().activePageId,
    widthPx: 1440,
  }).result.css;
}

/** A field bound to the live element, as the panel mounts it. */
function LiveField(props: {
  id: ElementId;
  property: string;
  label: string;
  choices?: ReadonlyArray<readonly [string, string]>;
}) {
  const live = useProjectStore((state) => state.tree.elements.get(props.id)!);
  return <TokenField element={live} property={props.property} label={props.label} choices={props.choices} />;
}

describe('the token field', () => {
  it('writes a length as it becomes valid, refuses at once what cannot, and stores the pixel form on leaving', async () => {
    const user = userEvent.setup();
    render(<LiveField id={TEXT} property="padding" label="Padding" />);
    const field = screen.getByLabelText('Padding') as HTMLInputElement;
    await user.type(field, '1');
    expect(element(TEXT).style?.padding).toBe('1px');
    // "1r" and "1re" may still become lengths: no refusal, and nothing written over the last valid value.
    await user.type(field, 'r');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(element(TEXT).style?.padding).toBe('1px');
    await user.type(field, 'e');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(element(TEXT).style?.padding).toBe('1px');
    await user.type(field, 'm');
    expect(element(TEXT).style?.padding).toBe('1rem');
    await user.clear(field);
    await user.type(field, 'abc');
    expect(screen.getByRole('alert').textContent).toBe(
      'Enter a number of pixels, such as 12, or a CSS length such as 1rem, 50% or 80vh.',
    );
    await user.clear(field);
    await user.type(field, '12');
    await user.tab();
    expect(element(TEXT).style?.padding).toBe('12px');
    expect(field.value).toBe('12px');
    await user.clear(field);
    await user.type(field, '0');
    await user.tab();
    expect(element(TEXT).style?.padding).toBe('0');
  });

  it('makes one typing burst one undo step', async () => {
    const user = userEvent.setup();
    render(<LiveField id={TEXT} property="padding" label="Padding" />);
    await user.type(screen.getByLabelText('Padding'), '120');
    await user.tab();
    expect(element(TEXT).style?.padding).toBe('120px');
    expect(s().past).toHaveLength(1);
    act(() => s().undo());
    expect(element(TEXT).style?.padding).toBeUndefined();
  });

  it('refuses "0.5.1" at once in a number field and keeps "0." only as a draft', async () => {
    const user = userEvent.setup();
    render(<LiveField id={TEXT} property="opacity" label="Opacity" />);
    const field = screen.getByLabelText('Opacity');
    await user.type(field, '0.5.1');
    expect(screen.getByRole('alert').textContent).toBe('Enter a number, such as 0.5 or 2.');
    expect(element(TEXT).style?.opacity).toBe(0.5);
    await user.clear(field);
    await user.type(field, '0.');
    expect(screen.queryByRole('alert')).toBeNull();
    await user.tab();
    expect(screen.getByRole('alert').textContent).toBe('Enter a number, such as 0.5 or 2.');
  });

  it('refuses a value that would run script and never writes it', async () => {
    const user = userEvent.setup();
    render(<LiveField id={TEXT} property="background-image" label="Background image" />);
    await user.type(screen.getByLabelText('Background image'), 'url(javascript:alert(1))');
    expect(screen.getByRole('alert').textContent).toMatch(/cannot run script/);
    expect(JSON.stringify(element(TEXT).style ?? {})).not.toContain('javascript:');
  });

  it('shows a declared reference as an extra choice, the token behind it, its detach and the token select', async () => {
    const user = userEvent.setup();
    s().addToken({ id: 'weight', name: 'Weight', kind: 'font-weight', value: '700' });
    s().addToken({ id: 'ink', name: 'Ink', kind: 'color', value: '#123456' });
    s().setStyle(TEXT, { 'font-weight': 'var(--mx-weight)' });
    render(
      <>
        <LiveField
          id={TEXT}
          property="font-weight"
          label="Font weight"
          choices={[
            ['400', '400'],
            ['700', '700'],
          ]}
        />
        <LiveField id={TEXT} property="color" label="Text colour" />
      </>,
    );
    const select = screen.getByLabelText('Font weight') as HTMLSelectElement;
    expect(select.value).toBe('var(--mx-weight)');
    expect([...select.options].map((option) => option.textContent)).toEqual(['400', '700', 'var(--mx-weight)']);
    expect(screen.getByText(/From token Weight \(weight\) — 700\./)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Detach to literal' }));
    expect(element(TEXT).style?.['font-weight']).toBe('700');

    const picker = screen.getByLabelText('Text colour picker') as HTMLInputElement;
    expect(picker.value).toBe('#000000');
    await user.selectOptions(screen.getByLabelText('Text colour token'), 'ink');
    expect(element(TEXT).style?.color).toBe('var(--mx-ink)');
    expect((screen.getByLabelText('Text colour picker') as HTMLInputElement).value).toBe('#123456');
    fireEvent.change(screen.getByLabelText('Text colour picker'), { target: { value: '#abcdef' } });
    expect(element(TEXT).style?.color).toBe('#abcdef');
  });
});

describe('the style groups', () => {
  it('writes the hover bag under a checked variant, which compiles under :hover, and leaves the base bag alone', async () => {
    const user = userEvent.setup();
    s().setStyle(DIV, { padding: '4px' });
    render(<ElementStyleSections elementId={DIV} />);
    const box = screen.getByRole('region', { name: 'Box' });
    await user.click(within(box).getByLabelText('Hover'));
    expect(
      within(box).getByText("These fields write the hover variant. The element's own values are untouched."),
    ).toBeTruthy();
    expect(within(box).queryByText('Publish to descendants')).toBeNull();
    const padding = within(box).getByLabelText('Padding');
    await user.clear(padding);
    await user.type(padding, '20');
    await user.tab();
    expect(element(DIV).states?.hover).toEqual({ padding: '20px' });
    expect(element(DIV).style).toEqual({ padding: '4px' });
    expect(compiledCss()).toMatch(/\.el-D-1-SEC-1-D-1:where\(:hover\) \{[^}]*padding: 20px/);

    await user.click(within(box).getByRole('button', { name: 'Remove the hover variant' }));
    expect(element(DIV).states?.hover).toBeUndefined();
    await user.click(within(box).getByLabelText('Hover'));
    expect((within(box).getByLabelText('Padding') as HTMLInputElement).value).toBe('4px');
  });

  it('edits the border family as one block where the first border property sits', () => {
    render(<ElementStyleSections elementId={DIV} />);
    const box = screen.getByRole('region', { name: 'Box' });
    const fields = [...box.querySelectorAll('[data-property], [data-family]')].map(
      (node) => node.getAttribute('data-family') ?? node.getAttribute('data-property'),
    );
    expect(fields.slice(0, 6)).toEqual(['padding', 'margin', 'gap', 'border', 'border-width', 'border-style']);
    expect(fields.filter((name) => name === 'border-color')).toHaveLength(1);
  });

  it('writes decoration lines as one value', async () => {
    const user = userEvent.setup();
    render(<ElementStyleSections elementId={TEXT} />);
    const typography = screen.getByRole('region', { name: 'Typography' });
    await user.click(within(typography).getByLabelText('Underline'));
    await user.click(within(typography).getByLabelText('Struck through'));
    expect(element(TEXT).style?.['text-decoration-line']).toBe('underline line-through');
    await user.click(within(typography).getByLabelText('Underline'));
    await user.click(within(typography).getByLabelText('Struck through'));
    expect(element(TEXT).style?.['text-decoration-line']).toBe('none');
    await user.click(within(typography).getByLabelText('Overline'));
    await user.click(within(typography).getByLabelText('None'));
    expect(element(TEXT).style?.['text-decoration-line']).toBe('none');
  });

  it('disables publishing an inherited or kind-owned property with its sentence', async () => {
    const user = userEvent.setup();
    render(<ElementStyleSections elementId={SECTION} />);
    const colour = screen.getByLabelText('Publish Text colour to descendants') as HTMLInputElement;
    expect(colour.disabled).toBe(true);
    const padding = screen.getByLabelText('Publish Padding to descendants') as HTMLInputElement;
    expect(padding.disabled).toBe(false);
    await user.click(padding);
    expect(element(SECTION).scope).toEqual(['padding']);
    const direction = screen.getByLabelText('Publish Flex direction to descendants') as HTMLInputElement;
    expect(direction.disabled).toBe(true);
    expect(
      screen.getAllByText(
        'The element’s kind decides this value, so it is not in the style bag and there is nothing here to publish.',
      ).length,
    ).toBeGreaterThan(0);
  });

  it('shows the model-owned grid columns of a grid container with no count', () => {
    s().setLayout(SECTION, { mode: 'grid' } as never);
    render(<ElementStyleSections elementId={SECTION} />);
    expect((screen.getByLabelText('Grid columns') as HTMLInputElement).value).toBe('repeat(2, minmax(0, 1fr))');
    expect((screen.getByLabelText('Flex direction') as HTMLInputElement).value).toBe('column');
  });

  it('shows the natural-size note of an image and no typography group', () => {
    s().recordNaturalSizes([{ id: IMAGE, naturalWidth: 640, naturalHeight: 480 }]);
    render(<ElementStyleSections elementId={IMAGE} />);
    expect(screen.queryByRole('region', { name: 'Typography' })).toBeNull();
    expect(
      screen.getByText(
        'This image loaded at 640 by 480. A corner drag holds that shape until you declare a ratio of your own.',
      ),
    ).toBeTruthy();
  });

  it('lists a declaration that does not apply until Remove is pressed', async () => {
    const user = userEvent.setup();
    s().setStyle(IMAGE, { 'font-size': '20px' });
    render(<ElementStyleSections elementId={IMAGE} />);
    const section = screen.getByRole('region', { name: 'Not applicable to this element' });
    expect((within(section).getByLabelText('Font size declared value') as HTMLInputElement).value).toBe('20px');
    await user.click(within(section).getByRole('button', { name: 'Remove Font size' }));
    expect(element(IMAGE).style?.['font-size']).toBeUndefined();
    expect(screen.queryByRole('region', { name: 'Not applicable to this element' })).toBeNull();
  });

  it('applies to children and reports it', async () => {
    const user = userEvent.setup();
    s().setStyle(SECTION, { padding: '3px', margin: '1px' });
    render(<ElementStyleSections elementId={SECTION} />);
    const section = screen.getByRole('region', { name: 'Apply to children' });
    await user.click(within(section).getByRole('button', { name: 'Apply to children' }));
    expect(within(section).getByRole('status').textContent).toBe(
      'Applied 2 properties to 2 descendants under D-1-SEC-1.',
    );
    expect(element(TEXT).style).toEqual({ padding: '3px', margin: '1px' });
  });
});

describe('the cascade inspector', () => {
  it('shows a value published by a grandparent with its chain, and selects the origin on a click', async () => {
    const user = userEvent.setup();
    s().renameElement(SECTION, 'Hero');
    s().setStyle(SECTION, { padding: '9px' });
    s().setPublishedProperty(SECTION, 'padding', true);
    s().addToken({ id: 'ink', name: 'Ink', kind: 'color', value: '#101010' });
    s().setStyle(TEXT, { color: 'var(--mx-ink)' });
    s().setStateStyle(TEXT, 'hover', { color: 'red' });
    render(<ElementStyleSections elementId={TEXT} />);
    const inspector = screen.getByRole('region', { name: 'Where this value comes from' });
    // Closed, the list builds no rows; opened, it shows them.
    expect(inspector.querySelector('.cascade-rows')).toBeNull();
    await user.click(within(inspector).getByText(/^Every property this element holds a value for/));
    await waitFor(() => expect(inspector.querySelector('.cascade-inspector > ul')).not.toBeNull());
    const padding = inspector.querySelector('.cascade-inspector > ul > [data-property="padding"]') as HTMLElement;
    expect(padding.textContent).toContain('Effective: 9px');
    expect(padding.textContent).toContain('Declared: nothing');
    expect(padding.textContent).toContain('Source: published by an ancestor');
    expect(
      within(padding)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual(['Hero', 'Div', 'Text']);
    const colour = inspector.querySelector('.cascade-inspector > ul > [data-property="color"]') as HTMLElement;
    expect(colour.textContent).toContain('Source: a token this element declares');
    expect(within(colour).getByRole('link', { name: 'Ink' }).getAttribute('href')).toBe('#theme-panel');
    expect(colour.textContent).toContain('Ink — #101010');
    const margin = inspector.querySelector('.cascade-inspector > ul > [data-property="margin"]') as HTMLElement;
    expect(margin.textContent).toContain('Declared: nothing');
    expect(margin.textContent).toContain(
      'Nothing declares this property and nothing publishes it, so the browser’s own initial applies: 0px.',
    );
    expect(within(inspector).getByText('For its hover state (the :hover rule)')).toBeTruthy();
    expect(inspector.querySelector('[data-state="hover"]')?.textContent).toContain(
      'Source: declared on this element for its hover state',
    );

    await user.click(within(padding).getByRole('button', { name: 'Hero' }));
    expect(s().selection).toEqual([SECTION]);
  });
});
