// The page's tagged elements as the agent reads and marks them.

/** The one element the page holds with this id; null for none, several, or an id that is not text. */
export function onlyTagged(id: unknown): Element | null {
  if (typeof id !== 'string' || id === '') return null;
  const found = document.querySelectorAll('[data-el-id="' + id.split('"').join('') + '"]');
  return found.length === 1 ? found[0] : null;
}

/** Marks an empty container (drawn with a dashed outline by the editor's chrome), or takes the mark off. */
export function markEmptyOne(el: Element): void {
  const parent = el.parentElement;
  if (!parent || parent === document.body) return;
  if (el.children.length === 0 && (el.textContent || '').trim() === '') el.setAttribute('data-mx-empty', '');
  else el.removeAttribute('data-mx-empty');
}

/** Marks every empty container of the page as it first loads. */
export function markEmptyContainers(): void {
  const tagged = document.querySelectorAll('[data-el-id]');
  for (let i = 0; i < tagged.length; i++) {
    const el = tagged[i];
    const parent = el.parentElement;
    if (!parent || parent === document.body) continue;
    if (el.children.length === 0 && (el.textContent || '').trim() === '') el.setAttribute('data-mx-empty', '');
  }
}

/** Markup the agent never puts in itself: what the page would have had to load or run. */
export const INSERT_REFUSED =
  'script,style,link,meta,base,title,iframe,frame,frameset,object,embed,video,audio,template,noscript,svg,math';
