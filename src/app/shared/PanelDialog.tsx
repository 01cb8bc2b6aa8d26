import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hasAttribute('disabled'));
}

/** The open dialogs, newest last: only the newest answers the keyboard. */
const openDialogs: object[] = [];

/** The element last pressed with the pointer: what opened a dialog when pressing it gave it no focus. */
let lastPressed: Element | null = null;
if (typeof document !== 'undefined') {
  document.addEventListener(
    'pointerdown',
    (event) => {
      lastPressed = event.target instanceof Element ? event.target : null;
    },
    true,
  );
}

/** What opened a dialog: the focused element, else the focusable element last pressed. */
function openerNow(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return active;
  const pressed = lastPressed?.closest<HTMLElement>(FOCUSABLE) ?? null;
  return pressed !== null && pressed.isConnected ? pressed : null;
}

/**
 * Focus into the dialog once, Escape closes it and goes no further (nothing behind the dialog hears it), Tab
 * and Shift+Tab cycle inside it, and on closing the focus goes back to what opened it.
 */
export function useDialogFocus(container: RefObject<HTMLElement | null>, onClose: () => void): void {
  const close = useRef(onClose);
  close.current = onClose;
  // Read while rendering the first time, before any effect moves the focus into the dialog.
  const [opener] = useState(() => (typeof document === 'undefined' ? null : openerNow()));
  useEffect(() => {
    const root = container.current;
    if (!root) return;
    const me = {};
    openDialogs.push(me);
    focusableIn(root)[0]?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== me) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        close.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const items = focusableIn(root);
      if (items.length === 0) return;
      event.preventDefault();
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey
        ? at <= 0
          ? items.length - 1
          : at - 1
        : at < 0 || at === items.length - 1
          ? 0
          : at + 1;
      items[next].focus();
    };
    // Heard before the window's own handlers and the page's: the dialog's keys are its own.
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      openDialogs.splice(openDialogs.indexOf(me), 1);
      const inside = document.activeElement === document.body || root.contains(document.activeElement);
      if (opener !== null && opener.isConnected && (inside || !document.activeElement)) opener.focus();
    };
  }, [container, opener]);
}

interface PanelDialogProps {
  label: string;
  onClose: () => void;
  children?: ReactNode;
}

export function PanelDialog({ label, onClose, children }: PanelDialogProps) {
  const dialog = useRef<HTMLDivElement>(null);
  useDialogFocus(dialog, onClose);
  return (
    <div
      className="panel-dialog-backdrop"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialog} className="panel-dialog" role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
