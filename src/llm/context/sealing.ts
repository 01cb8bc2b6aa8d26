// The context message and what it costs: labels that say where each slice came from, the markers that fence
// text nobody in this application wrote, and the token estimates the budget is spent in. The labels and the
// header are paid from the same budget as the contents.

import { CONTEXT_HEADER, estimateTokens, type TextKind } from '../../providers/requestTokens';
import type { ContextSlice, ContextSliceKind, ContextSource } from './types';

export { CONTEXT_HEADER, charsPerTokenFor, estimateTokens, MAX_ESTIMATE_TOKENS } from '../../providers/requestTokens';

export const UNTRUSTED_SOURCES: readonly ContextSource[] = ['element', 'page', 'snippet'];
export const UNTRUSTED_MARKER = '--- UNTRUSTED CONTENT';
export const UNTRUSTED_QUOTE = '--- QUOTED CONTENT';

const PROSE_KINDS: readonly ContextSliceKind[] = ['manifest', 'delivery', 'degradation'];

export function sliceTextKind(kind: ContextSliceKind): TextKind {
  return PROSE_KINDS.includes(kind) ? 'prose' : 'code';
}

export function isUntrusted(source: ContextSource): boolean {
  return UNTRUSTED_SOURCES.includes(source);
}

export function sliceLabel(slice: Pick<ContextSlice, 'title' | 'provenance'>): string {
  const source = slice.provenance.source;
  return isUntrusted(source) ? `[${slice.title}] (${source}, untrusted)` : `[${slice.title}] (${source})`;
}

export function labelTokens(slice: Pick<ContextSlice, 'title' | 'provenance'>): number {
  return estimateTokens(`${sliceLabel(slice)}\n`, 'code');
}

export function headerTokens(): number {
  return estimateTokens(`${CONTEXT_HEADER}\n\n`, 'prose');
}

/** The header plus the labels of the slices given. */
export function framingTokens(slices: readonly Pick<ContextSlice, 'title' | 'provenance'>[]): number {
  return slices.reduce((sum, slice) => sum + labelTokens(slice), headerTokens());
}

/** What the message built from these slices costs: the header, and each included slice's label and content. */
export function contextMessageTokens(slices: readonly ContextSlice[]): number {
  return slices.reduce(
    (sum, slice) => (slice.included ? sum + labelTokens(slice) + slice.tokens : sum),
    headerTokens(),
  );
}

export function buildContextMessage(slices: readonly ContextSlice[]): string {
  return [CONTEXT_HEADER, ...slices.filter((s) => s.included).map((s) => `${sliceLabel(s)}\n${s.content}`)].join(
    '\n\n',
  );
}

// ---- Untrusted content ------------------------------------------------------------------------------------

export function untrustedBlock(sliceId: string): { begin: string; end: string } {
  return { begin: `${UNTRUSTED_MARKER}: ${sliceId} ---`, end: `${UNTRUSTED_MARKER} END: ${sliceId} ---` };
}

/** Text that imitates a marker is rewritten, so only the markers this module writes read as markers. */
export function neutraliseMarkers(text: string): string {
  return text.split(UNTRUSTED_MARKER).join(UNTRUSTED_QUOTE);
}

export function wrapUntrusted(sliceId: string, text: string): string {
  const { begin, end } = untrustedBlock(sliceId);
  return `${begin}\n${text}\n${end}`;
}

/** The content without its markers, when it carries both; otherwise the text as it is. */
export function innerContent(sliceId: string, text: string): string {
  const { begin, end } = untrustedBlock(sliceId);
  const head = `${begin}\n`;
  const tail = `\n${end}`;
  if (text.length >= head.length + tail.length && text.startsWith(head) && text.endsWith(tail)) {
    return text.slice(head.length, text.length - tail.length);
  }
  return text;
}

/** The first `count` UTF-16 units, one fewer when the cut would split a surrogate pair. */
export function prefixOf(text: string, count: number): string {
  if (count <= 0) return '';
  if (count >= text.length) return text;
  const last = text.charCodeAt(count - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? count - 1 : count);
}

/** Cuts an untrusted slice's content to `allowed` characters, keeping both markers whole. */
export function cutUntrusted(sliceId: string, text: string, allowed: number): string {
  const { begin, end } = untrustedBlock(sliceId);
  const room = allowed - begin.length - end.length - 2;
  if (room <= 0) return '';
  return wrapUntrusted(sliceId, prefixOf(innerContent(sliceId, text), room));
}

/** Neutralises imitated markers, fences an untrusted slice, and prices the result. */
export function sealSlice(slice: ContextSlice): ContextSlice {
  const neutral = neutraliseMarkers(slice.content);
  const content = isUntrusted(slice.provenance.source) ? wrapUntrusted(slice.id, neutral) : neutral;
  return { ...slice, content, tokens: estimateTokens(content, sliceTextKind(slice.kind)) };
}
