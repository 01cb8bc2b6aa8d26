// A video's controls are the costliest thing a preview document builds in this web engine: each one sets up
// its own scripted control panel while the page is parsed (two dozen of them took three quarters of a
// 2,000-element page's load). Preview documents therefore arrive with every video's `controls` renamed to
// `data-mx-controls`, and the preview agent puts the attribute back on each video as it comes near the view,
// so the page's first paint does not wait for controls nobody sees yet. A video without controls has the same
// box, so nothing moves when they come back. Audio is left alone: without controls it has no box at all.
//
// A video's source comes next: each one starts a media pipeline as it is parsed (two dozen took a fifth of the
// same page's parse). Its `src` arrives as `data-mx-src`, and the agent gives it back at once to the videos near
// the view and to all the others right after the first paint, so every video loads as the page's own would,
// only later than the first paint.

import { endOfOpenTag } from '../../corpus/templateEscaping';

export const DEFERRED_CONTROLS_ATTRIBUTE = 'data-mx-controls';
export const DEFERRED_SOURCE_ATTRIBUTE = 'data-mx-src';

const DEFERRED = new Map([
  ['controls', DEFERRED_CONTROLS_ATTRIBUTE],
  ['src', DEFERRED_SOURCE_ATTRIBUTE],
]);

/** What the scan stops at: a comment, a video's start tag, or an element whose content is text, not markup. */
const NEXT = /<!--|<(video|script|style|textarea|title|xmp|iframe|noembed|noframes|noscript|template)(?=[\s/>]|$)/gi;

/** The end of the start tag that begins at `from` ("<name"), past its closing ">", quotes respected. */
function startTagEnd(text: string, from: number): number {
  const end = endOfOpenTag(text, from);
  return end < 0 ? text.length : end;
}

/** The start tag with its `controls` and `src` attributes renamed (their values, if any, kept). */
function renameDeferred(tag: string, nameEnd: number): string {
  let out = tag.slice(0, nameEnd);
  let i = nameEnd;
  while (i < tag.length) {
    const c = tag[i];
    if (/[\s/>]/.test(c)) {
      out += c;
      i += 1;
      continue;
    }
    let end = i;
    while (end < tag.length && !/[\s/>=]/.test(tag[end])) end += 1;
    const name = tag.slice(i, end);
    let valueEnd = end;
    let k = end;
    while (k < tag.length && /\s/.test(tag[k])) k += 1;
    if (tag[k] === '=') {
      k += 1;
      while (k < tag.length && /\s/.test(tag[k])) k += 1;
      const q = tag[k];
      if (q === '"' || q === "'") {
        const close = tag.indexOf(q, k + 1);
        valueEnd = close < 0 ? tag.length : close + 1;
      } else {
        while (k < tag.length && !/[\s>]/.test(tag[k])) k += 1;
        valueEnd = k;
      }
    }
    out += (DEFERRED.get(name.toLowerCase()) ?? name) + tag.slice(end, valueEnd);
    i = valueEnd;
  }
  return out;
}

/**
 * The document with each video element's `controls` and `src` attributes renamed for the agent to restore. Only start
 * tags in markup are touched: text inside scripts, styles, comments and other raw-text elements stays as it is,
 * and so does the content of templates (their clones are not the agent's to watch).
 */
export function withDeferredVideos(documentText: string): string {
  if (!/<video/i.test(documentText)) return documentText;
  let out = '';
  let copied = 0;
  const next = new RegExp(NEXT.source, 'gi');
  for (let m = next.exec(documentText); m !== null; m = next.exec(documentText)) {
    const open = m.index;
    if (m[1] === undefined) {
      const close = documentText.indexOf('-->', open + 4);
      next.lastIndex = close < 0 ? documentText.length : close + 3;
      continue;
    }
    const name = m[1].toLowerCase();
    const nameEnd = open + 1 + name.length;
    const tagEnd = startTagEnd(documentText, nameEnd);
    if (name !== 'video') {
      const closing = new RegExp(`</${name}`, 'gi');
      closing.lastIndex = tagEnd;
      const close = closing.exec(documentText);
      next.lastIndex = close === null ? documentText.length : close.index;
      continue;
    }
    const tag = documentText.slice(open, tagEnd);
    const renamed = renameDeferred(tag, nameEnd - open);
    if (renamed !== tag) {
      out += documentText.slice(copied, open) + renamed;
      copied = tagEnd;
    }
    next.lastIndex = tagEnd;
  }
  return copied === 0 ? documentText : out + documentText.slice(copied);
}
