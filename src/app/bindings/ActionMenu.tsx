// The menu that opens when an arrow is completed: what should happen between the two elements. Five routes,
// in descending certainty, all ending in the same kind of draft, and every draft checked by the binding
// checks before anything is written, so no route is a way round them.

import { memo, useEffect, useMemo, useRef, useState } from 'react';

import {
  bindingErrorsFor,
  bindingIdFor,
  caseFor,
  connectorEnds,
  curatedActionsFor,
  declaresLinkedRole,
  manualBindingFor,
  midpointFor,
  pageElements,
  triggerEventFor,
  unconfiguredOutcome,
  type BindingDraft,
  type BindingError,
  type BindingOrigin,
  type ModelSuggestion,
  type OfferedCase,
  type SuggestionOutcome,
} from '../../bindings';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { ElementId, SnippetId } from '../../ir/ids';
import { defaultParamsFor } from '../../ir/place';
import { isRefused } from '../../ir/refusal';
import type { ElementTree } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { FrameRect } from '../../services/canvas/bridgeMessages';
import { bindingUiStore, useBindingUi } from '../../services/bindings/bindingUi';
import { fetchLinkedActionRecords } from '../../services/bindings/linkedRecords';
import { chatStore } from '../../llm/chat/chatStore';
import { askChatAboutConnection, suggestFromModel, type ModelDoor } from '../../services/bindings/modelRoute';
import { elementName, elementTypeOf } from '../../services/bindings/names';

export const LIBRARY_ROUTE_LIMIT = 24;

export interface OfferedFunction {
  record: SnippetV2 | null;
  action: string;
  origin: Exclude<BindingOrigin, 'converted'>;
  suggested: boolean;
  case: OfferedCase;
  label: string;
  description: string;
  key: string;
}

type Loading = { status: 'loading' } | { status: 'loaded'; records: SnippetV2[] };
/** While the records load: one array, so that what is computed from them is not recomputed on every paint. */
const NO_RECORDS: SnippetV2[] = [];

function sourceNote(offer: OfferedFunction): string {
  if (offer.suggested) return 'Suggested by a model — not from the curated library';
  if (offer.origin === 'manual') return 'Hand-written';
  return 'From the curated library';
}

function fromRecord(record: SnippetV2, origin: 'curated' | 'library', key: string): OfferedFunction {
  return {
    record,
    action: String(record.id),
    origin,
    suggested: false,
    case: caseFor(record),
    label: typeof record.name === 'string' ? record.name : String(record.id),
    description: typeof record.description === 'string' ? record.description : '',
    key,
  };
}

function fromSuggestion(suggestion: ModelSuggestion, records: readonly SnippetV2[]): OfferedFunction {
  return {
    record: records.find((record) => record.id === suggestion.action) ?? null,
    action: suggestion.action,
    origin: 'model',
    suggested: true,
    case: 'update',
    label: suggestion.label,
    description: suggestion.description,
    key: suggestion.id,
  };
}

function OfferButton({ offer, onChoose }: { offer: OfferedFunction; onChoose: (offer: OfferedFunction) => void }) {
  return (
    <button
      type="button"
      className={`action-offer${offer.suggested ? ' action-offer-suggested' : ''}`}
      aria-label={`${offer.label}. ${sourceNote(offer)}`}
      data-origin={offer.origin}
      data-suggested={offer.suggested ? 'true' : 'false'}
      data-action={offer.action}
      onClick={() => onChoose(offer)}
    >
      <span className="action-offer-label">{offer.label}</span>
      <span className="action-offer-badge">{offer.suggested ? 'Model suggestion' : 'Curated'}</span>
      {offer.description !== '' && <span className="action-offer-description">{offer.description}</span>}
    </button>
  );
}

/** The draft a choice makes, before any check. */
export function draftForOffer(tree: ElementTree, fromId: string, toId: string, offer: OfferedFunction): BindingDraft {
  const from = fromId as ElementId;
  const to = toId as ElementId;
  const event = triggerEventFor(elementTypeOf(tree, from));
  if (offer.origin === 'manual') {
    const { id: _id, ...manual } = manualBindingFor(bindingIdFor(tree, from, event), from, to, event);
    return manual;
  }
  // The record's parameter defaults come along: a script whose placeholders have no value is never emitted.
  const defaults = offer.record === null ? {} : defaultParamsFor(offer.record);
  return {
    trigger: { element: from, event },
    action: offer.action as SnippetId,
    targets: [to],
    params: { ...defaults, origin: offer.origin, case: offer.case },
    isManual: false,
  };
}

const MENU_WIDTH_PX = 340;
const MENU_HEIGHT_PX = 420;

