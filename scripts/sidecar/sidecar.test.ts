// @vitest-environment node
// The sidecars' own pieces: the shipped render sidecar is the build of its present source, and the extraction's
// summary of a raw result follows the import dialog's rules.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
// @ts-expect-error a plain module
import { buildRenderSidecar, SIDECAR_OUT } from './build.mjs';
// @ts-expect-error a plain module
import { normalizeExtraction } from '../../resources/sidecar/lib/normalize.mjs';

describe('the render sidecar', () => {
  it('is the build of its source (run node scripts/sidecar/build.mjs after editing it)', async () => {
    const built: string = await buildRenderSidecar(false);
    expect(readFileSync(SIDECAR_OUT, 'utf8')).toBe(built);
  });
});

describe('normalizeExtraction', () => {
  it('counts colours, type, spacing and radii by the dialog rules', () => {
    const raw = {
      colors: { palette: [{ color: '#FFF', normalized: '#ffffff', count: 3 }, { color: 'red' }, { count: 2 }, 7] },
      typography: {
        styles: [
          { family: 'Inter', size: '16px', count: 2 },
          { family: 'Serif', size: '20px', count: 4 },
          { family: 'Inter', count: 3 },
          { family: '', size: '16px' },
        ],
      },
      spacing: { commonValues: [{ px: '8px', display: '8px', count: 4 }, { px: 12 }, { display: '' }, { px: null }] },
      borderRadius: {
        values: [
          { value: 4 },
          { value: '8px', count: 2 },
          { value: '0.5rem' },
          { value: '-2px' },
          { value: 'auto' },
          { value: Number.NaN },
        ],
      },
    };
    expect(normalizeExtraction(raw)).toEqual({
      colors: [
        { value: '#ffffff', usageCount: 3, sourceGroup: 'colors.palette' },
        { value: 'red', usageCount: 0, sourceGroup: 'colors.palette' },
      ],
      typography: {
        families: [
          { value: 'Inter', usageCount: 5, sourceGroup: 'typography.styles' },
          { value: 'Serif', usageCount: 4, sourceGroup: 'typography.styles' },
        ],
        sizes: [
          { value: '20px', usageCount: 4, sourceGroup: 'typography.styles' },
          { value: '16px', usageCount: 3, sourceGroup: 'typography.styles' },
        ],
      },
      spacing: [
        { value: '8px', usageCount: 4, sourceGroup: 'spacing.commonValues' },
        { value: '12', usageCount: 0, sourceGroup: 'spacing.commonValues' },
      ],
      radii: [
        { value: '4', usageCount: 0, sourceGroup: 'borderRadius.values' },
        { value: '8px', usageCount: 2, sourceGroup: 'borderRadius.values' },
        { value: '0.5rem', usageCount: 0, sourceGroup: 'borderRadius.values' },
      ],
    });
    expect(normalizeExtraction(null)).toEqual({
      colors: [],
      typography: { families: [], sizes: [] },
      spacing: [],
      radii: [],
    });
  });
});
