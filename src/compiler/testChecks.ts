// Checks the compiler's tests share: the tag balance a written document must keep, the HTML validator's
// verdict and the ids written twice, and a deep copy of any JSON value with its object keys in a shuffled
// order. Not part of the application.

import { HtmlValidate } from 'html-validate';

import type { ElementTree } from '../ir/types';
import { walkTree } from '../ir/walk';
import { OPTIONAL_END_TAGS, VOID_ELEMENTS } from '../util/htmlTags';

/** Comments, and the contents of scripts and styles, which hold no markup. */
function markupOnly(documentHtml: string): string {
  return documentHtml
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/(<script\b[^>]*>)[\s\S]*?(<\/script>)/gi, '$1$2')
    .replace(/(<style\b[^>]*>)[\s\S]*?(<\/style>)/gi, '$1$2');
}

const TAG = /<(\/?)([A-Za-z][A-Za-z0-9-]*)((?:[^>"']|"[^"]*"|'[^']*')*?)(\/?)>/g;
const ATTRIBUTE = /([^\s"'=<>/]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

/** The first tag-balance defect of a document, or null: comments and script and style contents are skipped. */
export function tagBalanceIssue(documentHtml: string): string | null {
  const text = markupOnly(documentHtml);
  const stack: string[] = [];
  for (const match of text.matchAll(TAG)) {
    const name = match[2].toLowerCase();
    if (VOID_ELEMENTS.has(name) || OPTIONAL_END_TAGS.has(name) || match[4] === '/') continue;
    if (match[1] === '') {
      stack.push(name);
      continue;
    }
    const open = stack.pop();
    if (open === undefined) return `closing </${name}> with no matching opening tag`;
    if (open !== name) return `closing </${name}> does not match opening <${open}>`;
  }
  return stack.length === 0 ? null : `unclosed tag(s): ${[...new Set(stack)].join(', ')}`;
}

/** Every id attribute value the markup writes more than once, in first-use order. */
export function duplicateIds(documentHtml: string): string[] {
  const seen = new Set<string>();
  const twice = new Set<string>();
  for (const tag of markupOnly(documentHtml).matchAll(TAG)) {
    for (const attribute of tag[3].matchAll(ATTRIBUTE)) {
      if (attribute[1].toLowerCase() !== 'id') continue;
      const id = attribute[2] ?? attribute[3] ?? attribute[4] ?? '';
      if (seen.has(id)) twice.add(id);
      seen.add(id);
    }
  }
  return [...twice];
}

const validator = new HtmlValidate({ extends: ['html-validate:recommended'], rules: { 'doctype-style': 'off' } });

async function messagesOf(checker: HtmlValidate, documentHtml: string): Promise<string[]> {
  const report = await checker.validateString(documentHtml);
  return report.results.flatMap((result) =>
    result.messages.map((message) => `${message.ruleId} at line ${message.line}: ${message.message}`),
  );
}

/** The validator's messages about a whole document, one line each with its rule and line. */
export function validationMessages(documentHtml: string): Promise<string[]> {
  return messagesOf(validator, documentHtml);
}

// The standard's own rules alone, for documents that carry markup the compiler writes as it was given (a placed
// record's): the recommended set's rules of style bind the compiler's own output, not a record's author.
const standardValidator = new HtmlValidate({ extends: ['html-validate:standard'], rules: { 'doctype-style': 'off' } });

/** The validator's messages about a whole document under the standard's rules only, one line each. */
export function standardMessages(documentHtml: string): Promise<string[]> {
  return messagesOf(standardValidator, documentHtml);
}

/** What is wrong with a written document: the validator's messages, then every id written twice. */
export async function documentIssues(documentHtml: string): Promise<string[]> {
  return [
    ...(await validationMessages(documentHtml)),
    ...duplicateIds(documentHtml).map((id) => `the id ${id} is written more than once`),
  ];
}

/** Every element the tree reaches appears exactly once in the markup, and nothing else does. */
export function elementIdIssue(tree: ElementTree, html: string): string | null {
  const written = [...html.matchAll(/data-el-id="([^"]*)"/g)].map((match) => match[1]);
  const expected = walkTree(tree).map((element) => element.id as string);
  const counts = new Map<string, number>();
  for (const id of written) counts.set(id, (counts.get(id) ?? 0) + 1);
  for (const id of expected) if (counts.get(id) !== 1) return `${id} is written ${counts.get(id) ?? 0} times`;
  if (written.length !== expected.length) return `the markup writes ${written.length} elements for ${expected.length}`;
  return null;
}

/** A deep copy whose objects hold their keys in a shuffled order; arrays keep theirs. */
export function shuffledKeys<T>(value: T, next: () => number): T {
  if (Array.isArray(value)) return value.map((item) => shuffledKeys(item, next)) as T;
  if (typeof value !== 'object' || value === null) return value;
  const keys = Object.keys(value);
  for (let i = keys.length - 1; i > 0; i -= 1) {
    const j = Math.floor(next() * (i + 1));
    [keys[i], keys[j]] = [keys[j], keys[i]];
  }
  const out: Record<string, unknown> = {};
  for (const key of keys) {
    Object.defineProperty(out, key, {
      value: shuffledKeys((value as Record<string, unknown>)[key], next),
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return out as T;
}
