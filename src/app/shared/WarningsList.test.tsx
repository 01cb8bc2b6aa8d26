import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';

import { WarningsList } from './WarningsList';

describe('WarningsList', () => {
  it('says there are none, or lists code, element or page, and message', async () => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => root.render(<WarningsList warnings={[]} />));
    expect(host.textContent).toBe('No compiler warnings.');
    await act(async () =>
      root.render(
        <WarningsList
          warnings={[
            { code: 'empty-image-src', elementId: 'IMG-1' as never, message: 'The image has no source.' },
            { code: 'root-missing', elementId: null, message: 'No root.' },
          ]}
        />,
      ),
    );
    expect(host.querySelector('ul')?.getAttribute('aria-label')).toBe('Compiler warnings');
    expect(Array.from(host.querySelectorAll('li'), (li) => li.textContent)).toEqual([
      'empty-image-src · IMG-1 · The image has no source.',
      'root-missing · page · No root.',
    ]);
    act(() => root.unmount());
  });
});
