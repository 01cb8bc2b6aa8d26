// The token form (create or edit one token) and the per-kind value field it and the shadow editor share.
// The value field checks nothing; the form checks the name, the value and the id rule, then hands the fields
// to its saver, whose refusal it shows.

import { useState, type ReactNode } from 'react';

import { tokenCssName, tokenIdIssue } from '../../ir/tokens';
import { TOKEN_KINDS, type DesignToken, type TokenKind } from '../../ir/types';
import type { TokenDraft } from '../../store/types';
import { useProjectStore } from '../../store/projectStore';
import { resolveSiteThemes } from '../../ir/site';
import { asHex } from '../../services/styles/colourHex';

/** The kinds the form offers, in its order. */
export const tokenFormKinds: readonly TokenKind[] = [
  'color',
  'length',
  'font-family',
  'font-weight',
  'number',
  'radius',
  'shadow',
  'other',
];

export const NEW_TOKEN_VALUE = '#0f766e';

export interface TokenValueFieldProps {
  kind: TokenKind;
  value: string;
  onChange(value: string): void;
  id?: string;
  testId?: string;
  placeholder?: string;
}

export function TokenValueField({ kind, value, onChange, id, testId, placeholder }: TokenValueFieldProps): ReactNode {
  return (
    <span className="token-value-field">
      {kind === 'color' && (
        <input
          type="color"
          aria-label="Token colour picker"
          value={asHex(value)}
          onChange={(event) => onChange(event.target.value)}
        />
      )}
      <input
        type="text"
        id={id}
        data-testid={testId}
        value={value}
        placeholder={placeholder ?? (kind === 'color' ? '#0f766e' : '1.5rem')}
        onChange={(event) => onChange(event.target.value)}
      />
    </span>
  );
}

export interface TokenFormProps {
  editing: DesignToken | null;
  initialId: string;
  onClose(): void;
  refusal: string | null;
  onSave(fields: TokenDraft): string | null;
  /** The site's tokens, for the id rule. */
  tokens: readonly DesignToken[];
}

/** Said beside the value where the site shows a named theme: the form edits the site's own set, and the canvas
 * draws the theme's copy of the tokens, so an edited value does not show there. */
export function namedThemeNote(themeName: string): string {
  return `This form edits the site's own set of tokens. The canvas shows the theme ${themeName}, which holds its own copy taken when it was added, so a value changed here does not show on the canvas while that theme is shown.`;
}

export function TokenForm({ editing, initialId, onClose, refusal, onSave, tokens }: TokenFormProps): ReactNode {
  const site = useProjectStore((s) => s.site);
  const themes = resolveSiteThemes(site);
  const shownTheme = themes.named ? themes.themes.find((theme) => theme.id === themes.defaultThemeId) : undefined;
  const [id, setId] = useState(editing?.id ?? initialId);
  const [name, setName] = useState(editing?.name ?? '');
  const [kind, setKind] = useState<TokenKind>(editing?.kind ?? 'color');
  const [value, setValue] = useState(editing?.value ?? NEW_TOKEN_VALUE);
  const [description, setDescription] = useState(editing?.description ?? '');
  const [problem, setProblem] = useState<string | null>(null);

  const save = () => {
    if (name.trim() === '') return setProblem('Give the token a name.');
    if (value.trim() === '') return setProblem('Give the token a value.');
    const trimmedId = id.trim();
    if (editing === null || trimmedId !== editing.id) {
      const others = tokens.filter((token) => token.id !== editing?.id);
      const issue = tokenIdIssue(trimmedId, others);
      if (issue !== null) return setProblem(issue);
    }
    const fields: TokenDraft = { id: trimmedId, name: name.trim(), kind, value: value.trim() };
    if (description.trim() !== '') fields.description = description.trim();
    const refused = onSave(fields);
    if (refused !== null) return setProblem(refused);
    setProblem(null);
    onClose();
  };

  const shown = problem ?? refusal;
  const cssName = id.trim() === '' ? '…' : tokenCssName(id.trim());
  const valueId = `token-form-value-${editing?.id ?? 'new'}`;
  return (
    <form
      className="token-form"
      aria-label={editing === null ? 'New token' : `Edit token ${editing.id}`}
      onSubmit={(event) => {
        event.preventDefault();
        save();
      }}
    >
      <label>
        Token id
        <input type="text" value={id} placeholder="brand-primary" onChange={(event) => setId(event.target.value)} />
      </label>
      <p className="theme-hint">{`Declares ${cssName}.`}</p>
      <label>
        Name
        <input type="text" value={name} placeholder="Brand primary" onChange={(event) => setName(event.target.value)} />
      </label>
      <label>
        Kind
        <select value={kind} onChange={(event) => setKind(event.target.value as TokenKind)}>
          {tokenFormKinds
            .filter((each) => TOKEN_KINDS.includes(each))
            .map((each) => (
              <option key={each} value={each}>
                {each}
              </option>
            ))}
        </select>
      </label>
      <label htmlFor={valueId}>Value</label>
      <TokenValueField kind={kind} value={value} onChange={setValue} id={valueId} />
      {shownTheme !== undefined && (
        <p className="notice token-theme-note" data-testid="token-theme-note">
          {namedThemeNote(shownTheme.name)}
        </p>
      )}
      <label>
        Description (optional)
        <input
          type="text"
          value={description}
          placeholder="What this token is for"
          onChange={(event) => setDescription(event.target.value)}
        />
      </label>
      {shown !== null && shown !== '' && (
        <p className="notice notice-error" role="alert">
          {shown}
        </p>
      )}
      <div className="theme-buttons">
        <button type="submit">{editing === null ? 'Create token' : 'Save token'}</button>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      </div>
    </form>
  );
}
