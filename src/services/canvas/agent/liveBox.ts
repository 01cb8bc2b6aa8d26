// The box a drag holds where the pointer has it, over the page's own sheet until the next sheet comes (the one
// the drop compiles holds the same values), with the element's own inline values kept to put back.

const LIVE_PROPS = ['left', 'top', 'width', 'height'];

export interface LiveBox {
  hold(id: unknown, box: unknown): void;
  clear(): void;
}

export function openLiveBox(): LiveBox {
  let live: { el: HTMLElement; kept: { value: string; priority: string }[] } | null = null;
  function clear(): void {
    if (live === null) return;
    for (let i = 0; i < LIVE_PROPS.length; i++) {
      const kept = live.kept[i];
      live.el.style.removeProperty(LIVE_PROPS[i]);
      if (kept.value !== '') live.el.style.setProperty(LIVE_PROPS[i], kept.value, kept.priority);
    }
    live = null;
  }
  function hold(id: unknown, box: unknown): void {
    const el = document.querySelector<HTMLElement>('[data-el-id="' + String(id).split('"').join('') + '"]');
    if (live !== null && live.el !== el) clear();
    if (!el || !box || typeof box !== 'object') {
      clear();
      return;
    }
    if (live === null) {
      const kept = [];
      for (let i = 0; i < LIVE_PROPS.length; i++) {
        kept.push({
          value: el.style.getPropertyValue(LIVE_PROPS[i]),
          priority: el.style.getPropertyPriority(LIVE_PROPS[i]),
        });
      }
      live = { el, kept };
    }
    for (let j = 0; j < LIVE_PROPS.length; j++) {
      const value = (box as Record<string, unknown>)[LIVE_PROPS[j]];
      if (typeof value === 'string') el.style.setProperty(LIVE_PROPS[j], value, 'important');
    }
  }
  return { hold, clear };
}
