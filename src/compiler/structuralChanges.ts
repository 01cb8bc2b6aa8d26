// What a compile from scratch changed in the page's structure (elements put in, removed or moved), for a shown
// copy of an earlier answer to follow without loading the new one. Found by comparing the two compiles' kept
// markup element by element, so it costs one walk of each page and no parse.
//
// The change list names the fewest elements whose own node must be made anew (an element whose children or own
// markup changed), each with its new markup and the elements inside it whose shown node is to be kept as it is
// (moved into the new markup): an element whose whole markup is the same in both answers. An element removed
// is simply not kept; an element put in comes with its new parent's markup. Elements inside a placed record
// are written into the record's markup rather than as they were kept, so a change reaching one is not listed
// (null: the page is loaded whole).

import type { Element } from '../ir/types';
import { ruleAt } from './css';
import { markupAt, type MarkupRecord } from './html';
import type { KeptCompile } from './recompile';

export interface RewrittenElement {
  id: string;
  /** The element's new markup, children included, each kept element an empty one of its tag and id. */
  html: string;
  /** Elements inside the new markup whose shown node is kept, with all it holds, at their new place. */
  keep: string[];
  /** Of those, the ones whose place changed (another parent, or another element before them). */
  moved: string[];
}

export interface StructuralChanges {
  rewritten: RewrittenElement[];
  /** Elements whose rules changed, were added or went (listed whenever the sheet changed). */
  rules: string[];
}

interface Side {
  compile: KeptCompile;
  markup: MarkupRecord;
  at: Map<string, number>;
  kids: Map<string, string[]>;
  /** Elements with a placed record among their ancestors. */
  inRecord: Set<string>;
}

function sideOf(compile: KeptCompile): Side | null {
  const markup = compile.markup;
  if (markup === null || markup.count !== compile.walk.length) return null;
  const at = new Map<string, number>();
  const kids = new Map<string, string[]>();
  const inRecord = new Set<string>();
  compile.walk.forEach((element, index) => {
    at.set(element.id, index);
    kids.set(element.id, []);
    if (index === 0) return;
    const parent = element.parent;
    if (parent === undefined) return;
    kids.get(parent)?.push(element.id);
    const above = compile.walk[at.get(parent) ?? -1] as Element | undefined;
    if (inRecord.has(parent) || above?.type === 'snippet') inRecord.add(element.id);
  });
  return { compile, markup, at, kids, inRecord };
}

function markupOf(side: Side, id: string): string | undefined {
  const at = side.at.get(id);
  return at === undefined ? undefined : markupAt(side.markup, at);
}

/** The element's own markup with each child's markup cut out, or null when a child's is not found in it. */
function shell(side: Side, id: string): string | null {
  const text = markupOf(side, id) ?? '';
  let out = '';
  let from = 0;
  for (const kid of side.kids.get(id) ?? []) {
    const part = markupOf(side, kid) ?? '';
    const found = text.indexOf(part, from);
    if (found < 0) return null;
    out += `${text.slice(from, found)}\u0000`;
    from = found + part.length;
  }
  return out + text.slice(from);
}

const OPENING_TAG = /^\s*<([A-Za-z][A-Za-z0-9-]*)/;

/**
 * The element's new markup with each kept element's markup left out: an empty element of the same tag and id
 * stands in its place (parsed where the kept one was), so the frame parses only what is new.
 */
function withHoles(side: Side, id: string, keep: readonly string[]): string | null {
  const text = markupOf(side, id) ?? '';
  let out = '';
  let from = 0;
  for (const kept of keep) {
    const part = markupOf(side, kept) ?? '';
    const tag = OPENING_TAG.exec(part)?.[1];
    const found = text.indexOf(part, from);
    if (tag === undefined || found < 0) return null;
    const lead = part.length - part.trimStart().length;
    out += `${text.slice(from, found + lead)}<${tag} data-el-id="${kept}"></${tag}>`;
    from = found + part.length;
  }
  return (out + text.slice(from)).trimStart();
}

function sameList(left: readonly string[], right: readonly string[]): boolean {
  return left.length === right.length && left.every((each, i) => each === right[i]);
}

function parentOf(side: Side, id: string): string | undefined {
  const at = side.at.get(id);
  return at === undefined || at === 0 ? undefined : side.compile.walk[at].parent;
}

function before(side: Side, id: string): string | null {
  const parent = parentOf(side, id);
  const siblings = parent === undefined ? [] : (side.kids.get(parent) ?? []);
  const at = siblings.indexOf(id);
  return at > 0 ? siblings[at - 1] : null;
}