/** Above the point when there is room for the whole menu there, else hanging below it; never off the left. */
function menuStyle(at: { x: number; y: number }, located: boolean) {
  if (!located) return { left: 8, top: 8 };
  return {
    left: Math.max(8, at.x - MENU_WIDTH_PX / 2),
    top: at.y,
    transform: at.y >= MENU_HEIGHT_PX + 8 ? 'translateY(-100%)' : undefined,
  };
}

export interface ActionMenuProps {
  boxes: readonly FrameRect[];
  /** Suggestions handed in from elsewhere (the chat), shown until the menu's own question is answered. */
  suggestions?: readonly ModelSuggestion[];
  /** The model's door; tests hand in their own. */
  modelDoor?: ModelDoor;
  /** Where the linked-action records come from; tests hand in their own. */
  loadRecords?: () => Promise<SnippetV2[]>;
  /** Where the question also goes as a chat request; tests hand in their own. */
  askChat?: (question: string) => void;
}

const askTheChat = (question: string) => {
  chatStore
    .getState()
    .send(question, 'implement')
    .catch(() => undefined);
};

export const ActionMenu = memo(function ActionMenu({
  boxes,
  suggestions,
  modelDoor,
  loadRecords = fetchLinkedActionRecords,
  askChat = askTheChat,
}: ActionMenuProps) {
  const menu = useBindingUi((s) => s.menu);
  const tree = useProjectStore((s) => s.tree);
  if (menu === null) return null;
  const onPage = pageElements(tree);
  if (!onPage.has(menu.from) || !onPage.has(menu.to)) return null;
  return (
    <OpenMenu
      key={`${menu.from}>${menu.to}`}
      from={menu.from}
      to={menu.to}
      tree={tree}
      boxes={boxes}
      supplied={suggestions ?? []}
      modelDoor={modelDoor}
      loadRecords={loadRecords}
      askChat={askChat}
    />
  );
});

