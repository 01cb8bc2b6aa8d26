// Reading model answers: the fenced-block scanner every reader shares, the code blocks an answer offers, its
// segments in writing order, and the delivery proposals a model fenced. Only what the model itself fenced can
// become something to accept; prose never does.

import { isPlainObject } from '../../ipc/narrow';
import { DELIVERY_BLOCK_LANGUAGE, type DeliveryProposal } from '../review/proposals';
import type { ChatCodeBlock } from './types';

export interface FencedBlock {
  language: string;
  code: string;
  /** Offset of the opening backticks. */
  at: number;
  /** Length of the whole fence, both backtick runs included. */
  length: number;
}

export interface ContentSegment {
  code: boolean;
  text: string;
  /** '' for prose. */
  language: string;
}

// Three backticks, a language word, blanks or tabs, a line break, then the body up to the nearest backticks.
const FENCE = /```([A-Za-z0-9_-]*)[ \t]*\r?\n([\s\S]*?)```/g;

export function fencedBlocks(text: string): FencedBlock[] {
  const out: FencedBlock[] = [];
  FENCE.lastIndex = 0;
  for (let match = FENCE.exec(text); match !== null; match = FENCE.exec(text)) {
    out.push({ language: match[1] ?? '', code: match[2] ?? '', at: match.index, length: match[0].length });
  }
  return out;
}

/** A tool call written as text by a provider without native tool calls: never a code block. */
export function isToolCallEnvelope(block: Pick<FencedBlock, 'language' | 'code'>): boolean {
  if (block.language !== 'json') return false;
  let value: unknown;
  try {
    value = JSON.parse(block.code);
  } catch {
    return false;
  }
  if (!isPlainObject(value) || typeof value.name !== 'string' || !('arguments' in value)) return false;
  const args = value.arguments;
  return args === null || Array.isArray(args) || isPlainObject(args);
}

/** The answer's code blocks, numbered among the fences that are not tool-call envelopes. */
export function extractFencedCodeBlocks(messageId: string, text: string): ChatCodeBlock[] {
  const out: ChatCodeBlock[] = [];
  let n = 0;
  for (const block of fencedBlocks(text)) {
    if (isToolCallEnvelope(block)) continue;
    n += 1;
    out.push({ id: `${messageId}-block-${n}`, language: block.language, code: block.code });
  }
  return out;
}

export function splitFencedContent(text: string): ContentSegment[] {
  const out: ContentSegment[] = [];
  let from = 0;
  const prose = (end: number) => {
    const part = text.slice(from, end);
    if (part.trim() !== '') out.push({ code: false, text: part, language: '' });
  };
  for (const block of fencedBlocks(text)) {
    prose(block.at);
    out.push({ code: true, text: block.code, language: block.language });
    from = block.at + block.length;
  }
  prose(text.length);
  return out;
}

export function deliveryProposalsFrom(messageId: string, text: string): DeliveryProposal[] {
  const out: DeliveryProposal[] = [];
  for (const block of fencedBlocks(text)) {
    if (block.language !== DELIVERY_BLOCK_LANGUAGE) continue;
    let value: unknown;
    try {
      value = JSON.parse(block.code);
    } catch {
      continue;
    }
    if (!isPlainObject(value) || typeof value.file !== 'string' || value.file === '' || typeof value.on !== 'boolean')
      continue;
    const file = value.file;
    const on = value.on;
    const reasoning =
      typeof value.reasoning === 'string' && value.reasoning.trim() !== ''
        ? value.reasoning.trim()
        : on
          ? `Turn ${file} on for this site.`
          : `Turn ${file} off for this site.`;
    out.push({
      kind: 'delivery',
      id: `${messageId}-delivery-${out.length + 1}`,
      tier: 2,
      source: 'model',
      reasoning,
      fileName: file,
      on,
    });
  }
  return out;
}
