// The chat panel: the assistant's one channel to the user. The conversation list, the messages with what each
// turn did and cost, the proposals with their accept and reject, and the composer. It keeps only view state;
// the conversations and the turn are the chat store's. Nothing is applied without the user's click, and a
// script replacement takes a second, confirming one.

import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';

import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import { chatStore as defaultChatStore, type ChatStore } from '../../llm/chat/chatStore';
import { CHAT_INTENTS, type ChatIntent } from '../../llm/chat/types';
import { deliveryFromStores } from '../../llm/context/fromStores';
import type { ContextDelivery } from '../../llm/context/types';
import {
  declineDeliveryChange,
  rejectCodeProposal,
  rejectTreeProposal,
  type CodeProposal,
  type DeliveryProposal,
  type TreeProposal,
} from '../../llm/review/proposals';
import { contextBudgetTokens } from '../../providers';
import { persistenceGate, type PersistenceGate } from '../../services/shell/persistenceGate';
import { projectStore as defaultProjectStore, type ProjectStore } from '../../store/projectStore';
import { Icon } from '../marks/Icon';
import {
  applyDeliveryChange,
  applyTreeChange,
  postApplyFailure,
  scriptAfterAccept,
} from '../../services/chat/chatActions';
import { ChatMessageView, type ArmedAccept } from './ChatMessageView';
import { ContextBudgetLine } from './ContextBudgetLine';
import { ConversationList } from './ConversationList';
import { ProviderWait, WAITING_SENTENCE } from './ProviderWait';
import { WebDoor } from '../reference/WebDoor';
import './deliveryPlanner';
import './chat.css';

export const FOLLOW_BOTTOM_SLACK_PX = 32;
export const EMPTY_SENTENCE =
  'Nothing has been asked yet. Type a request below — an implementation, a fix or an explanation — and the answer appears here.';
export { WAITING_SENTENCE };

const INTENT_LABELS: Record<ChatIntent, string> = { implement: 'Implement', fix: 'Fix', explain: 'Explain' };

export interface ChatPanelProps {
  /** The write path into the editor's script; called only from a confirmed accept. */
  onCustomScript?: (text: string) => void;
  /** The editor's script as it stands; code blocks are offered as proposals only when it is given. */
  customScript?: string;
  /** Saves a version before a tree proposal applies; a failure stops the apply. */
  saveTreeVersion?: (label: string) => Promise<void>;
  chat?: ChatStore;
  project?: ProjectStore;
  delivery?: () => ContextDelivery;
  budgetTokens?: () => number;
  /** The site load's gate; the list is asked for once the load has reported. */
  loadGate?: PersistenceGate;
}

const MessageView = memo(ChatMessageView);

