// Markup put into the shown page in place, instead of loading the whole new document: an insert (all that the
// newest document adds) or a patch (elements replaced by their new markup, keeping the shown nodes of the
// elements the change list names as kept, moved to their places in the new markup; see app/canvas/changePlan.ts).
// Everything is checked before anything changes: the page takes the whole change or none of it, and a refused
// patch names its reason, which the editor logs as it loads the whole document instead.

import { INSERT_REFUSED, markEmptyOne, onlyTagged } from './dom';
import type { AgentRequest } from './link';
import type { Sheets } from './sheets';

type Fields = Readonly<Record<string, unknown>>;

interface Kept {
  id: string;
  node: Element;
}

interface Step {
  id: string;
  el: Element;
  made: Element;
  places: { hole: Element | null; node: Element }[];
}

function readBy(el: Element, readers: unknown[]): string | null {
  for (let r = 0; r < readers.length; r++) {
    const sel = readers[r];
    if (typeof sel !== 'string') continue;
    try {
      if (el.matches(sel) || el.querySelector(sel) !== null || el.closest(sel) !== null) return sel;
    } catch {
      return sel;
    }
  }
  return null;
}

// A match at the element (or, with `above`, at one of its ancestors), or one inside it outside the kept nodes:
// a script match inside an element made anew is read by the script, unless it sits in a node that is kept.
function matchOutsideKept(el: Element, selectors: unknown[], kept: Element[], above: boolean): string | null {
  for (let r = 0; r < selectors.length; r++) {
    const sel = selectors[r];
    if (typeof sel !== 'string') continue;
    try {
      if (el.matches(sel) || (above && el.closest(sel) !== null)) return sel;
      const found = el.querySelectorAll(sel);
      for (let f = 0; f < found.length; f++) if (!insideAny(found[f], kept)) return sel;
    } catch {
      return sel;
    }
  }
  return null;
}

/** What the page's scripts look up, met by the element, its ancestors or what it holds outside the kept nodes. */
function readOutsideKept(el: Element, readers: unknown[], kept: Element[]): string | null {
  return matchOutsideKept(el, readers, kept, true);
}

/** What the script reads only itself, met by the element or what it holds outside the kept nodes. */
function touchedIn(el: Element, touched: unknown[], kept: Element[]): string | null {
  return matchOutsideKept(el, touched, kept, false);
}

// Selectors whose matches hang on siblings or on the page's root: not read apart from the page.
const BY_POSITION = /[+~]|:(?:nth|first|last|only|has|empty|root|scope|is|where|not)/i;

// New markup a new document would have run the page's scripts on: a match of what they look up, outside the
// places of kept nodes (those were found before). Read in an inert copy of the element's ancestors, so that a
// selector naming them reads as it would in the page and nothing in the copy loads.
function newlyRead(el: Element, made: Element, holes: Element[], selectors: unknown[]): string | null {
  const owner = made.ownerDocument;
  let bottom: Node | null = null;
  let top: Node | null = null;
  for (let a = el.parentElement; a; a = a.parentElement) {
    const copy = owner.importNode(a, false);
    if (top !== null) copy.appendChild(top);
    else bottom = copy;
    top = copy;
  }
  if (bottom !== null) bottom.appendChild(made);
  for (let r = 0; r < selectors.length; r++) {
    const sel = selectors[r];
    if (typeof sel !== 'string') continue;
    if (BY_POSITION.test(sel)) return sel;
    try {
      if (made.matches(sel)) return sel;
      const found = made.querySelectorAll(sel);
      for (let f = 0; f < found.length; f++) if (!insideAny(found[f], holes)) return sel;
    } catch {
      return sel;
    }
  }
  return null;
}

function insideAny(node: Node, holders: Node[]): boolean {
  for (let h = 0; h < holders.length; h++) if (holders[h].contains(node)) return true;
  return false;
}

function listed(list: unknown[], id: unknown): boolean {
  for (let l = 0; l < list.length; l++) if (list[l] === id) return true;
  return false;
}

function taggedIn(root: ParentNode, id: unknown): Element | null {
  const found = root.querySelectorAll('[data-el-id="' + String(id).split('"').join('') + '"]');
  return found.length === 1 ? found[0] : null;
}

