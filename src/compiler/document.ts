// The one document builder used by preview, export and deploy: a compile result wrapped into a complete HTML
// document with its head facts, library files, stylesheet and script.

import { escapeHtmlAttribute, escapeHtmlText, hasForbiddenUrlScheme } from '../corpus/templateEscaping';
import type { CompileResult, DocumentHead, DocumentOptions } from './types';

/**
 * Characters of indented text joined at once. A text this long is allocated among the large objects, which a
 * collection of the young generation never copies.
 */
const INDENT_RUN = 131072;
const LINE_FEED = 10;

/** One trailing newline cut, every non-empty line indented; empty lines stay empty. */
export function indentBlock(text: string, indent: string): string {
  const body = text.endsWith('\n') ? text.slice(0, -1) : text;
  // The text between two line starts is sliced from it and joined with the indents a long run at a time. A
  // replace answered a chain of two small pieces per line, which the document held until its own join: on a large
  // page several megabytes the collector copied whenever it ran in between.
  let indented = '';
  const parts: string[] = [];
  let size = 0;
  let kept = 0;
  if (body !== '' && body.charCodeAt(0) !== LINE_FEED) parts.push(indent);
  for (let at = body.indexOf('\n'); at >= 0; at = body.indexOf('\n', at + 1)) {
    if (at + 1 === body.length || body.charCodeAt(at + 1) === LINE_FEED) continue;
    parts.push(body.slice(kept, at + 1), indent);
    size += at + 1 - kept;
    kept = at + 1;
    if (size >= INDENT_RUN) {
      indented += parts.join('');
      parts.length = 0;
      size = 0;
    }
  }
  parts.push(body.slice(kept));
  return indented + parts.join('');
}

function escapeInStrings(literal: string): string {
  return literal.replace(/<!--/g, '<\\u0021--');
}

/**
 * The script as it may stand inside an inline script element: every "</script" (any case) gets a backslash
 * after its "<", and inside string literals every "<!--" becomes "<\u0021--". Neither changes what the
 * script does.
 */
export function escapeInlineScript(js: string): string {
  // A script without a "</script" is not copied by a replace that changes nothing.
  const text = CLOSING_SCRIPT.test(js) ? js.replace(/<\/script/gi, (match) => `<\\${match.slice(1)}`) : js;
  // Only a "<!--" can change inside a literal: a script without one needs no scan.
  let comment = text.indexOf('<!--');
  if (comment < 0) return text;
  // The scan only finds where literals are; only a literal holding a "<!--" is copied, so a long script is not
  // rebuilt from a piece per token.
  const parts: string[] = [];
  let kept = 0;
  let i = 0;
  while (i < text.length && comment >= 0) {
    const c = text[i];
    if (c === '"' || c === "'" || c === '`') {
      let j = i + 1;
      while (j < text.length && text[j] !== c) j += text[j] === '\\' ? 2 : 1;
      const end = Math.min(j + 1, text.length);
      if (comment < i) comment = text.indexOf('<!--', i);
      if (comment >= 0 && comment < end) {
        parts.push(text.slice(kept, i), escapeInStrings(text.slice(i, end)));
        kept = end;
      }
      i = end;
    } else if (c === '/' && text[i + 1] === '/') {
      const newline = text.indexOf('\n', i);
      i = newline < 0 ? text.length : newline;
    } else if (c === '/' && text[i + 1] === '*') {
      const close = text.indexOf('*/', i + 2);
      i = close < 0 ? text.length : close + 2;
    } else {
      // Plain code runs to the next quote or slash.
      PLAIN_CODE_END.lastIndex = i + 1;
      const next = PLAIN_CODE_END.exec(text);
      i = next === null ? text.length : next.index;
    }
    if (comment >= 0 && comment < i) comment = text.indexOf('<!--', i);
  }
  if (parts.length === 0) return text;
  parts.push(text.slice(kept));
  return parts.join('');
}

