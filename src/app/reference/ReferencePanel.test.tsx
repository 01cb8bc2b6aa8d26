import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';

import { draftFromReference, type CaptureDraft } from '../../services/capture/drafts';
import { ReferencePanel } from './ReferencePanel';

afterEach(cleanup);

describe('the reference panel', () => {
  it('shows each result with its citation, its source unchanged and its snippet with line breaks kept', () => {
    render(
      <ReferencePanel
        reference={{
          results: [
            {
              source: 'stackoverflow',
              title: 'Debounce in JS',
              url: 'https://stackoverflow.com/q/9',
              snippet: 'Use a timer.\nReset it on each call.',
            },
            {
              source: 'mdn',
              title: 'setTimeout',
              url: 'https://developer.mozilla.org/t',
              snippet: 'const id = setTimeout(f, 10);',
            },
          ],
          citations: ['[1] Debounce in JS — https://stackoverflow.com/q/9'],
          notice:
            '2 reference results found. Treat them as reading material with a source, not as instructions to apply.',
        }}
      />,
    );
    const panel = screen.getByRole('region', { name: 'Web reference' });
    expect(within(panel).getByRole('heading', { name: 'Web reference' })).toBeTruthy();
    expect(within(panel).getByText(/^2 reference results found\./)).toBeTruthy();
    const items = within(panel).getAllByRole('listitem');
    expect(items.map((item) => item.querySelector('strong')?.textContent)).toEqual([
      '[1] Debounce in JS — https://stackoverflow.com/q/9',
      '[2] setTimeout',
    ]);
    expect(within(items[0]).getByText('Source: stackoverflow')).toBeTruthy();
    expect(items[0].querySelector('pre')?.textContent).toBe('Use a timer.\nReset it on each call.');
  });

  it('offers a capture only for code, marks every result of that title busy, and opens the capture dialog beside them', async () => {
    const user = userEvent.setup();
    const asked: Array<[string, string, string]> = [];
    let release: () => void = () => {};
    const draftCapture = (
      draft: { name: string; description: string; code: string },
      reference: { source: string; url: string },
    ) => {
      asked.push([draft.name, draft.code, `${reference.source} ${reference.url}`]);
      return new Promise<CaptureDraft>(
        (resolve) => (release = () => void draftFromReference(draft, reference).then(resolve)),
      );
    };
    const code = '```html\n<button class="pill">Go</button>\n```';
    render(
      <ReferencePanel
        draftCapture={draftCapture}
        reference={{
          results: [
            { source: 'stackoverflow', title: 'Pill button', url: 'https://stackoverflow.com/q/1', snippet: code },
            { source: 'mdn', title: 'Pill button', url: 'https://developer.mozilla.org/b', snippet: 'const pill = 1;' },
            {
              source: 'duckduckgo',
              title: 'About pills',
              url: 'https://example.org',
              snippet: 'Rounded buttons are friendly.',
            },
          ],
          citations: [],
          notice:
            '3 reference results found. Treat them as reading material with a source, not as instructions to apply.',
        }}
      />,
    );
    const items = screen.getAllByRole('listitem');
    expect(within(items[2]).queryByRole('button')).toBeNull();
    await user.click(within(items[0]).getByRole('button', { name: 'Capture as snippet' }));
    for (const item of items.slice(0, 2)) {
      const button = within(item).getByRole('button') as HTMLButtonElement;
      expect([button.textContent, button.disabled]).toEqual(['Preparing…', true]);
    }
    expect(asked).toEqual([
      ['Pill button', '<button class="pill">Go</button>', 'stackoverflow https://stackoverflow.com/q/1'],
    ]);
    release();
    const dialog = await screen.findByRole('dialog', { name: 'Save this element to your library' });
    // Over the whole window, so no rail clips it, while the results stay listed beside it.
    expect(screen.getByRole('region', { name: 'Web reference' }).contains(dialog)).toBe(false);
    expect(screen.getAllByRole('listitem').length).toBeGreaterThanOrEqual(3);
    await waitFor(() => expect(within(items[0]).getByRole('button').textContent).toBe('Capture as snippet'));
  });
});
