// The mapping of an extraction's candidates onto the site's tokens: one row per candidate with a suggested
// id and name, the conflict with an existing token and the user's choice for it; the candidate tokens a
// preview compiles with; and the apply, which writes each ticked row through the store's token actions.
// Pure apart from `applyRows`, which is handed the store's actions.

import { slugify } from '../ir/site';
import { tokenCssName, tokenIdIssue } from '../ir/tokens';
import type { DesignToken, TokenKind } from '../ir/types';
import { isPlainObject } from '../ipc/narrow';
import type { TokenDraft, TokenOutcome, TokenPatch } from '../store/types';
import type { CountedValue, ExtractionPayload } from './model';
import { importedTokenValue } from './values';

export type ConflictChoice = 'replace' | 'keep-both' | 'skip';

export interface DraftRow {
  key: string;
  kind: TokenKind;
  /** The value as the page sent it. */
  value: string;
  /** The value the token would hold, or null when the value does not parse as its kind. */
  tokenValue: string | null;
  /** Why the value cannot become a token; empty when it can. */
  refused: string;
  sourceGroup: string;
  usageCount: number;
  ticked: boolean;
  id: string;
  name: string;
  conflict: boolean;
  choice: ConflictChoice;
}

export const CHOICE_LABELS: Readonly<Record<ConflictChoice, string>> = {
  replace: "Replace the existing token's value",
  'keep-both': 'Keep both under a new id',
  skip: 'Skip',
};

/** color → color, font-family → font-family, radius → radius, anything else → length. */
export function candidateKind(group: string): TokenKind {
  if (group === 'color' || group === 'font-family' || group === 'radius') return group;
  return 'length';
}