const scriptRead = (id: unknown, reader: string): string =>
  'element ' + String(id) + " could have been read by the page's script (" + reader + ')';

// The shown nodes an element made anew keeps (moved into its new markup), checked before anything changes.
function keptNodes(
  change: Fields,
  taken: Record<string, boolean>,
  readers: unknown[],
  touched: unknown[],
): string | Kept[] {
  const keep = change.keep;
  if (!Array.isArray(keep)) return [];
  const moved: unknown[] = Array.isArray(change.moved) ? change.moved : [];
  const nodes: Kept[] = [];
  for (let k = 0; k < keep.length; k++) {
    const id: unknown = keep[k];
    if (typeof id !== 'string' || taken[id] === true) return 'element ' + String(id) + ' is kept twice';
    taken[id] = true;
    const node = onlyTagged(id);
    if (node === null) return 'the page holds no single element ' + id + ' to keep';
    if (listed(moved, id)) {
      const reader = readBy(node, readers) || touchedIn(node, touched, []);
      if (reader !== null) return scriptRead(id, reader);
    }
    nodes.push({ id, node });
  }
  for (let m = 0; m < moved.length; m++)
    if (!listed(keep, moved[m])) return 'element ' + String(moved[m]) + ' is moved without being kept';
  return nodes;
}

function patchPlan(req: AgentRequest): string | Step[] {
  const replaced = req.replaced;
  if (!Array.isArray(replaced) || replaced.length === 0) return 'the change list names no element';
  const readers: unknown[] = Array.isArray(req.readers) ? req.readers : [];
  const touched: unknown[] = Array.isArray(req.touched) ? req.touched : [];
  const steps: Step[] = [];
  const taken: Record<string, boolean> = {};
  const allKept: Kept[] = [];
  for (let i = 0; i < replaced.length; i++) {
    const change = replaced[i] as Fields | null;
    const id: unknown = change && change.id;
    const el = onlyTagged(id);
    if (el === null || change === null || typeof id !== 'string')
      return 'the page holds no single element ' + String(id);
    const kept = keptNodes(change, taken, readers, touched);
    if (typeof kept === 'string') return kept;
    const keptHere: Element[] = [];
    for (let g = 0; g < kept.length; g++) {
      keptHere.push(kept[g].node);
      allKept.push(kept[g]);
    }
    let reader = keptHere.length === 0 ? readBy(el, readers) : readOutsideKept(el, readers, keptHere);
    if (reader === null) reader = touchedIn(el, touched, keptHere);
    if (reader !== null) return scriptRead(id, reader);
    if (typeof change.html !== 'string') return 'element ' + String(id) + ' came without markup';
    const holder = document.createElement('template');
    holder.innerHTML = change.html;
    const content = holder.content;
    const holes: Element[] = [];
    for (let p = 0; p < kept.length; p++) {
      const hole = taggedIn(content, kept[p].id);
      if (hole === null) {
        return 'the markup of element ' + String(id) + ' holds no single place for element ' + kept[p].id;
      }
      holes.push(hole);
    }
    const refused = content.querySelectorAll(INSERT_REFUSED);
    for (let b = 0; b < refused.length; b++)
      if (!insideAny(refused[b], holes)) return 'element ' + String(id) + ' holds markup the page would load or run';
    let made: Element | null = null;
    for (let n = content.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 1 && made === null) made = n as Element;
      else if (n.nodeType !== 3 || (n.nodeValue || '').trim() !== '')
        return 'the markup of element ' + String(id) + ' is not one element';
    }
    if (made === null || made.getAttribute('data-el-id') !== id)
      return 'the markup of element ' + String(id) + ' is another element';
    // Made anew in the page rather than moved out of the template: an image moved over keeps the state it had
    // there (never loaded), and is drawn unlike the same image of a page loaded whole.
    const fresh = document.importNode(made, true);
    const read = newlyRead(el, made, holes, readers.concat(touched));
    if (read !== null) {
      return 'the new markup of element ' + String(id) + " could be read by the page's script (" + read + ')';
    }
    const places: Step['places'] = [];
    for (let q = 0; q < kept.length; q++) places.push({ hole: taggedIn(fresh, kept[q].id), node: kept[q].node });
    steps.push({ id, el, made: fresh, places });
  }
  // A kept node is moved as it is: nothing in it may be made anew.
  for (let s = 0; s < steps.length; s++)
    for (let a = 0; a < allKept.length; a++)
      if (allKept[a].node.contains(steps[s].el))
        return 'element ' + steps[s].id + ' lies in element ' + allKept[a].id + ', which is kept';
  return steps;
}

