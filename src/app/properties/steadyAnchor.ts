// Keeps the field a person is working in where it is on screen. A write re-renders the panel: a note, a refusal or
// a section that appears or goes above the field would move it, and the next click or keystroke would land in the
// field beside it. The panel's scrolling box is moved by the same distance before the frame is painted instead.

import { useLayoutEffect, type RefObject } from 'react';

const FIELD = '.props-field, .token-field, .props-check, .publish-toggle, input, select, textarea, button';

/** The nearest ancestor that scrolls vertically, or null. */
function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at !== null; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return at;
  }
  return null;
}

/**
 * Holds the field under the pointer, or else the focused one, at its place on screen while the panel's content
 * changes around it. A scroll the person makes moves it as usual.
 */
export function useSteadyField(panel: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const root = panel.current;
    if (root === null || typeof MutationObserver === 'undefined') return undefined;
    let pointed: Element | null = null;
    let anchor: Element | null = null;
    let top = 0;
    let scroller: HTMLElement | null = null;
    // Where the box was scrolled when `top` was read: a scroll not yet reported by its event is not undone.
    let scrolledAt = 0;
    const scrollTopNow = () => scroller?.scrollTop ?? 0;

    const choose = () => {
      const focused = document.activeElement;
      const next =
        pointed !== null && pointed.isConnected ? pointed : focused !== null && root.contains(focused) ? focused : null;
      anchor = next;
      top = next === null ? 0 : next.getBoundingClientRect().top;
      scrolledAt = scrollTopNow();
    };
    const hold = () => {
      if (anchor === null || !anchor.isConnected) {
        choose();
        return;
      }
      scroller ??= scrollerOf(root);
      const moved = anchor.getBoundingClientRect().top - top + (scrollTopNow() - scrolledAt);
      if (moved !== 0 && scroller !== null) scroller.scrollTop += moved;
      top = anchor.getBoundingClientRect().top;
      scrolledAt = scrollTopNow();
    };

    const onPointer = (event: PointerEvent) => {
      const target = event.target instanceof Element ? event.target : null;
      const field = target?.closest(FIELD) ?? null;
      pointed = field !== null && root.contains(field) ? field : null;
      choose();
    };
    const onLeave = () => {
      pointed = null;
      choose();
    };
    const onScroll = () => {
      if (anchor !== null) top = anchor.getBoundingClientRect().top;
      scrolledAt = scrollTopNow();
    };

    root.addEventListener('pointermove', onPointer);
    root.addEventListener('pointerdown', onPointer);
    root.addEventListener('pointerleave', onLeave);
    root.addEventListener('focusin', choose);
    scroller = scrollerOf(root);
    scroller?.addEventListener('scroll', onScroll, { passive: true });
    // Mutations are seen before the frame is painted; a size change from outside the panel (the rail, the window)
    // is seen by the resize observer, also before painting.
    const mutations = new MutationObserver(hold);
    mutations.observe(root, { childList: true, subtree: true, characterData: true, attributes: true });
    const sizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(hold);
    sizes?.observe(root);
    if (scroller !== null) sizes?.observe(scroller);
    return () => {
      root.removeEventListener('pointermove', onPointer);
      root.removeEventListener('pointerdown', onPointer);
      root.removeEventListener('pointerleave', onLeave);
      root.removeEventListener('focusin', choose);
      scroller?.removeEventListener('scroll', onScroll);
      mutations.disconnect();
      sizes?.disconnect();
    };
  }, [panel]);
}