/** The slug of "<prefix>-<stem>", the stem being the value (a leading "#" read as "color-") or "token-<i+1>". */
export function suggestTokenId(prefix: string, value: string, index: number): string {
  const slug = slugify(value.replace(/^#/, 'color-'));
  const stem = slug === 'page' ? `token-${index + 1}` : slug;
  return slugify(`${prefix}-${stem}`);
}

/** The extraction package's own contrast report for a colour, as text, or null. */
export function contrastFor(raw: unknown, colour: string): string | null {
  const colors = isPlainObject(raw) ? raw.colors : undefined;
  const palette = isPlainObject(colors) && Array.isArray(colors.palette) ? colors.palette : [];
  const asText = (value: unknown) =>
    value === undefined || value === null ? null : typeof value === 'string' ? value : JSON.stringify(value);
  if (palette.length === 0) return isPlainObject(raw) ? asText(raw.contrast) : null;
  for (const entry of palette) {
    if (!isPlainObject(entry)) continue;
    if (entry.normalized === colour || entry.color === colour) return asText(entry.contrast);
  }
  return null;
}

function row(
  key: string,
  kind: TokenKind,
  candidate: CountedValue,
  id: string,
  name: string,
  siteIds: ReadonlySet<string>,
): DraftRow {
  const checked = importedTokenValue(kind, candidate.value);
  return {
    key,
    kind,
    value: candidate.value,
    tokenValue: checked.value,
    refused: checked.refused,
    sourceGroup: candidate.sourceGroup,
    usageCount: candidate.usageCount,
    ticked: false,
    id,
    name,
    conflict: siteIds.has(id),
    choice: 'skip',
  };
}

/** The rows of a payload against the site's tokens as they are when the mapping opens. */
export function buildDraftRows(payload: ExtractionPayload, siteTokens: readonly DesignToken[]): DraftRow[] {
  const ids = new Set(siteTokens.map((token) => token.id));
  const summary = payload.normalized;
  const rows: DraftRow[] = [];
  summary.colors.forEach((c, i) =>
    rows.push(row(`color-${i}`, 'color', c, suggestTokenId('color', c.value, i), `Imported colour ${i + 1}`, ids)),
  );
  let type = 0;
  summary.typography.families.forEach((c, i) => {
    rows.push(row(`type-${type}`, 'font-family', c, suggestTokenId('font', c.value, i), `Imported font ${i + 1}`, ids));
    type += 1;
  });
  summary.typography.sizes.forEach((c, i) => {
    rows.push(
      row(`type-${type}`, 'length', c, suggestTokenId('text-size', c.value, i), `Imported text size ${i + 1}`, ids),
    );
    type += 1;
  });
  summary.spacing.forEach((c, i) =>
    rows.push(row(`space-${i}`, 'length', c, suggestTokenId('space', c.value, i), `Imported spacing ${i + 1}`, ids)),
  );
  summary.radii.forEach((c, i) =>
    rows.push(row(`radius-${i}`, 'radius', c, suggestTokenId('radius', c.value, i), `Imported radius ${i + 1}`, ids)),
  );
  // The most used colour that can be a token (the last listed among equal counts) is ticked, and every row
  // of the same value.
  let top: DraftRow | null = null;
  for (const r of rows)
    if (r.kind === 'color' && r.tokenValue !== null && (top === null || r.usageCount >= top.usageCount)) top = r;
  if (top !== null) for (const r of rows) if (r.value === top.value && r.tokenValue !== null) r.ticked = true;
  return rows;
}

/** The row with its id edited: slugified as typed, the conflict recomputed. */
export function withRowId(r: DraftRow, typed: string, siteTokens: readonly DesignToken[]): DraftRow {
  const id = typed === '' ? '' : slugify(typed);
  return { ...r, id, conflict: siteTokens.some((token) => token.id === id) };
}

/** The id's problem sentence for a ticked row, or null; the row's own id does not count when it replaces or keeps both. */
export function rowIdIssue(r: DraftRow, siteTokens: readonly DesignToken[]): string | null {
  if (!r.ticked) return null;
  const others = r.conflict && r.choice !== 'skip' ? siteTokens.filter((token) => token.id !== r.id) : siteTokens;
  return tokenIdIssue(r.id, others);
}

function firstFree(id: string, taken: (candidate: string) => boolean): string {
  for (let n = 2; ; n += 1) {
    const candidate = `${id}-${n}`;
    if (!taken(candidate)) return candidate;
  }
}

/** The site's tokens with the ticked rows applied, for the preview. */
export function candidateTokens(rows: readonly DraftRow[], siteTokens: readonly DesignToken[]): DesignToken[] {
  const tokens = siteTokens.map((token) => ({ ...token }));
  const siteIds = new Set(siteTokens.map((token) => token.id));
  for (const r of rows) {
    if (!r.ticked || r.tokenValue === null) continue;
    if (r.conflict) {
      if (r.choice === 'skip') continue;
      if (r.choice === 'replace') {
        const existing = tokens.find((token) => token.id === r.id);
        if (existing !== undefined) existing.value = r.tokenValue;
        continue;
      }
      const id = firstFree(
        r.id,
        (candidate) => siteIds.has(candidate) || tokens.some((token) => token.id === candidate),
      );
      tokens.push({ id, cssName: tokenCssName(id), name: r.name, kind: r.kind, value: r.tokenValue });
      continue;
    }
    if (tokenIdIssue(r.id, tokens) !== null) continue;
    tokens.push({ id: r.id, cssName: tokenCssName(r.id), name: r.name, kind: r.kind, value: r.tokenValue });
  }
  return tokens;
}

export interface TokenWriter {
  tokens: () => readonly DesignToken[];
  addToken: (draft: TokenDraft) => TokenOutcome;
  updateToken: (id: string, patch: TokenPatch) => TokenOutcome;
}

export interface ApplyReport {
  applied: number;
  failed: number;
  sentence: string;
}

/** Writes each ticked row in order; `takenAtOpen` are the site's ids when the mapping opened. */
export function applyRows(rows: readonly DraftRow[], takenAtOpen: Iterable<string>, writer: TokenWriter): ApplyReport {
  const taken = new Set(takenAtOpen);
  let applied = 0;
  let failed = 0;
  const wrote = (outcome: TokenOutcome, id: string) => {
    if (outcome.ok) {
      applied += 1;
      taken.add(id);
    } else failed += 1;
  };
  for (const r of rows) {
    if (!r.ticked) continue;
    if (r.tokenValue === null || (r.conflict && r.choice === 'skip')) {
      failed += 1;
      continue;
    }
    if (r.conflict && r.choice === 'replace') {
      wrote(writer.updateToken(r.id, { value: r.tokenValue }), r.id);
      continue;
    }
    if (!r.conflict && taken.has(r.id)) {
      failed += 1;
      continue;
    }
    const id = r.conflict
      ? firstFree(r.id, (candidate) => taken.has(candidate) || writer.tokens().some((token) => token.id === candidate))
      : r.id;
    wrote(writer.addToken({ id, name: r.name, kind: r.kind, value: r.tokenValue }), id);
  }
  const noun = applied === 1 ? 'token' : 'tokens';
  const sentence =
    failed > 0 ? `${applied} ${noun} applied, ${failed} could not be applied.` : `${applied} ${noun} applied.`;
  return { applied, failed, sentence };
}