/** Equal data: the same value, or arrays and records of equal data (texts compared whole, never copied). */
function equal(left: unknown, right: unknown): boolean {
  if (left === right) return true;
  if (typeof left !== 'object' || typeof right !== 'object' || left === null || right === null) return false;
  const keys = Object.keys(left);
  if (keys.length !== Object.keys(right).length) return false;
  return keys.every((key) => equal((left as Record<string, unknown>)[key], (right as Record<string, unknown>)[key]));
}

/** Everything of the answers besides the markup and the sheet that reaches the shown page or its server. */
function sameArtefacts(old: KeptCompile, now: KeptCompile): boolean {
  const { dataFiles, headLinks, vendorAssets, phpFiles, js } = now.result;
  const was = old.result;
  return (
    old.sprite === now.sprite &&
    js === was.js &&
    equal(dataFiles, was.dataFiles) &&
    equal(headLinks, was.headLinks) &&
    equal(vendorAssets, was.vendorAssets) &&
    equal(phpFiles, was.phpFiles)
  );
}

/**
 * The structural change list from `old` to `now` (two compiles of the same page with the same options), or null
 * when it cannot be told element by element: no markup kept, another root, a change inside a placed record, a
 * changed script, data file or icon sprite.
 */
export function structuralChanges(old: KeptCompile, now: KeptCompile): StructuralChanges | null {
  const was = sideOf(old);
  const is = sideOf(now);
  if (was === null || is === null || now.walk.length === 0 || old.walk.length === 0) return null;
  const root = now.walk[0].id;
  if (old.walk[0].id !== root || !sameArtefacts(old, now)) return null;
  // Whole markup the same in both, outside any placed record: the shown node can stay as it is.
  const same = (id: string) =>
    was.at.has(id) && !was.inRecord.has(id) && !is.inRecord.has(id) && markupOf(was, id) === markupOf(is, id);
  const rewrite = new Set<string>();
  const mark = (id: string | undefined) => {
    if (id !== undefined && is.at.has(id)) rewrite.add(id);
  };
  for (const element of now.walk) {
    const id = element.id;
    if (!was.at.has(id)) {
      mark(parentOf(is, id));
      continue;
    }
    if (same(id)) continue;
    if (!sameList(was.kids.get(id) ?? [], is.kids.get(id) ?? [])) mark(id);
    else {
      // A shell that cannot be cut out (a placed record writes its children into its own markup) counts as changed.
      const mine = shell(was, id);
      if (mine === null || mine !== shell(is, id)) mark(id);
    }
  }
  // A removed element's nearest ancestor still on the page loses it.
  for (const element of old.walk) {
    if (is.at.has(element.id)) continue;
    let parent = parentOf(was, element.id);
    while (parent !== undefined && !is.at.has(parent)) parent = parentOf(was, parent);
    if (parent === undefined) return null;
    rewrite.add(parent);
  }
  const rewritten: RewrittenElement[] = [];
  for (const element of now.walk) {
    const id = element.id;
    if (!rewrite.has(id)) continue;
    let above = parentOf(is, id);
    while (above !== undefined && !rewrite.has(above)) above = parentOf(is, above);
    if (above !== undefined) continue;
    if (is.inRecord.has(id) || element.type === 'snippet') return null;
    const keep: string[] = [];
    const moved: string[] = [];
    const stack = [...(is.kids.get(id) ?? [])].reverse();
    while (stack.length > 0) {
      const kid = stack.pop() as string;
      if (same(kid)) {
        keep.push(kid);
        if (parentOf(was, kid) !== parentOf(is, kid) || before(was, kid) !== before(is, kid)) moved.push(kid);
        continue;
      }
      if (is.inRecord.has(kid)) return null;
      for (const below of [...(is.kids.get(kid) ?? [])].reverse()) stack.push(below);
    }
    const html = withHoles(is, id, keep);
    if (html === null) return null;
    rewritten.push({ id, html, keep, moved });
  }
  const rules: string[] = [];
  if (old.result.css !== now.result.css) {
    now.walk.forEach((element, at) => {
      const earlier = was.at.get(element.id);
      if (earlier === undefined || ruleAt(old.css.rules, earlier) !== ruleAt(now.css.rules, at)) rules.push(element.id);
    });
    if (rules.length === 0) rules.push(root);
  }
  return { rewritten, rules };
}
