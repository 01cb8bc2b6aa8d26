// The shell's dialogs keep Escape to themselves and give the focus back to what opened them.

import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';

import { PanelDialog } from './PanelDialog';

function Opener({ nested = false }: { nested?: boolean }) {
  const [open, setOpen] = useState(0);
  return (
    <>
      <button type="button" onClick={() => setOpen(1)}>
        Open
      </button>
      {open > 0 && (
        <PanelDialog label="Outer" onClose={() => setOpen(0)}>
          <button type="button" onClick={() => setOpen(2)}>
            Inner
          </button>
          {nested && open > 1 && (
            <PanelDialog label="Inner dialog" onClose={() => setOpen(1)}>
              <button type="button">Deep</button>
            </PanelDialog>
          )}
        </PanelDialog>
      )}
    </>
  );
}

afterEach(cleanup);

describe('a panel dialog', () => {
  it('closes on Escape, which nothing behind it hears, and gives the focus back to its opener', () => {
    const heard: string[] = [];
    const behind = (e: KeyboardEvent) => heard.push(e.key);
    window.addEventListener('keydown', behind);
    render(<Opener />);
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    expect(screen.getByRole('dialog', { name: 'Outer' })).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Inner');
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(heard).toEqual([]);
    window.removeEventListener('keydown', behind);
  });

  it('with one dialog over another, Escape closes the newest only', () => {
    render(<Opener nested />);
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    const inner = screen.getByRole('button', { name: 'Inner' });
    inner.focus();
    fireEvent.click(inner);
    expect(screen.getByRole('dialog', { name: 'Inner dialog' })).toBeTruthy();
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(screen.queryByRole('dialog', { name: 'Inner dialog' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Outer' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Inner' }));
  });
});