const PLAIN_CODE_END = /["'`/]/g;
const CLOSING_SCRIPT = /<\/script/i;

function urlValue(value: string | undefined): string | undefined {
  return value === undefined || hasForbiddenUrlScheme(value) ? undefined : value;
}

function headLines(head: DocumentHead, title: string, i: string): string[] {
  const lines: string[] = [];
  const meta = (attribute: string, key: string, value: string) =>
    lines.push(`${i}<meta ${attribute}="${escapeHtmlAttribute(key)}" content="${escapeHtmlAttribute(value)}">`);
  if (head.description !== undefined) meta('name', 'description', head.description);
  for (const color of Array.isArray(head.themeColors) ? head.themeColors : []) {
    const media =
      color.themeId === 'light'
        ? ' media="(prefers-color-scheme: light)"'
        : color.themeId === 'dark'
          ? ' media="(prefers-color-scheme: dark)"'
          : '';
    lines.push(`${i}<meta name="theme-color" content="${escapeHtmlAttribute(color.value)}"${media}>`);
  }
  const canonical = urlValue(head.canonicalUrl);
  if (canonical !== undefined) lines.push(`${i}<link rel="canonical" href="${escapeHtmlAttribute(canonical)}">`);
  const ogUrl = urlValue(head.ogUrl);
  const image = urlValue(head.socialImage);
  meta('property', 'og:site_name', head.siteName);
  meta('property', 'og:title', title);
  meta('property', 'og:type', 'website');
  if (ogUrl !== undefined) meta('property', 'og:url', ogUrl);
  if (image !== undefined) meta('property', 'og:image', image);
  if (head.description !== undefined) meta('property', 'og:description', head.description);
  meta('name', 'twitter:card', image !== undefined ? 'summary_large_image' : 'summary');
  meta('name', 'twitter:title', title);
  if (head.description !== undefined) meta('name', 'twitter:description', head.description);
  if (image !== undefined) meta('name', 'twitter:image', image);
  if (head.breadcrumbJsonLd !== undefined) {
    lines.push(`${i}<script type="application/ld+json">`, indentBlock(head.breadcrumbJsonLd, i), `${i}</script>`);
  }
  return lines;
}

/** The complete document, each line joined by a newline, with a newline at the end. */
export function buildDocumentHtml(
  result: Pick<CompileResult, 'html' | 'css' | 'js' | 'headLinks' | 'vendorAssets'>,
  options: DocumentOptions = {},
): string {
  const i = typeof options.indent === 'string' ? options.indent : '  ';
  const lang = options.lang ?? 'en';
  const title = options.head?.title ?? options.title ?? '';
  const linked =
    options.layout === 'linked' && typeof options.cssName === 'string' && typeof options.jsName === 'string';
  const theme = options.dataTheme === undefined ? '' : ` data-theme="${escapeHtmlAttribute(options.dataTheme)}"`;
  const lines = [
    '<!doctype html>',
    `<html lang="${escapeHtmlAttribute(lang)}"${theme}>`,
    '<head>',
    `${i}<meta charset="utf-8">`,
    `${i}<meta name="viewport" content="width=device-width, initial-scale=1">`,
    `${i}<title>${escapeHtmlText(title)}</title>`,
  ];
  if (options.bootScriptSrc !== undefined)
    lines.push(`${i}<script src="${escapeHtmlAttribute(options.bootScriptSrc)}"></script>`);
  if (options.head !== undefined) lines.push(...headLines(options.head, title, i));
  for (const link of Array.isArray(result.headLinks) ? result.headLinks : []) {
    lines.push(`${i}<link rel="${escapeHtmlAttribute(link.rel)}" href="${escapeHtmlAttribute(link.href)}">`);
  }
  const prefix = options.vendorHrefPrefix ?? '';
  for (const asset of Array.isArray(result.vendorAssets) ? result.vendorAssets : []) {
    const href = escapeHtmlAttribute(`${prefix}${asset.href}`);
    lines.push(
      asset.kind === 'style' ? `${i}<link rel="stylesheet" href="${href}">` : `${i}<script src="${href}"></script>`,
    );
  }
  if (linked) lines.push(`${i}<link rel="stylesheet" href="${escapeHtmlAttribute(options.cssName as string)}">`);
  else lines.push(`${i}<style>`, indentBlock(result.css, i), `${i}</style>`);
  lines.push('</head>', '<body>');
  if (result.html !== '') lines.push(result.html);
  if (linked) lines.push(`${i}<script src="${escapeHtmlAttribute(options.jsName as string)}"></script>`);
  else if (result.js !== '') lines.push(`${i}<script>`, indentBlock(escapeInlineScript(result.js), i), `${i}</script>`);
  lines.push('</body>', '</html>');
  return `${lines.join('\n')}\n`;
}
