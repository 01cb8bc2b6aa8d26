// The stored conversations, each a button that opens it and one that asks to delete it. A project may hold
// hundreds: only the rows in view (and a few beyond) are rendered, in a box of fixed row height, so the list
// paints in the same time whatever its length.

import { useState } from 'react';

import type { ChatSummary } from '../../ipc/types';
import { Icon } from '../marks/Icon';

export const ROW_PX = 30;
export const VISIBLE_ROWS = 8;
const OVERSCAN_ROWS = 6;

export interface ConversationListProps {
  conversations: readonly ChatSummary[];
  currentId: string | null;
  onOpen: (id: string) => void;
  onDelete: (id: string) => void;
}

export function ConversationList({ conversations, currentId, onOpen, onDelete }: ConversationListProps) {
  const [scrollTop, setScrollTop] = useState(0);
  const count = conversations.length;
  const first = Math.max(0, Math.floor(scrollTop / ROW_PX) - OVERSCAN_ROWS);
  const last = Math.min(count, Math.ceil(scrollTop / ROW_PX) + VISIBLE_ROWS + OVERSCAN_ROWS);
  const rows = conversations.slice(first, last);
  return (
    <ul
      className="chat-conversations"
      aria-label="Conversations"
      style={{ height: Math.min(count, VISIBLE_ROWS) * ROW_PX }}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      {first > 0 && <li aria-hidden="true" style={{ height: first * ROW_PX }} />}
      {rows.map((c) => (
        <li
          key={c.id}
          className={c.id === currentId ? 'chat-conversation-current' : undefined}
          style={{ height: ROW_PX }}
        >
          <button type="button" className="chat-conversation-open" onClick={() => onOpen(c.id)}>
            {`${c.title} (${c.messageCount})`}
          </button>
          <button
            type="button"
            className="chat-conversation-delete"
            aria-label={`Delete ${c.title}`}
            onClick={() => onDelete(c.id)}
          >
            <Icon name="x" decorative />
          </button>
        </li>
      ))}
      {last < count && <li aria-hidden="true" style={{ height: (count - last) * ROW_PX }} />}
    </ul>
  );
}