export interface Patches {
  /** Puts in markup that is all the newest document adds; false, with nothing changed, when it cannot. */
  insert(req: AgentRequest): boolean;
  /** Applies a change list; answers why it was refused, or null. */
  apply(req: AgentRequest): string | null;
  /** Why a change list was refused, once one was: every later one is refused too. */
  refused(): string | null;
}

export function openPatches(sheets: Sheets, clearLive: () => void): Patches {
  // Once a change list is refused, every later one was worked out from a page this one does not show: each is
  // refused too, so the page never holds a later change without an earlier one (the editor loads it whole).
  let patchRefused: string | null = null;

  // Markup the editor found to be all that the newest document adds, parsed inertly (into a template, where
  // nothing loads or runs) and put in at its place. Refused, with nothing changed, for anything the page would
  // have had to run or that is not where the editor said: the editor then loads the whole document.
  function insert(req: AgentRequest): boolean {
    if (typeof req.html !== 'string') return false;
    if (req.css !== undefined && !sheets.takes(req)) return false;
    const parent = onlyTagged(req.parent);
    if (parent === null) return false;
    const place = req.place;
    let anchor: Element | null = null;
    if (place === 'before' || place === 'after') {
      anchor = onlyTagged(req.anchor);
      if (anchor === null || anchor.parentNode !== parent) return false;
    } else if (place !== 'first' && place !== 'last') {
      return false;
    }
    const holder = document.createElement('template');
    holder.innerHTML = req.html;
    const content = holder.content;
    if (content.querySelector(INSERT_REFUSED) !== null) return false;
    const added: Element[] = [];
    for (let n = content.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 1) added.push(n as Element);
      else if (n.nodeType !== 3 || (n.nodeValue || '').trim() !== '') return false;
    }
    if (added.length === 0) return false;
    const tagged: Element[] = [];
    for (let i = 0; i < added.length; i++) {
      if (added[i].hasAttribute('data-el-id')) tagged.push(added[i]);
      const inner = added[i].querySelectorAll('[data-el-id]');
      for (let j = 0; j < inner.length; j++) tagged.push(inner[j]);
    }
    const next =
      place === 'before'
        ? anchor
        : place === 'after'
          ? (anchor as Element).nextSibling
          : place === 'first'
            ? parent.firstChild
            : null;
    parent.insertBefore(content, next);
    markEmptyOne(parent);
    for (let k = 0; k < tagged.length; k++) markEmptyOne(tagged[k]);
    if (typeof req.css === 'string') sheets.take(req);
    return true;
  }

  function apply(req: AgentRequest): string | null {
    if (patchRefused !== null) return 'an earlier change list was refused (' + patchRefused + ')';
    const steps = patchPlan(req);
    if (typeof steps === 'string') {
      patchRefused = steps;
      return steps;
    }
    if (req.css !== undefined && !sheets.takes(req)) {
      patchRefused = 'no sheet';
      return 'the page no longer holds its sheet';
    }
    clearLive();
    for (let i = 0; i < steps.length; i++) {
      const el = steps[i].el;
      const made = steps[i].made;
      // An element inside one replaced before it is already new.
      if (!el.isConnected) continue;
      // The kept nodes go into their places first: one may sit in another element made anew before this one.
      for (let p = 0; p < steps[i].places.length; p++) {
        (steps[i].places[p].hole as Element).replaceWith(steps[i].places[p].node);
      }
      el.replaceWith(made);
      markEmptyOne(made);
      const inner = made.querySelectorAll('[data-el-id]');
      for (let k = 0; k < inner.length; k++) markEmptyOne(inner[k]);
    }
    if (typeof req.css === 'string') sheets.take(req);
    return null;
  }

  return { insert, apply, refused: () => patchRefused };
}
