// The splicing of the preview agent, its guard and the canvas-only styling into a compiled document, and the
// reading of a style edit out of two documents.

import { GUARD_SOURCE } from './agentGuard';
import { AGENT_SOURCE, EMPTY_CONTAINER_CHROME } from './agentSource';
import { withDeferredVideos } from './mediaControls';
import { previewStorageSnapshot } from './previewStorage';

/**
 * The text of the head's first plain style element in the new document, when that text is all that differs
 * between the two documents (a style edit): the frame can then take it in place instead of loading the whole
 * page again. Null for any other difference.
 */
export function restyledSheet(before: string, after: string): string | null {
  return restyledSheets(before, after)?.after ?? null;
}

/** The head's sheet in both documents, when it is all that differs between them (see restyledSheet). */
export function restyledSheets(before: string, after: string): { before: string; after: string } | null {
  const open = '<style>';
  const close = '</style>';
  const start = before.indexOf(open);
  // The head's own sheet only, the one the agent takes.
  if (start < 0 || after.indexOf(open) !== start || start > before.indexOf('</head>')) return null;
  const from = start + open.length;
  const end = before.indexOf(close, from);
  const newEnd = after.indexOf(close, from);
  if (end < 0 || newEnd < 0) return null;
  const tail = before.length - end;
  if (after.length - newEnd !== tail) return null;
  if (before.slice(0, from) !== after.slice(0, from) || before.slice(end) !== after.slice(newEnd)) return null;
  const sheet = after.slice(from, newEnd);
  const was = before.slice(from, end);
  return sheet === was ? null : { before: was, after: sheet };
}

/** The canvas-only styling, just before the first "</head>" (or at the end). */
export function withPreviewChrome(documentText: string): string {
  const at = documentText.indexOf('</head>');
  if (at < 0) return documentText + EMPTY_CONTAINER_CHROME;
  return documentText.slice(0, at) + EMPTY_CONTAINER_CHROME + documentText.slice(at);
}

/**
 * Where the agent goes: in front of the page's own trailing script, else at the last "</body>"; -1 at the end.
 * Scripts are found in the order the parser meets them (a script's text runs to the first "</script>"), so a
 * "<script" written inside a script's own text, as code that builds script elements does, is never taken for
 * a tag.
 */
export function agentInsertionPoint(documentText: string): number {
  const bodyEnd = documentText.lastIndexOf('</body>');
  if (bodyEnd < 0) return -1;
  let last: { start: number; end: number } | null = null;
  let from = 0;
  for (;;) {
    const start = documentText.indexOf('<script', from);
    if (start < 0 || start >= bodyEnd) break;
    const close = documentText.indexOf('</script>', start);
    if (close < 0) return bodyEnd;
    last = { start, end: close + '</script>'.length };
    from = last.end;
  }
  if (last === null || last.end > bodyEnd) return bodyEnd;
  if (documentText.slice(last.end, bodyEnd).trim() !== '') return bodyEnd;
  return last.start;
}

/**
 * Where the guard goes: just inside the first "<head>" tag when nothing but a doctype, comments and the "<html>"
 * tag stand before it, else just after a leading doctype, else at the very start. Either way before anything
 * of the page's own can run.
 */
export function guardInsertionPoint(documentText: string): number {
  const lead = /^(?:\s|<!--[\s\S]*?-->)*(?:<!doctype[^>]*>)?/i.exec(documentText);
  const afterDoctype = lead === null ? 0 : lead[0].length;
  const head = /^(?:\s|<!--[\s\S]*?-->)*(?:<html(?:\s[^>]*)?>)?(?:\s|<!--[\s\S]*?-->)*<head(?:\s[^>]*)?>/i.exec(
    documentText.slice(afterDoctype),
  );
  return head === null ? afterDoctype : afterDoctype + head[0].length;
}

/** The document with the guard and the agent spliced in, and its videos' controls left for the agent. */
export function withAgent(source: string): string {
  const documentText = withDeferredVideos(source);
  const seed = JSON.stringify(previewStorageSnapshot()).replace(/</g, '\\u003c');
  const guard = `<script>${GUARD_SOURCE}(${seed});</script>`;
  const script = `<script>${AGENT_SOURCE}</script>`;
  const at = agentInsertionPoint(documentText);
  const withScript =
    at < 0 ? `${documentText}\n${script}` : `${documentText.slice(0, at)}${script}\n${documentText.slice(at)}`;
  const g = guardInsertionPoint(withScript);
  return `${withScript.slice(0, g)}${guard}${withScript.slice(g)}`;
}
