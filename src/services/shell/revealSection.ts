// Brings a section of a surface that is still opening into view and gives it the focus: the surface may load its
// module and paint in steps, so the section is awaited rather than looked for once.

/** How long a section may take to appear before the reveal gives up; the surface stays open either way. */
export const REVEAL_WAIT_MS = 15_000;

/** Scrolls the element matching `selector` into view and focuses it once it exists. Answers a cancel function. */
export function revealSection(selector: string, root: ParentNode & Node = document.body): () => void {
  let done = false;
  const reveal = (element: HTMLElement) => {
    done = true;
    if (!element.hasAttribute('tabindex')) element.tabIndex = -1;
    element.scrollIntoView({ block: 'start' });
    element.focus({ preventScroll: true });
  };
  const now = root.querySelector<HTMLElement>(selector);
  if (now !== null) {
    reveal(now);
    return () => {};
  }
  const observer = new MutationObserver(() => {
    const found = root.querySelector<HTMLElement>(selector);
    if (found === null || done) return;
    stop();
    reveal(found);
  });
  const timer = setTimeout(() => stop(), REVEAL_WAIT_MS);
  function stop() {
    observer.disconnect();
    clearTimeout(timer);
  }
  observer.observe(root, { childList: true, subtree: true });
  return stop;
}
