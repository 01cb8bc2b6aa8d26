// The token-aware field of one style property: a colour picker, a select or a text field by the catalogue's
// editor, the token behind a reference with "Detach to literal", and the choice of an eligible token. It
// writes into the element's own bag or one state's bag, never the other. A typing burst in the text field
// is one undo step: the first write opens a gesture and leaving the field (or the field going away) closes it.

import { useEffect, useRef, useState, type ReactNode } from 'react';

import { isRefused } from '../../ir/refusal';
import { propertyEntry } from '../../ir/styling';
import { tokenIdFromRef, tokenRefFor } from '../../ir/tokens';
import type { DesignToken, Element, ElementId, ElementState } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { asHex } from '../../services/styles/colourHex';
import { couldStillBecomeValid, parseFieldText, type FieldEditor } from '../../services/styles/fieldParsers';

export interface TokenFieldProps {
  element: Element;
  /** The CSS property written. */
  property: string;
  label: string;
  placeholder?: string;
  choices?: ReadonlyArray<readonly [string, string]>;
  /** A state's bag; absent: the element's own bag. */
  state?: ElementState;
}

type StyleValue = string | number | null;

/** The declared value in the chosen bag, as text, or null. */
export function declaredIn(element: Element, property: string, state?: ElementState): string | null {
  const bag = state === undefined ? element.style : element.states?.[state];
  if (bag === undefined || bag === null || !Object.prototype.hasOwnProperty.call(bag, property)) return null;
  const value: unknown = bag[property];
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return null;
}

/** Writes into the chosen bag only. */
export function writeStyleValue(elementId: ElementId, property: string, value: StyleValue, state?: ElementState): void {
  const store = projectStore.getState();
  if (state === undefined) store.setStyle(elementId, { [property]: value });
  else store.setStateStyle(elementId, state, { [property]: value });
}

const NO_TOKENS: readonly DesignToken[] = [];

function textEditorOf(editor: string): FieldEditor {
  return editor === 'length' || editor === 'number' ? editor : 'text';
}

export function TokenField({ element, property, label, placeholder, choices, state }: TokenFieldProps): ReactNode {
  const tokens = useProjectStore((s) => s.site.tokens) ?? NO_TOKENS;
  const entry = propertyEntry(property);
  const editor = entry?.editor ?? 'text';
  const kinds = entry?.tokenKinds ?? [];
  const declared = declaredIn(element, property, state);
  const referencedId = tokenIdFromRef(declared);
  const referenced = referencedId === null ? undefined : tokens.find((token) => token.id === referencedId);
  const eligible = tokens.filter((token) => kinds.includes(token.kind));

  const [draft, setDraft] = useState<string | null>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  // The draft and refusal belong to one element, property and bag.
  const identity = `${element.id}\u0000${property}\u0000${state ?? ''}`;
  const [shownFor, setShownFor] = useState(identity);
  if (shownFor !== identity) {
    setShownFor(identity);
    setDraft(null);
    setRefusal(null);
  }

  // The open typing burst: the gesture this field began, if any.
  const burst = useRef(false);
  const closeBurst = () => {
    if (!burst.current) return;
    burst.current = false;
    const store = projectStore.getState();
    if (store.gesture !== null) store.endGesture();
  };
  useEffect(() => closeBurst, [identity]);

  const write = (value: StyleValue) => writeStyleValue(element.id, property, value, state);
  const writeInBurst = (value: StyleValue) => {
    const store = projectStore.getState();
    if (!burst.current && store.gesture === null) {
      store.beginGesture(`Edit ${label}`);
      burst.current = true;
    }
    write(value);
  };

  const textEditor = textEditorOf(editor);
  const onType = (text: string) => {
    setDraft(text);
    if (text.trim() === '') {
      setRefusal(null);
      writeInBurst(null);
      return;
    }
    const parsed = parseFieldText(textEditor, text);
    if (!isRefused(parsed)) {
      setRefusal(null);
      writeInBurst(parsed.value);
    } else {
      setRefusal(couldStillBecomeValid(textEditor, text) ? null : parsed.refused);
    }
  };
  const onCommit = () => {
    if (draft !== null) {
      if (draft.trim() === '') {
        setDraft(null);
        setRefusal(null);
        writeInBurst(null);
      } else {
        const parsed = parseFieldText(textEditor, draft);
        if (isRefused(parsed)) setRefusal(parsed.refused);
        else {
          writeInBurst(parsed.value);
          setDraft(null);
          setRefusal(null);
        }
      }
    }
    closeBurst();
  };

  const fieldId = `token-field-${element.id}-${state ?? 'base'}-${property}`;
  let control: ReactNode;
  if (editor === 'colour') {
    control =
      referencedId !== null && referenced === undefined ? null : (
        <input
          type="color"
          id={fieldId}
          aria-label={`${label} picker`}
          value={asHex(referenced !== undefined ? referenced.value : declared)}
          onChange={(event) => {
            setDraft(null);
            setRefusal(null);
            // A drag through the picker's colours is one undo step, like a typing burst.
            writeInBurst(event.target.value);
          }}
          onBlur={closeBurst}
        />
      );
  } else if (editor === 'choice' && choices !== undefined && choices.length > 0) {
    const current = declared ?? entry?.initial ?? '';
    const answers = choices.some(([value]) => value === current) ? choices : [...choices, [current, current] as const];
    control = (
      <select id={fieldId} aria-label={label} value={current} onChange={(event) => write(event.target.value)}>
        {answers.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    );
  } else {
    const shown = draft ?? (referenced !== undefined ? referenced.value : (declared ?? ''));
    control = (
      <input
        type="text"
        id={fieldId}
        aria-label={label}
        value={shown}
        placeholder={placeholder}
        aria-invalid={refusal !== null}
        onChange={(event) => onType(event.target.value)}
        onBlur={onCommit}
        onKeyDown={(event) => {
          if (event.key === 'Enter') onCommit();
        }}
      />
    );
  }

  return (
    <div className="token-field" data-property={property}>
      <label className="token-field-label" htmlFor={fieldId}>
        {label}
      </label>
      {control}
      {refusal !== null && (
        <p className="token-field-refusal" role="alert">
          {refusal}
        </p>
      )}
      {referenced !== undefined && (
        <p className="token-field-token">
          {`From token ${referenced.name} (${referenced.id}) — ${referenced.value}. `}
          <button
            type="button"
            onClick={() => {
              setDraft(null);
              setRefusal(null);
              write(referenced.value);
            }}
          >
            Detach to literal
          </button>
        </p>
      )}
      {eligible.length > 0 && (
        <label className="token-field-select">
          Token
          <select
            aria-label={`${label} token`}
            value={referenced !== undefined ? referenced.id : ''}
            onChange={(event) => {
              const id = event.target.value;
              if (id === '') return;
              setDraft(null);
              setRefusal(null);
              write(tokenRefFor(id));
            }}
          >
            <option value="">Literal…</option>
            {eligible.map((token) => (
              <option key={token.id} value={token.id}>{`${token.name} (${token.value})`}</option>
            ))}
          </select>
        </label>
      )}
    </div>
  );
}