export function ChatPanel(props: ChatPanelProps) {
  const chat = props.chat ?? defaultChatStore;
  const project = props.project ?? defaultProjectStore;
  const conversations = useStore(chat, (s) => s.conversations);
  const current = useStore(chat, (s) => s.current);
  const status = useStore(chat, (s) => s.status);
  const lastError = useStore(chat, (s) => s.lastError);
  const running = useStore(chat, (s) => s.turnPhase.kind === 'running');

  const [text, setText] = useState('');
  const [intent, setIntent] = useState<ChatIntent>('implement');
  const [deleting, setDeleting] = useState<string | null>(null);
  const [armed, setArmed] = useState<ArmedAccept | null>(null);

  // The site load registers the project: a list asked for before it reports would be refused as unknown.
  const loadGate = props.loadGate ?? persistenceGate;
  useEffect(() => {
    const refresh = () => void chat.getState().refresh(DEFAULT_PROJECT_ID);
    if (loadGate.state() !== 'held-awaiting-load') {
      refresh();
      return undefined;
    }
    const unsubscribe = loadGate.subscribe(() => {
      unsubscribe();
      refresh();
    });
    return unsubscribe;
  }, [chat, loadGate]);

  // Follow new content only while the user is at the bottom of the list.
  const list = useRef<HTMLOListElement>(null);
  const atBottom = useRef(true);
  const onScroll = () => {
    const el = list.current;
    if (el !== null) atBottom.current = el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_BOTTOM_SLACK_PX;
  };
  const messages = current?.messages ?? [];
  const lastMessage = messages.at(-1);
  useLayoutEffect(() => {
    const el = list.current;
    if (el !== null && atBottom.current) el.scrollTop = el.scrollHeight;
  }, [messages.length, status, lastMessage?.content.length, current?.id]);

  const { customScript, onCustomScript, saveTreeVersion } = props;
  const fail = useCallback(
    (proposal: { id: string; reasoning: string }, error: string) => postApplyFailure(chat, proposal, error),
    [chat],
  );

  const onConfirm = useCallback(() => {
    const pending = armed;
    setArmed(null);
    if (pending === null) return;
    const base = customScript ?? pending.baseline;
    if (base === null || onCustomScript === undefined) return;
    const outcome = scriptAfterAccept(pending.proposal, base, pending.indexes);
    if (outcome.text !== null) onCustomScript(outcome.text);
    else fail(pending.proposal, outcome.refused);
  }, [armed, customScript, onCustomScript, fail]);
  const onDisarm = useCallback(() => setArmed(null), []);
  const onRetry = useCallback((id: string) => void chat.getState().retry(id), [chat]);
  const onRejectCode = useCallback(
    (p: CodeProposal, reason: string, indexes?: number[]) => rejectCodeProposal(p, reason, indexes),
    [],
  );
  const onApplyTree = useCallback(
    (p: TreeProposal) => {
      void applyTreeChange(p, project, saveTreeVersion).then((error) => {
        if (error !== null) fail(p, error);
      });
    },
    [project, saveTreeVersion, fail],
  );
  const onDismissTree = useCallback((p: TreeProposal, reason: string) => rejectTreeProposal(p, reason), []);
  const deliveryOf = props.delivery ?? deliveryFromStores;
  const onApplyDelivery = useCallback(
    (p: DeliveryProposal) => {
      let error: string | null;
      try {
        error = applyDeliveryChange(p, project, deliveryOf());
      } catch (reason) {
        error = reason instanceof Error ? reason.message : String(reason);
      }
      if (error !== null) fail(p, error);
    },
    [project, deliveryOf, fail],
  );
  const onDismissDelivery = useCallback((p: DeliveryProposal, reason: string) => declineDeliveryChange(p, reason), []);

  const send = () => {
    if (text.trim() === '') return;
    const question = text;
    setText('');
    void chat.getState().send(question, intent);
  };

  const withSlices = [...messages].reverse().find((m) => (m.slices ?? []).length > 0);
  const deletingTitle = conversations.find((c) => c.id === deleting)?.title;

  return (
    <section className="chat-panel" aria-label="Chat">
      <header className="chat-header">
        <h2>
          <Icon name="message-circle" decorative />
          Chat
        </h2>
        <button type="button" onClick={() => chat.getState().newConversation()}>
          New
        </button>
      </header>

      {conversations.length > 0 && (
        <ConversationList
          conversations={conversations}
          currentId={current?.id ?? null}
          onOpen={(id) => void chat.getState().open(DEFAULT_PROJECT_ID, id)}
          onDelete={setDeleting}
        />
      )}
      {deleting !== null && (
        <div className="chat-confirm" role="alertdialog" aria-label="Delete conversation">
          <p>{`Delete “${deletingTitle ?? 'this conversation'}”? This removes the conversation for good and cannot be undone.`}</p>
          <div className="proposal-actions">
            <button
              type="button"
              className="danger"
              onClick={() => {
                const id = deleting;
                setDeleting(null);
                void chat.getState().remove(DEFAULT_PROJECT_ID, id);
              }}
            >
              Delete
            </button>
            <button type="button" onClick={() => setDeleting(null)}>
              Keep
            </button>
          </div>
        </div>
      )}

      <ol className="chat-messages" ref={list} onScroll={onScroll} aria-label="Messages">
        {messages.length === 0 && !running && <li className="chat-empty">{EMPTY_SENTENCE}</li>}
        {messages.map((message) => (
          <MessageView
            key={message.id}
            message={message}
            turnRunning={running}
            {...(customScript !== undefined ? { customScript } : {})}
            armed={armed}
            onRetry={onRetry}
            onArm={setArmed}
            onConfirm={onConfirm}
            onDisarm={onDisarm}
            onRejectCode={onRejectCode}
            onApplyTree={onApplyTree}
            onDismissTree={onDismissTree}
            onApplyDelivery={onApplyDelivery}
            onDismissDelivery={onDismissDelivery}
          />
        ))}
        {running && (
          <li className="chat-waiting">
            <ProviderWait
              signal={`${messages.length}:${lastMessage?.content.length ?? 0}:${lastMessage?.toolRounds?.length ?? 0}`}
              onStop={() => chat.getState().stop()}
            />
          </li>
        )}
      </ol>
      {lastError !== null && (
        <p className="chat-error" role="alert">
          {lastError}
        </p>
      )}

      {withSlices !== undefined && (
        <ContextBudgetLine slices={withSlices.slices!} maxTokens={(props.budgetTokens ?? contextBudgetTokens)()} />
      )}

      <form
        className="chat-composer"
        onSubmit={(event) => {
          event.preventDefault();
          send();
        }}
      >
        <label className="chat-intent">
          <span>Agent mode:</span>
          <select value={intent} onChange={(event) => setIntent(event.target.value as ChatIntent)}>
            {CHAT_INTENTS.map((value) => (
              <option key={value} value={value}>
                {INTENT_LABELS[value]}
              </option>
            ))}
          </select>
        </label>
        <textarea
          rows={2}
          value={text}
          placeholder="Ask for an implementation, a fix, or an explanation."
          aria-label="Question"
          onChange={(event) => setText(event.target.value)}
        />
        {running ? (
          <button type="button" onClick={() => chat.getState().stop()}>
            Stop
          </button>
        ) : (
          <button type="submit" className="primary" disabled={text.trim() === ''}>
            Send
          </button>
        )}
      </form>
      <WebDoor />
    </section>
  );
}
