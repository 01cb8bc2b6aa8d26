// Keys typed before a click belong to the field that had the focus when they were typed. A busy web process is
// handed a click ahead of keys it still holds, so without this the rest of a fast typist's burst lands in the
// field the click moved to. Each event's time stamp is the moment the person made it, which tells them apart.

type TextField = HTMLInputElement | HTMLTextAreaElement;

interface Moved {
  /** When the pointer went down, on the events' own clock. */
  at: number;
  /** Where the keys made before that moment go; moved on by a Tab made before it. */
  field: TextField;
}

/** A click this soon after a key into the focused field can come before keys still on their way. */
const TYPING_MS = 1000;

const TEXT_INPUTS = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number', '']);

function isTextField(node: unknown): node is TextField {
  if (node instanceof HTMLTextAreaElement) return !node.readOnly && !node.disabled;
  return (
    node instanceof HTMLInputElement &&
    TEXT_INPUTS.has(node.getAttribute('type') ?? '') &&
    !node.readOnly &&
    !node.disabled
  );
}

/** The text field a Tab (or Shift+Tab) from `field` reaches, in the document's order, or null. */
function nextTextField(field: TextField, back: boolean): TextField | null {
  const all = [...field.ownerDocument.querySelectorAll('input, textarea, select, button, [tabindex]')].filter(
    (node) => node instanceof HTMLElement && node.tabIndex >= 0 && !(node as HTMLButtonElement).disabled,
  );
  const at = all.indexOf(field);
  const next = at < 0 ? undefined : all[back ? at - 1 : at + 1];
  return isTextField(next) ? next : null;
}

/** Types one key into `field` as the browser would have: at its caret, answered by an input event. */
function typeInto(field: TextField, event: KeyboardEvent): boolean {
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  if (event.key === 'Backspace' || event.key === 'Delete') {
    if (start === end) {
      const from = event.key === 'Backspace' ? Math.max(0, start - 1) : start;
      const to = event.key === 'Backspace' ? start : Math.min(field.value.length, start + 1);
      field.setRangeText('', from, to, 'end');
    } else {
      field.setRangeText('', start, end, 'end');
    }
  } else if (event.key === 'a' && (event.ctrlKey || event.metaKey)) {
    field.setSelectionRange(0, field.value.length);
    return true;
  } else if ([...event.key].length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
    field.setRangeText(event.key, start, end, 'end');
  } else {
    return false;
  }
  field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: event.key }));
  return true;
}

/** Listens on `target` (the editor's window) from the capture phase; answers the removal. */
export function installKeysBeforeClick(target: Window = window): () => void {
  let moved: Moved | null = null;
  // When a text field last took a key, so a click counts only while someone is typing.
  let typed: { at: number; field: EventTarget | null } = { at: -Infinity, field: null };
  const onPointerDown = (event: PointerEvent) => {
    const focused = target.document.activeElement;
    // Judged by when the window handled the last key, not when it was made: a busy window hands keys over late.
    const typing = typed.field === focused && performance.now() - typed.at < TYPING_MS;
    moved = typing && isTextField(focused) && event.target !== focused ? { at: event.timeStamp, field: focused } : null;
  };
  const onKeyDown = (event: KeyboardEvent) => {
    // Only a key made before the click and handled after it; the first key made later ends the catch-up.
    if (moved !== null && !(event.timeStamp > 0 && event.timeStamp < moved.at && moved.field.isConnected)) {
      moved = null;
    }
    if (moved === null) {
      if (isTextField(event.target)) typed = { at: performance.now(), field: event.target };
      return;
    }
    if (event.target === moved.field) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Tab') {
      const next = nextTextField(moved.field, event.shiftKey);
      if (next === null) moved = null;
      else moved.field = next;
      return;
    }
    typeInto(moved.field, event);
  };
  target.addEventListener('pointerdown', onPointerDown, true);
  target.addEventListener('keydown', onKeyDown, true);
  return () => {
    target.removeEventListener('pointerdown', onPointerDown, true);
    target.removeEventListener('keydown', onKeyDown, true);
  };
}
