// Conversations as they cross to the host and back. What the host answers is outside data: every member is
// read field by field, and a member of the wrong shape is left out rather than trusted. What is saved drops
// the members that live only in memory (delivery proposals, tool rounds, the pending flag).

import { isPlainObject } from '../../ipc/narrow';
import type { ChatMessageRecord, ConversationDocument } from '../../ipc/types';
import type { ContextProvenance, ContextSlice, ContextSliceKind } from '../context/types';
import { readTreeProposal, type CodeProposal, type TreeProposal } from '../review/proposals';
import type { ChatCodeBlock, ChatCodeProposal, ChatConversation, ChatMessage } from './types';

const ROLES: readonly ChatMessageRecord['role'][] = ['user', 'assistant', 'system'];
const SLICE_KINDS: readonly ContextSliceKind[] = [
  'selection',
  'manifest',
  'delivery',
  'page-html',
  'page-css',
  'page-js',
  'snippet',
  'degradation',
];
const TIERS = [0, 1, 2, 3, 4] as const;
const SOURCES = ['compiler', 'rule-engine', 'model', 'web'] as const;

const isStringList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((v) => typeof v === 'string');
const isCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

function listOf<T>(value: unknown, read: (entry: unknown) => T | null): T[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const out: T[] = [];
  for (const entry of value) {
    const item = read(entry);
    if (item !== null) out.push(item);
  }
  return out;
}

export function readCodeProposal(value: unknown): CodeProposal | null {
  if (!isPlainObject(value) || value.kind !== 'code') return null;
  const { id, tier, source, reasoning, hunks, signatures } = value;
  if (typeof id !== 'string' || typeof reasoning !== 'string') return null;
  if (!TIERS.includes(tier as (typeof TIERS)[number]) || !SOURCES.includes(source as (typeof SOURCES)[number]))
    return null;
  if (!Array.isArray(hunks) || !isStringList(signatures) || signatures.length !== hunks.length) return null;
  const read = hunks.map((hunk) =>
    isPlainObject(hunk) && typeof hunk.id === 'string' && isStringList(hunk.before) && isStringList(hunk.after)
      ? { id: hunk.id, before: [...hunk.before], after: [...hunk.after] }
      : null,
  );
  if (read.some((hunk) => hunk === null)) return null;
  return {
    kind: 'code',
    id,
    tier: tier as CodeProposal['tier'],
    source: source as CodeProposal['source'],
    reasoning,
    hunks: read as CodeProposal['hunks'],
    signatures: [...signatures],
  };
}

function readChatCodeProposal(value: unknown): ChatCodeProposal | null {
  if (!isPlainObject(value) || typeof value.baseline !== 'string') return null;
  const proposal = readCodeProposal(value.proposal);
  return proposal === null ? null : { proposal, baseline: value.baseline };
}

function readProvenance(value: unknown): ContextProvenance | null {
  if (!isPlainObject(value)) return null;
  switch (value.source) {
    case 'element':
      return typeof value.elementId === 'string' ? { source: 'element', elementId: value.elementId } : null;
    case 'snippet':
      return typeof value.snippetId === 'string' ? { source: 'snippet', snippetId: value.snippetId } : null;
    case 'page':
      return value.section === 'html' || value.section === 'css' || value.section === 'js'
        ? { source: 'page', section: value.section }
        : null;
    case 'manifest':
    case 'delivery':
    case 'degradation':
      return { source: value.source };
    default:
      return null;
  }
}

export function readSlice(value: unknown): ContextSlice | null {
  if (!isPlainObject(value)) return null;
  const { id, kind, title, content, tokens, included, truncated } = value;
  if (typeof id !== 'string' || typeof title !== 'string' || typeof content !== 'string') return null;
  if (!SLICE_KINDS.includes(kind as ContextSliceKind) || !isCount(tokens)) return null;
  if (typeof included !== 'boolean' || typeof truncated !== 'boolean') return null;
  const provenance = readProvenance(value.provenance);
  if (provenance === null) return null;
  const slice: ContextSlice = {
    id,
    kind: kind as ContextSliceKind,
    title,
    content,
    tokens,
    included,
    truncated,
    provenance,
  };
  if (value.exclusionReason === 'budget') slice.exclusionReason = 'budget';
  return slice;
}

