// The keyboard contract of every pop-up menu: arrows walk the reachable items with wrap-around, Home and End
// jump to the ends, Escape closes and returns focus to the opener, Tab closes and lets focus leave.

import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type RefObject } from 'react';

export interface MenuKeyboardOptions {
  open: boolean;
  close: () => void;
  /** Where focus returns after Escape (the button that opened the menu). */
  restoreFocus?: () => void;
}

export interface MenuKeyboard {
  activeIndex: number;
  containerRef: RefObject<HTMLElement | null>;
  onKeyDown: (event: KeyboardEvent) => void;
}

export function menuItems(container: HTMLElement | null): HTMLElement[] {
  if (!container) return [];
  return [...container.querySelectorAll<HTMLElement>('[role^="menuitem"]')];
}

function reachable(item: HTMLElement): boolean {
  return !item.hasAttribute('disabled') && item.getAttribute('aria-disabled') !== 'true';
}

/** The index an arrow reaches from `current`, skipping unreachable items; -1 when none is reachable. */
export function stepIndex(items: readonly HTMLElement[], current: number, step: 1 | -1): number {
  const count = items.length;
  if (count === 0 || !items.some(reachable)) return -1;
  let at = current >= 0 && current < count && reachable(items[current]) ? current : step === 1 ? -1 : 0;
  for (let i = 0; i < count; i++) {
    at = (at + step + count) % count;
    if (reachable(items[at])) return at;
  }
  return -1;
}

export function useMenuKeyboard({ open, close, restoreFocus }: MenuKeyboardOptions): MenuKeyboard {
  const containerRef = useRef<HTMLElement | null>(null);
  const [activeIndex, setActiveIndex] = useState(-1);

  const focusAt = useCallback((index: number) => {
    const items = menuItems(containerRef.current);
    if (index >= 0 && index < items.length) {
      items[index].focus();
      setActiveIndex(index);
    }
  }, []);

  useEffect(() => {
    if (!open) {
      setActiveIndex(-1);
      return;
    }
    focusAt(stepIndex(menuItems(containerRef.current), -1, 1));
  }, [open, focusAt]);

  const onKeyDown = useCallback(
    (event: KeyboardEvent) => {
      const items = menuItems(containerRef.current);
      const current = items.findIndex((item) => item === document.activeElement);
      switch (event.key) {
        case 'ArrowDown':
        case 'ArrowUp': {
          event.preventDefault();
          focusAt(stepIndex(items, current, event.key === 'ArrowDown' ? 1 : -1));
          break;
        }
        case 'Home':
          event.preventDefault();
          focusAt(stepIndex(items, -1, 1));
          break;
        case 'End': {
          event.preventDefault();
          focusAt(stepIndex(items, 0, -1));
          break;
        }
        case 'Escape':
          event.preventDefault();
          close();
          restoreFocus?.();
          break;
        case 'Tab':
          close();
          break;
        default:
      }
    },
    [close, restoreFocus, focusAt],
  );

  return { activeIndex, containerRef, onKeyDown };
}
