import { describe, expect, it } from 'vitest';

import { deepFreeze } from './testSupport';
import { proposalsFromMemory, rememberPlacement, type RememberedPlacement } from './trackedMemory';
import type { ElementId, PageId } from './types';

function placed(elementId: string, widthPx: number, left = '10vw', pageId = 'home'): RememberedPlacement {
  return {
    pageId: pageId as PageId,
    elementId: elementId as ElementId,
    widthPx,
    geometry: { left, top: '5vh', width: '30vw', height: '30vw' },
  };
}

describe('rememberPlacement', () => {
  it('keeps only the later placement of one element at one width, at the end', () => {
    const entries = deepFreeze([placed('D-1-D-1', 390), placed('D-1-D-2', 390)]);
    const next = rememberPlacement(entries, placed('D-1-D-1', 390, '20vw'));
    expect(next.map((e) => `${e.elementId}:${e.geometry.left}`)).toEqual(['D-1-D-2:10vw', 'D-1-D-1:20vw']);
  });

  it('keeps placements at other widths and on other pages', () => {
    const entries = deepFreeze([
      placed('D-1-D-1', 390),
      placed('D-1-D-1', 820),
      placed('D-1-D-1', 390, '1vw', 'about'),
    ]);
    const next = rememberPlacement(entries, placed('D-1-D-1', 390, '20vw'));
    expect(next.map((e) => `${e.pageId}@${e.widthPx}:${e.geometry.left}`)).toEqual([
      'home@820:10vw',
      'about@390:1vw',
      'home@390:20vw',
    ]);
  });
});

describe('proposalsFromMemory', () => {
  const targets = [
    { target: 'phone-portrait', widthPx: 390 },
    { target: 'phone-small', widthPx: 360 },
    { target: 'phone-wide', widthPx: 420 },
  ];

  it('proposes each placement at the target nearest its width, the first on a tie', () => {
    const proposals = proposalsFromMemory(
      [placed('D-1-D-1', 400), placed('D-1-D-2', 375), placed('D-1-D-3', 1366), placed('D-1-D-4', 100)],
      targets,
    );
    expect(proposals.map((p) => `${p.elementId}@${p.target}`)).toEqual([
      'D-1-D-1@phone-portrait',
      'D-1-D-2@phone-portrait', // 15 from both 390 and 360
      'D-1-D-3@phone-wide',
      'D-1-D-4@phone-small',
    ]);
  });

  it('writes the declared values as they are', () => {
    const entry = { ...placed('D-1-D-1', 390), geometry: { left: '12.5vw', top: 40, width: '120px', height: '30vw' } };
    expect(proposalsFromMemory([entry], targets)).toEqual([
      {
        elementId: 'D-1-D-1',
        target: 'phone-portrait',
        rationale: 'Placed at 12.5vw, 40 (120px × 30vw) for a tracked width of 390px.',
      },
    ]);
  });

  it('proposes nothing without targets', () => {
    expect(proposalsFromMemory([placed('D-1-D-1', 390)], [])).toEqual([]);
  });
});
