import { describe, expect, it } from 'vitest';

import { storeWith } from '../store/storeTestSupport';
import {
  applyRows,
  buildDraftRows,
  candidateKind,
  candidateTokens,
  contrastFor,
  rowIdIssue,
  suggestTokenId,
  withRowId,
  type DraftRow,
} from './mapping';
import { emptySummary, type ExtractionPayload, type NormalizedSummary } from './model';

function payload(summary: Partial<NormalizedSummary>, raw: unknown = null): ExtractionPayload {
  return {
    raw,
    normalized: { ...emptySummary(), ...summary },
    provenance: { url: 'http://127.0.0.1:8123/', dembrandtVersion: '0.18.0', finishedAt: '2026-12-14T09:00:00Z' },
  };
}
const v = (value: string, usageCount = 1, sourceGroup = 'colors.palette') => ({ value, usageCount, sourceGroup });

describe('suggested ids and kinds', () => {
  it.each([
    ['color', '#3366ff', 0, 'color-color-3366ff'],
    ['space', '16px', 0, 'space-page-16px'],
    ['font', 'Playfair Display', 1, 'font-playfair-display'],
    ['radius', '!!!', 4, 'radius-token-5'],
  ])('%s %j gives %s', (prefix, value, index, id) => {
    expect(suggestTokenId(prefix, value, index)).toBe(id);
  });
  it('maps kinds', () => {
    expect(['color', 'font-family', 'radius', 'length', 'spacing'].map(candidateKind)).toEqual([
      'color',
      'font-family',
      'radius',
      'length',
      'length',
    ]);
  });
});

describe('the rows of an extraction', () => {
  const summary = payload({
    colors: [v('#111111', 5), v('#e4572e', 9), v('#17bebb', 9), v('red; } body { display: none', 20)],
    typography: {
      families: [v('Brandface', 3, 'typography.styles')],
      sizes: [v('48px (3.00rem)', 1, 'typography.styles')],
    },
    spacing: [v('16px', 2, 'spacing.commonValues')],
    radii: [v('12px', 1, 'borderRadius.values')],
  });

  it('ticks the most used colour (the last of equals) and refuses a hostile value with its sentence', () => {
    const rows = buildDraftRows(summary, []);
    expect(rows.map((row) => [row.key, row.kind, row.id, row.name, row.ticked])).toEqual([
      ['color-0', 'color', 'color-color-111111', 'Imported colour 1', false],
      ['color-1', 'color', 'color-color-e4572e', 'Imported colour 2', false],
      ['color-2', 'color', 'color-color-17bebb', 'Imported colour 3', true],
      ['color-3', 'color', 'color-red-body-display-none', 'Imported colour 4', false],
      ['type-0', 'font-family', 'font-brandface', 'Imported font 1', false],
      ['type-1', 'length', 'text-size-page-48px-3-00rem', 'Imported text size 1', false],
      ['space-0', 'length', 'space-page-16px', 'Imported spacing 1', false],
      ['radius-0', 'radius', 'radius-page-12px', 'Imported radius 1', false],
    ]);
    expect(rows[3].tokenValue).toBeNull();
    expect(rows[3].refused).toContain('is not a colour this app takes');
    expect(rows[5].tokenValue).toBe('48px');
  });

  it('keeps a hostile value out of the preview and the site even when it is ticked', () => {
    const rows = buildDraftRows(summary, []).map((row) => ({ ...row, ticked: true }));
    const tokens = candidateTokens(rows, []);
    expect(tokens.map((token) => token.value)).not.toContain('red; } body { display: none');
    const store = storeWith({ home: [] });
    const report = applyRows(rows, [], writer(store));
    expect(report).toEqual({ applied: 7, failed: 1, sentence: '7 tokens applied, 1 could not be applied.' });
    expect(store.getState().site.tokens.map((token) => token.value)).toEqual(
      expect.not.arrayContaining(['red; } body { display: none']),
    );
  });

  it('reads the contrast report of a colour, and the top-level one only without a palette', () => {
    const raw = {
      colors: {
        palette: [
          { color: '#FFF', normalized: '#ffffff', contrast: { onWhite: 1 } },
          { color: 'red', contrast: 'AA' },
        ],
      },
      contrast: 'top',
    };
    expect(contrastFor(raw, '#ffffff')).toBe('{"onWhite":1}');
    expect(contrastFor(raw, 'red')).toBe('AA');
    expect(contrastFor(raw, 'blue')).toBeNull();
    expect(contrastFor({ contrast: 'top' }, 'blue')).toBe('top');
  });
});

function writer(store: ReturnType<typeof storeWith>) {
  return {
    tokens: () => store.getState().site.tokens,
    addToken: (draft: Parameters<ReturnType<typeof store.getState>['addToken']>[0]) => store.getState().addToken(draft),
    updateToken: (id: string, patch: { value?: string }) => store.getState().updateToken(id, patch),
  };
}

describe('conflicts, the preview tokens and the apply', () => {
  function conflicted(choice: DraftRow['choice']): { store: ReturnType<typeof storeWith>; rows: DraftRow[] } {
    const store = storeWith({ home: [] });
    store.getState().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#000000' });
    store.getState().addToken({ id: 'brand-2', name: 'Brand 2', kind: 'color', value: '#000001' });
    const site = store.getState().site.tokens;
    const rows = buildDraftRows(payload({ colors: [v('#e4572e', 3)] }), site).map((row) => ({
      ...withRowId(row, 'Brand', site),
      choice,
    }));
    return { store, rows };
  }

  it('replaces the existing value', () => {
    const { store, rows } = conflicted('replace');
    expect(rows[0].conflict).toBe(true);
    expect(rowIdIssue(rows[0], store.getState().site.tokens)).toBeNull();
    expect(candidateTokens(rows, store.getState().site.tokens).find((t) => t.id === 'brand')?.value).toBe('#e4572e');
    expect(applyRows(rows, ['brand', 'brand-2'], writer(store)).sentence).toBe('1 token applied.');
    expect(store.getState().site.tokens.find((t) => t.id === 'brand')?.value).toBe('#e4572e');
  });

  it('keeps both under the first free id, in the preview and on apply', () => {
    const { store, rows } = conflicted('keep-both');
    expect(candidateTokens(rows, store.getState().site.tokens).map((t) => t.id)).toEqual([
      'brand',
      'brand-2',
      'brand-3',
    ]);
    applyRows(rows, ['brand', 'brand-2'], writer(store));
    expect(store.getState().site.tokens.map((t) => [t.id, t.value])).toEqual([
      ['brand', '#000000'],
      ['brand-2', '#000001'],
      ['brand-3', '#e4572e'],
    ]);
  });

  it('counts a ticked skip among those not applied, and refuses the second of two rows with one new id', () => {
    const { store, rows } = conflicted('skip');
    expect(applyRows(rows, ['brand', 'brand-2'], writer(store)).sentence).toBe(
      '0 tokens applied, 1 could not be applied.',
    );
    const twins = buildDraftRows(payload({ colors: [v('#e4572e', 3), v('#17bebb', 3)] }), []).map((row) => ({
      ...row,
      ticked: true,
      id: 'same',
    }));
    const fresh = storeWith({ home: [] });
    expect(applyRows(twins, [], writer(fresh)).sentence).toBe('1 token applied, 1 could not be applied.');
    expect(fresh.getState().site.tokens.map((t) => [t.id, t.value])).toEqual([['same', '#e4572e']]);
  });
});
