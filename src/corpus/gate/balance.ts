// Tag and brace balance of rendered snippet code. Also read by the assistant's review rules.

import { OPTIONAL_END_TAGS, VOID_ELEMENTS } from '../../util/htmlTags';

/** The first mismatch as an error; tags left open as a warning (a snippet is often a fragment of markup). */
export function checkHtmlBalance(html: string): { error: string | null; warning: string | null } {
  // Each pass only when its marker occurs: a review runs this over whole compiled pages.
  let cleaned = String(html);
  if (cleaned.includes('<!--')) cleaned = cleaned.replace(/<!--[\s\S]*?-->/g, '');
  if (/<script\b/i.test(cleaned)) cleaned = cleaned.replace(/(<script\b[^>]*>)[\s\S]*?(<\/script\s*>)/gi, '$1$2');
  if (/<style\b/i.test(cleaned)) cleaned = cleaned.replace(/(<style\b[^>]*>)[\s\S]*?(<\/style\s*>)/gi, '$1$2');
  const stack: string[] = [];
  for (const match of cleaned.matchAll(/<(\/?)([a-zA-Z][a-zA-Z0-9-]*)\b[^>]*>/g)) {
    const name = match[2].toLowerCase();
    // Self-closing when a "/" stands right before the ">".
    const selfClosing = match[0].charCodeAt(match[0].length - 2) === 0x2f;
    if (VOID_ELEMENTS.has(name) || selfClosing || OPTIONAL_END_TAGS.has(name)) continue;
    if (match[1] !== '/') {
      stack.push(name);
      continue;
    }
    const open = stack.pop();
    if (open === undefined) return { error: `closing </${name}> with no matching opening tag`, warning: null };
    if (open !== name) return { error: `closing </${name}> does not match opening <${open}>`, warning: null };
  }
  if (stack.length === 0) return { error: null, warning: null };
  return { error: null, warning: `unclosed tag(s) at snippet boundary: ${[...new Set(stack)].join(', ')}` };
}

export function checkCssBalance(css: string): string | null {
  const text = String(css);
  let depth = 0;
  // By code unit: both braces are single units, and a review reads whole compiled stylesheets with this.
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 0x7b) depth += 1;
    else if (c === 0x7d) {
      depth -= 1;
      if (depth < 0) return 'unbalanced CSS braces: closing brace without an opening';
    }
  }
  return depth === 0 ? null : `unbalanced CSS braces: ${depth} block(s) unclosed`;
}