function OpenMenu({
  from,
  to,
  tree,
  boxes,
  supplied,
  modelDoor,
  loadRecords,
  askChat,
}: {
  from: string;
  to: string;
  tree: ElementTree;
  boxes: readonly FrameRect[];
  supplied: readonly ModelSuggestion[];
  modelDoor: ModelDoor | undefined;
  loadRecords: () => Promise<SnippetV2[]>;
  askChat: (question: string) => void;
}) {
  const [loading, setLoading] = useState<Loading>({ status: 'loading' });
  const [refusals, setRefusals] = useState<BindingError[]>([]);
  const [question, setQuestion] = useState('');
  const [outcome, setOutcome] = useState<SuggestionOutcome | null>(null);
  const [busy, setBusy] = useState(false);
  const menuRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    let live = true;
    loadRecords()
      .then((records) => live && setLoading({ status: 'loaded', records }))
      .catch(() => live && setLoading({ status: 'loaded', records: [] }));
    return () => {
      live = false;
    };
  }, [loadRecords]);

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (menuRef.current !== null && event.target instanceof Node && menuRef.current.contains(event.target)) return;
      bindingUiStore.getState().closeMenu();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') bindingUiStore.getState().closeMenu();
    };
    window.addEventListener('mousedown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('mousedown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, []);

  const records = loading.status === 'loaded' ? loading.records : NO_RECORDS;
  const triggerType = elementTypeOf(tree, from);
  const targetType = elementTypeOf(tree, to);
  const event = triggerEventFor(triggerType);
  const curated = useMemo(
    () =>
      curatedActionsFor(records, triggerType, targetType).map((c) =>
        fromRecord(c.snippet, 'curated', `curated-${String(c.snippet.id)}`),
      ),
    [records, triggerType, targetType],
  );
  const library = useMemo(
    () =>
      records
        .filter(declaresLinkedRole)
        .slice(0, LIBRARY_ROUTE_LIMIT)
        .map((r) => fromRecord(r, 'library', `library-${String(r.id)}`)),
    [records],
  );
  const shownSuggestions = (outcome !== null && !isRefused(outcome) ? outcome.suggestions : supplied).map((s) =>
    fromSuggestion(s, records),
  );
  const triggerName = elementName(tree, from);
  const targetName = elementName(tree, to);

  const choose = (offer: OfferedFunction) => {
    const store = projectStore.getState();
    if (offer.record !== null) store.registerSnippet(offer.record);
    const current = projectStore.getState();
    const draft = draftForOffer(current.tree, from, to, offer);
    const errors = bindingErrorsFor(draft, current.tree, current.snippetRegistry());
    if (errors.length > 0) {
      setRefusals(errors);
      return;
    }
    const id = current.addBinding(draft);
    bindingUiStore.getState().selectBinding(id);
    bindingUiStore.getState().closeMenu();
  };

  const ask = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const libraryActions = curatedActionsFor(records, triggerType, targetType).map((c) => String(c.snippet.id));
      const request = {
        trigger: from as ElementId,
        triggerType,
        target: to as ElementId,
        targetType,
        event,
        question: question.trim(),
      };
      const outcome = await suggestFromModel(request, libraryActions, modelDoor);
      setOutcome(outcome);
      // With a model set up, the chat is asked too; its answer is prose and binds nothing.
      if (outcome.refused !== unconfiguredOutcome(request).refused) askChat(askChatAboutConnection(request));
    } catch (error) {
      setOutcome({ refused: error instanceof Error ? error.message : String(error), note: '', suggestions: [] });
    } finally {
      setBusy(false);
    }
  };

  const startBox = boxes.find((b) => b.id === from);
  const endBox = boxes.find((b) => b.id === to);
  let at = { x: 8, y: 8 };
  if (startBox !== undefined && endBox !== undefined) {
    const [a, b] = connectorEnds(startBox, endBox);
    const mid = midpointFor(a, b);
    at = { x: mid.x, y: mid.y - 12 };
  }
  const manualOffer: OfferedFunction = {
    record: null,
    action: '',
    origin: 'manual',
    suggested: false,
    case: 'manual',
    label: `Write it myself: ${triggerName} on ${event} to ${targetName}`,
    description: 'Opens an editor with both element identifiers already bound.',
    key: 'manual',
  };
  const title = `What should happen between ${triggerName} and ${targetName}?`;

  return (
    <div
      className="action-menu"
      role="dialog"
      aria-label={title}
      data-testid="action-menu"
      ref={menuRef}
      style={menuStyle(at, startBox !== undefined && endBox !== undefined)}
    >
      <p className="action-menu-title">{title}</p>
      {refusals.length > 0 && (
        <div className="action-menu-refusals" role="alert">
          <strong>That connection would not work</strong>
          <ul>
            {refusals.map((refusal, i) => (
              <li key={i} data-code={refusal.code}>
                <code>{refusal.code}</code> {refusal.message}
              </li>
            ))}
          </ul>
        </div>
      )}
      <section aria-label="Pre-made connection functions">
        <h3>Pre-made connection functions</h3>
        {curated.length === 0 && (
          <p className="props-note">
            {loading.status === 'loading'
              ? 'Reading the library…'
              : 'No curated function matches this pair. The library below lists every linked-action snippet.'}
          </p>
        )}
        {curated.map((offer) => (
          <OfferButton key={offer.key} offer={offer} onChoose={choose} />
        ))}
        <button type="button" onClick={() => bindingUiStore.getState().closeMenu()}>
          Cancel
        </button>
      </section>
      <section aria-label="Ask a model">
        <h3>Ask a model</h3>
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void ask();
          }}
        >
          <label>
            What should happen when these connect?
            <input type="text" value={question} onChange={(e) => setQuestion(e.target.value)} />
          </label>{' '}
          <button type="submit" disabled={busy} aria-busy={busy}>
            Ask
          </button>
        </form>
      </section>
      <section aria-label="Choose from the library">
        <h3>Choose from the library</h3>
        {loading.status === 'loaded' && library.length === 0 && (
          <p className="props-note">The library holds no linked-action snippets.</p>
        )}
        {library.map((offer) => (
          <OfferButton key={offer.key} offer={offer} onChoose={choose} />
        ))}
      </section>
      <section aria-label="Suggested by a model">
        <h3>Suggested by a model</h3>
        {busy && (
          <p className="props-note" role="status">
            Asking the model…
          </p>
        )}
        {outcome !== null && (
          <p className="props-note" role="status" data-testid="model-route-reason">
            {isRefused(outcome) ? outcome.refused : outcome.note}
          </p>
        )}
        {outcome === null && !busy && supplied.length === 0 && (
          <p className="props-note">
            Ask the question above, or take one of the curated functions, which need no model at all.
          </p>
        )}
        {shownSuggestions.map((offer) => (
          <OfferButton key={offer.key} offer={offer} onChoose={choose} />
        ))}
      </section>
      <section aria-label="Manual code">
        <h3>Manual code</h3>
        <p className="props-note">
          Write the JavaScript yourself. Both element identifiers are already bound in scope, so this is a body to edit
          rather than one to write.
        </p>
        <OfferButton offer={manualOffer} onChoose={choose} />
      </section>
    </div>
  );
}
