import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { createTree } from '../../ir/insert';
import type { ElementId } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { PropertiesPanel } from '../properties/PropertiesPanel';
import { preloadPropertySections } from '../properties/sectionsCode';
import { CanvasSlot } from './CanvasSlot';
import { ShellErrorBoundary } from './ShellErrorBoundary';

// The compiler fails for as long as the test says: a page the compiler cannot make, met in the middle of typing.
const compiler = vi.hoisted(() => ({ failing: false }));
vi.mock('../../compiler/previewPipeline', async (original) => {
  const real = await original<typeof import('../../compiler/previewPipeline')>();
  return {
    ...real,
    compilePreviewPage: (...args: Parameters<typeof real.compilePreviewPage>) => {
      if (compiler.failing) throw new Error('The page could not be compiled.');
      return real.compilePreviewPage(...args);
    },
  };
});

const record = JSON.parse(
  readFileSync(join(__dirname, '../../../resources/corpus/v2/testimonial-spotlight.json'), 'utf8'),
) as SnippetV2;
const initial = projectStore.getState();
const store = () => projectStore.getState();

beforeAll(() => preloadPropertySections(), 60_000);
beforeEach(() => {
  compiler.failing = false;
  projectStore.setState(initial, true);
  store().loadSite(siteWith(['home']), { home: createTree() });
});
afterEach(cleanup);

describe('typing while the page cannot be compiled', () => {
  it('keeps every key in the field typed into, and the canvas comes back at the next edit', async () => {
    const user = userEvent.setup();
    const id = store().placeSnippet({ snippet: record, parentId: store().tree.root }).id as ElementId;
    store().select([id]);
    render(
      <ShellErrorBoundary>
        <CanvasSlot />
        <PropertiesPanel />
      </ShellErrorBoundary>,
    );
    expect(document.querySelector('iframe.canvas-frame')).not.toBeNull();
    const quote = screen.getByTestId('param-quote') as HTMLTextAreaElement;
    const person = screen.getByTestId('param-person') as HTMLInputElement;
    await user.tripleClick(quote);
    await user.keyboard('Quick and ');
    compiler.failing = true;
    await user.keyboard('friendly');
    compiler.failing = false;
    await user.keyboard(' service');
    compiler.failing = true;
    await user.tab();
    await user.keyboard('{Control>}a{/Control}Sam Lee');
    // The panel was never taken down: the same fields, the focus where the keys sent it, each holding its own.
    expect(screen.getByTestId('param-quote')).toBe(quote);
    expect(document.activeElement).toBe(person);
    expect([quote.value, person.value]).toEqual(['Quick and friendly service', 'Sam Lee']);
    expect(findElement(store().tree, id)?.params).toMatchObject({
      quote: 'Quick and friendly service',
      person: 'Sam Lee',
    });
    expect(screen.getByRole('alert').textContent).toContain('The canvas could not show the page');
    // The compiler works again: the next key brings the canvas back.
    compiler.failing = false;
    await user.keyboard('!');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('iframe.canvas-frame')).not.toBeNull();
    expect(person.value).toBe('Sam Lee!');
    act(() => undefined);
  });
});
