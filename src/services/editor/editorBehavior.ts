// How the code editor behaves while the user types: nothing ever pops up or completes on its own, and the
// only diagnostics are the language worker's and the PHP check's. Plain data and small functions, so the
// rules are tested without loading the editor.

export const EDITOR_BEHAVIOR_RULES = [
  'no-inline-completion',
  'no-ghost-text',
  'no-typing-triggered-popups',
  'diagnostics-are-deterministic-only',
  'review-findings-go-to-chat-only',
] as const;

export const INLINE_GUARD_SENTENCE =
  'Inline completions are disabled in this editor: suggestions never appear while typing.';

export const DEFAULT_LINT_DELAY_MS = 1200;
export const EDITOR_HEIGHT_PX = 180;
export const MODEL_SCHEME = 'quindel://';

/** The editor option keys this module sets; a loose record so the rules are checked without the editor's types. */
export type EditorOptionBag = Record<string, unknown>;

/** The switches that keep typing free of pop-ups and ghost text. */
export function behaviorOptions(): EditorOptionBag {
  return {
    inlineSuggest: { enabled: false },
    suggestOnTriggerCharacters: false,
    quickSuggestions: { other: false, comments: false, strings: false },
    parameterHints: { enabled: false },
    // Not among the four the check demands, but each could still open a list while typing.
    wordBasedSuggestions: 'off',
    snippetSuggestions: 'none',
    acceptSuggestionOnEnter: 'off',
    tabCompletion: 'off',
  };
}

export const EDITOR_OPTIONS: EditorOptionBag = {
  ...behaviorOptions(),
  fontSize: 12,
  minimap: { enabled: false },
  scrollBeyondLastLine: false,
  automaticLayout: true,
  tabSize: 2,
};

export const READ_ONLY_OPTIONS: EditorOptionBag = {
  ...EDITOR_OPTIONS,
  readOnly: true,
  lineNumbers: 'off',
  folding: true,
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function explicitlyDisabled(value: unknown): boolean {
  return isRecord(value) && value.enabled === false;
}

/** True only when all four typing pop-up switches are explicitly off; an absent switch counts as on. */
export function isInlineSuggestionOff(options: EditorOptionBag | null | undefined): boolean {
  if (!isRecord(options)) return false;
  const quick = options.quickSuggestions;
  const quickOff =
    quick === false ||
    (isRecord(quick) && quick.other === false && quick.comments === false && quick.strings === false);
  return (
    explicitlyDisabled(options.inlineSuggest) &&
    options.suggestOnTriggerCharacters === false &&
    quickOff &&
    explicitlyDisabled(options.parameterHints)
  );
}

/** The part of the editor's languages namespace the guard touches. */
export interface InlineCompletionLanguages {
  registerInlineCompletionsProvider?: (...args: never[]) => unknown;
}

/** Replaces the inline-completion registration by one that refuses, so nothing can add ghost text later. */
export function guardNoInlineCompletion(namespace: object): void {
  const languages = namespace as InlineCompletionLanguages;
  if (typeof languages.registerInlineCompletionsProvider !== 'function') return;
  const refuse = () => {
    throw new Error(INLINE_GUARD_SENTENCE);
  };
  try {
    Object.defineProperty(languages, 'registerInlineCompletionsProvider', {
      value: refuse,
      configurable: true,
      writable: true,
    });
  } catch {
    // A frozen namespace keeps its own function only if it cannot be replaced at all; an assignment is the last try.
    (languages as { registerInlineCompletionsProvider: unknown }).registerInlineCompletionsProvider = refuse;
  }
}
