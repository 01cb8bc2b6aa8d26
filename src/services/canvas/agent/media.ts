// The page's videos and sounds on the canvas.

// Videos arrive with their controls and sources renamed (see app/canvas/mediaControls.ts): those within reach
// of the view get both back before the first paint; the others get their sources right after it, and their
// controls as scrolling brings them near, unless their source has already failed (such a video loses its
// controls on the canvas anyway, below). Positions are read rather than observed: an observer's first answer in
// a hidden frame (the canvas loads the next document in one) is never renewed when the frame is shown.
export function restoreDeferredControls(): void {
  let waiting = Array.prototype.slice.call(
    document.querySelectorAll('video[data-mx-controls], video[data-mx-src]'),
  ) as HTMLVideoElement[];
  if (waiting.length === 0) return;
  const REACH = 200;
  function giveSource(el: Element): void {
    const src = el.getAttribute('data-mx-src');
    if (src === null) return;
    el.removeAttribute('data-mx-src');
    el.setAttribute('src', src);
  }
  function restore(el: HTMLVideoElement): void {
    giveSource(el);
    if (!el.hasAttribute('data-mx-controls')) return;
    el.removeAttribute('data-mx-controls');
    if (!(el.error || el.networkState === 3)) el.setAttribute('controls', '');
  }
  // After the frame's second paint: a document loaded hidden may paint once before the canvas shows it.
  requestAnimationFrame(() => {
    requestAnimationFrame(() => {
      setTimeout(() => {
        const held = document.querySelectorAll('video[data-mx-src]');
        for (let i = 0; i < held.length; i++) giveSource(held[i]);
      }, 0);
    });
  });
  function restoreNear(): void {
    const height = window.innerHeight || 0;
    const width = window.innerWidth || 0;
    const left: HTMLVideoElement[] = [];
    for (let i = 0; i < waiting.length; i++) {
      const el = waiting[i];
      if (!el.isConnected || !(el.hasAttribute('data-mx-controls') || el.hasAttribute('data-mx-src'))) continue;
      const r = el.getBoundingClientRect();
      if (r.bottom >= -REACH && r.top <= height + REACH && r.right >= -REACH && r.left <= width + REACH) restore(el);
      else left.push(el);
    }
    waiting = left;
    if (waiting.length === 0) {
      window.removeEventListener('scroll', later, true);
      window.removeEventListener('resize', later);
    }
  }
  let timer: ReturnType<typeof setTimeout> | null = null;
  function later(): void {
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      restoreNear();
    }, 30);
  }
  window.addEventListener('scroll', later, { capture: true, passive: true });
  window.addEventListener('resize', later);
  restoreNear();
}

// A video or audio element whose source failed keeps its controls redrawn on every frame in this engine, so a
// page with a few broken media links repaints without end and slows every edit: such an element loses its
// controls on the canvas (the page itself is untouched).
function quietBrokenMedia(target: EventTarget | Node | null): void {
  const el = target as HTMLMediaElement | null;
  if (
    el &&
    (el.tagName === 'VIDEO' || el.tagName === 'AUDIO') &&
    (el.error || el.networkState === 3) &&
    el.hasAttribute('controls')
  ) {
    el.removeAttribute('controls');
  }
}

/** Quiets the broken media the page holds now and any that fails later. */
export function quietBrokenMediaAlways(): void {
  document.addEventListener(
    'error',
    (e) => {
      const t = e.target as Element | null;
      quietBrokenMedia(t && t.tagName === 'SOURCE' ? t.parentNode : t);
    },
    true,
  );
  const media = document.querySelectorAll('video, audio');
  for (let m = 0; m < media.length; m++) quietBrokenMedia(media[m]);
}
