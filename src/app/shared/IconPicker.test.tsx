import { cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { clearIconGeometryCache } from '../../siteAssets/icons';
import { IconPicker, PAGE_SIZE, RESULT_CAP, matchingNames } from './IconPicker';

let shell: FakeShell;
const catalogue = [
  ...Array.from({ length: 250 }, (_, i) => ({ name: `arrow-${String(i).padStart(3, '0')}`, variant: 'outline' })),
  { name: 'star', variant: 'filled' },
  { name: 'star', variant: 'outline' },
  { name: 'drop', variant: 'filled' },
];

beforeEach(() => {
  clearIconGeometryCache();
  shell = installFakeShell();
  shell.answer('icon_catalogue', () => catalogue);
  shell.answer('icon_svg', (args) =>
    args.variant === 'filled'
      ? '<svg viewBox="0 0 24 24" fill="currentColor"><path d="M2 2h4"/></svg>'
      : '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor"><path d="M1 1h2"/></svg>',
  );
});
afterEach(() => {
  cleanup();
  shell.uninstall();
});

describe('the icon picker', () => {
  it('matches without case and stops at the cap', () => {
    expect(matchingNames(catalogue, ' ARROW-00')).toHaveLength(10);
    expect(matchingNames(catalogue, 'arrow')).toHaveLength(RESULT_CAP);
    expect(matchingNames(catalogue, 'star')).toEqual(['star']);
  });

  it('lists a page of matches with previews, more on request, and the cap message', async () => {
    const user = userEvent.setup();
    render(<IconPicker onChoose={() => {}} onClose={() => {}} />);
    expect(screen.getByText('The icon catalogue is being read.')).toBeTruthy();
    await user.type(await screen.findByLabelText('Search'), 'ARROW');
    await waitFor(() => expect(screen.getAllByRole('button', { name: /^Choose arrow-/ })).toHaveLength(PAGE_SIZE));
    expect(
      screen.getByText('The search reached the 200 names this list shows. Type more of the name to narrow it.'),
    ).toBeTruthy();
    await waitFor(() => expect(document.querySelectorAll('svg.icon-picker-preview')).toHaveLength(PAGE_SIZE));
    await user.click(screen.getByRole('button', { name: 'Show more icons' }));
    expect(screen.getAllByRole('button', { name: /^Choose arrow-/ })).toHaveLength(2 * PAGE_SIZE);
    // Only the shown names were fetched.
    await waitFor(() =>
      expect(shell.invocations.filter((call) => call.name === 'icon_svg')).toHaveLength(2 * PAGE_SIZE),
    );
    // A new query starts again at one page.
    await user.clear(screen.getByLabelText('Search'));
    await user.type(screen.getByLabelText('Search'), 'arrow-1');
    expect(screen.getAllByRole('button', { name: /^Choose arrow-/ })).toHaveLength(PAGE_SIZE);
  });

  it('draws the preview in the outline variant when there is one, and answers the name', async () => {
    const onChoose = vi.fn();
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<IconPicker onChoose={onChoose} onClose={onClose} />);
    await user.type(await screen.findByLabelText('Search'), 'star');
    expect(screen.getByText('filled and outline')).toBeTruthy();
    await waitFor(() =>
      expect(document.querySelector('svg.icon-picker-preview')?.getAttribute('stroke')).toBe('currentColor'),
    );
    expect(document.querySelector('svg.icon-picker-preview')?.innerHTML).toBe('<path d="M1 1h2"></path>');
    await user.click(screen.getByRole('button', { name: 'Choose star' }));
    expect(onChoose).toHaveBeenCalledWith('star');
    await user.clear(screen.getByLabelText('Search'));
    await user.type(screen.getByLabelText('Search'), 'drop');
    await waitFor(() =>
      expect(document.querySelector('svg.icon-picker-preview')?.getAttribute('fill')).toBe('currentColor'),
    );
    await user.type(screen.getByLabelText('Search'), 'zzz');
    expect(screen.getByText('No icon in the bundled set matches that search.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalled();
  });

  it('says a browser tab has no set to read', async () => {
    shell.uninstall();
    render(<IconPicker onChoose={() => {}} onClose={() => {}} />);
    expect(
      await screen.findByText(
        'The icon catalogue needs the desktop application; a browser tab has no bundled set to read.',
      ),
    ).toBeTruthy();
    expect(screen.getByText('No icon in the bundled set matches that search.')).toBeTruthy();
    shell = installFakeShell();
  });
});
