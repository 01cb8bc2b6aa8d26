// Snippet stylesheet scoping. One shared block per record, rendered from its first placement; a later
// placement whose rendered CSS differs gets a block of its own, scoped to an instance class stamped on its
// wrapper. Keyframes the scoped block redefines are renamed for the placement, and top-level imports can be
// lifted out so the stylesheet writes them first.

import { escapeForRegex } from '../util/regex';
import type { ElementTree } from '../ir/types';
import { endOfStringOrComment, topLevelRules } from './cssScan';
import { pageElements } from './pageWalk';
import { codeBlock, findSnippet, renderSnippetSlot } from './snippets';
import type { EmitContext, ScopedCssBlock, SnippetCssPlan } from './types';

/** "mxx-" and the element id, every character outside letters, digits, "_" and "-" written as "_". */
export function instanceClassFor(elementId: string): string {
  return `mxx-${elementId.replace(/[^A-Za-z0-9_-]/g, '_')}`;
}

/** The text with every string and comment blanked to spaces, so structure can be read by index. */
function masked(text: string): string {
  let out = '';
  let i = 0;
  while (i < text.length) {
    const end = endOfStringOrComment(text, i);
    if (end !== i) {
      out += ' '.repeat(end - i);
      i = end;
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}

const KEYFRAMES_NAME = /@keyframes\s+(-?[A-Za-z_][A-Za-z0-9_-]*)/gi;

function keyframesNames(css: string): Set<string> {
  const names = new Set<string>();
  for (const match of masked(css).matchAll(KEYFRAMES_NAME)) names.add(match[1]);
  return names;
}

/** Renames each colliding keyframes definition and the animation declarations that name it. */
function suffixKeyframes(css: string, names: ReadonlySet<string>, elementId: string): string {
  let out = css;
  for (const name of names) {
    const escaped = escapeForRegex(name);
    out = out.replace(new RegExp(`(@keyframes\\s+)${escaped}(\\s*\\{)`, 'gi'), `$1${name}-${elementId}$2`);
    out = out.replace(/(animation(?:-name)?\s*:\s*)([^;{}]*)/gi, (_match, head: string, value: string) => {
      const renamed = value.replace(
        new RegExp(`(?<![A-Za-z0-9_-])${escaped}(?![A-Za-z0-9_-])`, 'g'),
        `${name}-${elementId}`,
      );
      return head + renamed;
    });
  }
  return out;
}

/** Splits at commas outside round and square brackets; quoted text and comments are carried whole. */
function splitSelectorList(prelude: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let current = '';
  let i = 0;
  while (i < prelude.length) {
    const end = endOfStringOrComment(prelude, i);
    if (end !== i) {
      current += prelude.slice(i, end);
      i = end;
      continue;
    }
    const c = prelude[i];
    if (c === '(' || c === '[') depth += 1;
    else if ((c === ')' || c === ']') && depth > 0) depth -= 1;
    if (c === ',' && depth === 0) {
      parts.push(current);
      current = '';
    } else {
      current += c;
    }
    i += 1;
  }
  parts.push(current);
  return parts;
}

/** The text before the first combinator or blank outside brackets. */
function firstCompound(selector: string): string {
  let depth = 0;
  for (let i = 0; i < selector.length; i += 1) {
    const c = selector[i];
    if (c === '(' || c === '[') depth += 1;
    else if ((c === ')' || c === ']') && depth > 0) depth -= 1;
    else if (depth === 0 && (/\s/.test(c) || c === '>' || c === '~' || c === '+')) return selector.slice(0, i);
  }
  return selector;
}

const PSEUDOS = '(?:::?[A-Za-z-]+(?:\\([^)]*\\))?)*';
const PAGE_LEVEL = new RegExp(`^(?::root|html|body)${PSEUDOS}$`, 'i');

function scopeSelector(selector: string, instanceClass: string, elementId: string): string {
  if (PAGE_LEVEL.test(firstCompound(selector))) return selector;
  const own = new RegExp(`^\\.el-${escapeForRegex(elementId)}${PSEUDOS}$`);
  if (own.test(selector)) return `.${instanceClass}${selector}`;
  return `.${instanceClass} ${selector}`;
}

/** Index just past the prelude's last top-level ";", or 0: statements before a rule are not its selector. */
function statementsEnd(prelude: string): number {
  const plain = masked(prelude);
  let depth = 0;
  let end = 0;
  for (let i = 0; i < plain.length; i += 1) {
    const c = plain[i];
    if (c === '(' || c === '[') depth += 1;
    else if ((c === ')' || c === ']') && depth > 0) depth -= 1;
    else if (c === ';' && depth === 0) end = i + 1;
  }
  return end;
}

/** The length of the blanks and comments a prelude opens with: text between rules, not selector. */
function leadingTrivia(prelude: string): number {
  let i = 0;
  for (;;) {
    while (i < prelude.length && /\s/.test(prelude[i])) i += 1;
    if (!prelude.startsWith('/*', i)) return i;
    i = endOfStringOrComment(prelude, i);
  }
}

/** Every top-level selector prefixed; @media and @supports bodies recursively, other at-rules as written. */
export function prefixStylesheet(css: string, instanceClass: string, elementId: string): string {
  const rules = topLevelRules(css);
  if (rules.length === 0) return css;
  let out = '';
  let last = 0;
  for (const rule of rules) {
    out += css.slice(last, rule.start);
    const split = statementsEnd(rule.prelude);
    const statements = rule.prelude.slice(0, split);
    const prelude = rule.prelude.slice(split);
    const leading = prelude.slice(0, leadingTrivia(prelude));
    const atRule = /^@([A-Za-z-]+)/.exec(prelude.slice(leading.length));
    out += statements;
    if (atRule !== null) {
      const name = atRule[1].toLowerCase();
      const body =
        name === 'media' || name === 'supports' ? prefixStylesheet(rule.body, instanceClass, elementId) : rule.body;
      out += `${prelude}{${body}}`;
    } else {
      const selectors = splitSelectorList(prelude.slice(leading.length))
        .map((selector) => selector.trim())
        .filter((selector) => selector !== '')
        .map((selector) => scopeSelector(selector, instanceClass, elementId));
      out += `${leading}${selectors.join(', ')} {${rule.body}}`;
    }
    last = rule.end;
  }
  return out + css.slice(last);
}

/** The block's top-level @import rules, each trimmed, and the block without them, trimmed. */
export function splitImports(css: string): { imports: string[]; rest: string } {
  const imports: string[] = [];
  let rest = '';
  let depth = 0;
  let i = 0;
  let kept = 0;
  while (i < css.length) {
    const end = endOfStringOrComment(css, i);
    if (end !== i) {
      i = end;
      continue;
    }
    const c = css[i];
    if (c === '{') depth += 1;
    else if (c === '}' && depth > 0) depth -= 1;
    else if (
      depth === 0 &&
      c === '@' &&
      css.slice(i, i + 7).toLowerCase() === '@import' &&
      !/[A-Za-z0-9_-]/.test(css.charAt(i + 7))
    ) {
      let j = i + 7;
      while (j < css.length && css[j] !== ';') {
        const skipped = endOfStringOrComment(css, j);
        j = skipped !== j ? skipped : j + 1;
      }
      const stop = Math.min(j + 1, css.length);
      rest += css.slice(kept, i);
      imports.push(css.slice(i, stop).trim());
      kept = stop;
      i = stop;
      continue;
    }
    i += 1;
  }
  rest += css.slice(kept);
  return { imports, rest: rest.trim() };
}

/**
 * The plan made before the markup is written: a shared block per record from its first placement, and a
 * scoped block with an instance class for every later placement whose rendering differs from it.
 */
export function planSnippetCss(tree: ElementTree, context: EmitContext): SnippetCssPlan {
  // Each record's first placement, and the later ones whose rendering differs from it (most are the same, and
  // are dropped as soon as they are compared rather than held for the whole page).
  const groups = new Map<string, { first: Placement; later: Placement[] }>();
  for (const element of pageElements(tree)) {
    if (element.type !== 'snippet') continue;
    const record = findSnippet(context, element);
    if (record === null) continue;
    const css = renderSnippetSlot(context, element, record, codeBlock(record, 'css_code'), 'css').trim();
    const key = String(record.id);
    const group = groups.get(key);
    if (group === undefined) groups.set(key, { first: { elementId: element.id, css }, later: [] });
    else if (css !== '' && css !== group.first.css) group.later.push({ elementId: element.id, css });
  }
  const shared: string[] = [];
  const scoped: ScopedCssBlock[] = [];
  const instanceClasses = new Map<string, string>();
  for (const { first, later } of groups.values()) {
    if (first.css !== '') shared.push(first.css);
    const sharedNames = keyframesNames(first.css);
    for (const placement of later) {
      const className = instanceClassFor(placement.elementId);
      instanceClasses.set(placement.elementId, className);
      const colliding = new Set([...keyframesNames(placement.css)].filter((name) => sharedNames.has(name)));
      const renamed = suffixKeyframes(placement.css, colliding, placement.elementId);
      scoped.push({ className, css: prefixStylesheet(renamed, className, placement.elementId) });
    }
  }
  return { shared, scoped, instanceClasses };
}

interface Placement {
  elementId: string;
  css: string;
}
