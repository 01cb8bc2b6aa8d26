// The sections' code arriving after the panel's: nothing in this file preloads it.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import type { ElementId } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { PropertiesPanel } from './PropertiesPanel';

afterEach(cleanup);

const sectionIds = () =>
  [...document.querySelectorAll('.props-section')].map((node) => node.getAttribute('data-testid'));

describe('a selection made before the sections have loaded', () => {
  it('shows the element’s header at once and its sections, the same as ever, once their code is in', async () => {
    const store = () => projectStore.getState();
    render(<PropertiesPanel />);
    expect(screen.getByRole('status').textContent).toContain('Nothing is selected');
    // The insert selects the new element already; both happen inside act so the panel has rendered them.
    act(() => {
      const id = store().insertElement(store().tree.root, 'button', 0) as ElementId;
      store().select([id]);
    });
    expect(screen.getByTestId('props-kind-label').textContent).toBe('Flow element');
    expect(sectionIds()).toEqual([]);
    while (document.querySelector('.props-section') === null) {
      await act(async () => {
        await new Promise((resolve) => setTimeout(resolve, 10));
      });
    }
    expect(sectionIds()).toEqual([
      'props-identity',
      'props-content',
      'props-library',
      'props-custom',
      'props-kind',
      'props-behaviour',
    ]);
  }, 60_000);
});