function readCodeBlock(value: unknown): ChatCodeBlock | null {
  if (!isPlainObject(value)) return null;
  const { id, language, code } = value;
  return typeof id === 'string' && typeof language === 'string' && typeof code === 'string'
    ? { id, language, code }
    : null;
}

export function readMessage(value: unknown): ChatMessage | null {
  if (!isPlainObject(value)) return null;
  const { id, role, content, createdAt } = value;
  if (typeof id !== 'string' || typeof content !== 'string' || !ROLES.includes(role as ChatMessageRecord['role']))
    return null;
  const message: ChatMessage = {
    id,
    role: role as ChatMessageRecord['role'],
    content,
    createdAt: typeof createdAt === 'number' && Number.isFinite(createdAt) ? createdAt : 0,
  };
  const codeProposals = listOf(value.codeProposals, readChatCodeProposal);
  if (codeProposals !== undefined && codeProposals.length > 0) message.codeProposals = codeProposals;
  const treeProposals = listOf<TreeProposal>(value.treeProposals, readTreeProposal);
  if (treeProposals !== undefined && treeProposals.length > 0) message.treeProposals = treeProposals;
  const slices = listOf(value.slices, readSlice);
  if (slices !== undefined && slices.length > 0) message.slices = slices;
  const codeBlocks = listOf(value.codeBlocks, readCodeBlock);
  if (codeBlocks !== undefined && codeBlocks.length > 0) message.codeBlocks = codeBlocks;
  if (isCount(value.inputTokens) && value.inputTokens > 0) message.inputTokens = value.inputTokens;
  if (isCount(value.outputTokens) && value.outputTokens > 0) message.outputTokens = value.outputTokens;
  if (typeof value.notice === 'string') message.notice = value.notice;
  return message;
}

/** A stored conversation as the chat holds it; null for anything that is not one. */
export function readConversation(value: unknown): ChatConversation | null {
  if (!isPlainObject(value) || typeof value.id !== 'string' || typeof value.title !== 'string') return null;
  const messages = listOf(value.messages, readMessage) ?? [];
  const updatedAt = typeof value.updatedAt === 'number' && Number.isFinite(value.updatedAt) ? value.updatedAt : 0;
  return { id: value.id, title: value.title, messages, updatedAt };
}

const U32_MAX = 4_294_967_295;
const PERSISTED = [
  'codeProposals',
  'treeProposals',
  'slices',
  'codeBlocks',
  'inputTokens',
  'outputTokens',
  'notice',
] as const;

/** The record the host keeps of a message: only the members it stores, and none that are empty. */
export function messageRecord(message: ChatMessage): ChatMessageRecord {
  const record: Record<string, unknown> = {
    id: message.id,
    role: message.role,
    content: message.content,
    createdAt: Math.floor(message.createdAt),
  };
  for (const key of PERSISTED) {
    const value = message[key];
    if (value === undefined) continue;
    if (Array.isArray(value) && value.length === 0) continue;
    // The host keeps token counts as 32-bit counts and refuses the whole document for a larger one.
    record[key] = typeof value === 'number' ? Math.min(Math.max(0, Math.floor(value)), U32_MAX) : value;
  }
  return record as unknown as ChatMessageRecord;
}

export function conversationRecord(conversation: ChatConversation): ConversationDocument {
  return {
    id: conversation.id,
    title: conversation.title,
    messages: conversation.messages.map(messageRecord),
    updatedAt: Math.floor(conversation.updatedAt),
  };
}
