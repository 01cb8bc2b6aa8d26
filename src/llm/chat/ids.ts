// Conversation and message ids: a prefix, the time in milliseconds in base 36, "-", and a random integer
// below 1,000,000 in base 36, so two made in the same millisecond still differ.

export const NEW_CONVERSATION_TITLE = 'New conversation';
export const TITLE_LENGTH = 48;

function stamp(prefix: string, now: number, random: number): string {
  return `${prefix}${Math.floor(now).toString(36)}-${Math.floor(random * 1_000_000).toString(36)}`;
}

export function newConversationId(now: number, random: number): string {
  return stamp('chat-', now, random);
}

export function newMessageId(now: number, random: number): string {
  return stamp('msg-', now, random);
}

/** The title a conversation takes from its first question. */
export function titleFromQuestion(question: string): string {
  return [...question.trim()].slice(0, TITLE_LENGTH).join('');
}
