import { describe, expect, it } from 'vitest';

import type { ScalingDecision } from '../../ir/types';
import {
  addedView,
  afterRemoval,
  committedSize,
  devicePicture,
  figureName,
  movedEnough,
  overflowMarker,
  stripBudget,
  stripStatus,
  waitingDecisions,
} from './deviceStripModel';

describe('the strip scales each frame into its budget', () => {
  it.each([
    // label, box, measured column width, scale, picture width, picture height
    [
      'a phone in a 340 px column, held by its height',
      { widthPx: 390, heightPx: 844 },
      340,
      340 / 844,
      390 * (340 / 844),
      340,
    ],
    [
      'a desktop in a 340 px column, held by its width',
      { widthPx: 1440, heightPx: 900 },
      340,
      340 / 1440,
      340,
      900 * (340 / 1440),
    ],
    [
      'a desktop without a measurement uses the default 340 budget',
      { widthPx: 1440, heightPx: 900 },
      null,
      340 / 1440,
      340,
      212.5,
    ],
    ['a small box is never drawn larger than itself', { widthPx: 240, heightPx: 240 }, 600, 1, 240, 240],
    ['a measured width is rounded to whole pixels', { widthPx: 1000, heightPx: 500 }, 299.6, 300 / 1000, 300, 150],
    ['a tablet portrait in a wide column fills the square', { widthPx: 768, heightPx: 1024 }, 512, 0.5, 384, 512],
  ])('%s', (_label, box, measured, scale, width, height) => {
    const picture = devicePicture(box, stripBudget(measured));
    expect(picture.scale).toBeCloseTo(scale, 10);
    expect(picture.pictureWidthPx).toBeCloseTo(width, 6);
    expect(picture.pictureHeightPx).toBeCloseTo(height, 6);
    // The window is the picture plus its border, exactly as high (never cropped); the figure adds its chrome.
    expect(picture.windowWidthPx).toBeCloseTo(width + 2, 6);
    expect(picture.windowHeightPx).toBeCloseTo(height, 6);
    expect(picture.figureWidthPx).toBeCloseTo(width + 12, 6);
    expect(picture.pictureWidthPx).toBeLessThanOrEqual(stripBudget(measured).widthPx + 1e-9);
    expect(picture.pictureHeightPx).toBeLessThanOrEqual(stripBudget(measured).heightPx + 1e-9);
  });

  it('treats a measurement of nothing as no measurement', () => {
    expect(stripBudget(0)).toEqual({ widthPx: 340, heightPx: 340 });
    expect(stripBudget(Number.NaN)).toEqual({ widthPx: 340, heightPx: 340 });
  });

  it('ignores a box that moved less than 2 px on both axes', () => {
    expect(movedEnough(null, { width: 10, height: 10 })).toBe(true);
    expect(movedEnough({ width: 300, height: 200 }, { width: 301.5, height: 198.5 })).toBe(false);
    expect(movedEnough({ width: 300, height: 200 }, { width: 302, height: 200 })).toBe(true);
  });
});

describe('the strip texts', () => {
  it('counts what is shown and what overflows', () => {
    expect(stripStatus(4, 0)).toBe('4 of 4 shown · nothing overflows');
    expect(stripStatus(2, 1)).toBe('2 of 4 shown · 1 overflowing');
    expect(figureName('Phone portrait', { widthPx: 390, heightPx: 844 }, 3)).toBe(
      'Phone portrait, 390 by 844 at 3 times',
    );
  });

  it.each([
    [
      { scrollWidth: 410, clientWidth: 390, scrollHeight: 844, clientHeight: 844 },
      'Overflow: content is 20px wider than the 390px viewport.',
    ],
    [{ scrollWidth: 390, clientWidth: 390, scrollHeight: 900, clientHeight: 844 }, null],
    [
      { scrollWidth: 400, clientWidth: 390, scrollHeight: 850, clientHeight: 844 },
      'Overflow: content is 10px wider than the 390px viewport.',
    ],
    [{ scrollWidth: 390, clientWidth: 390, scrollHeight: 844, clientHeight: 844 }, null],
  ])('marks an overflow reading %#', (reading, text) => {
    expect(overflowMarker(reading)).toBe(text);
  });
});

describe('views and their decisions', () => {
  const record = (elementId: string, target: string, resolved: boolean) =>
    ({ elementId, target, resolved }) as ScalingDecision;
  const plan = {
    decisions: [
      record('a', 'phone-portrait', false),
      record('b', 'phone-portrait', true),
      record('c', 'phone-portrait', false),
      record('a', 'x', false),
    ],
  };

  it('counts waiting decisions only below the breakpoint', () => {
    expect(waitingDecisions('phone-portrait', 390, plan)).toBe(2);
    expect(waitingDecisions('phone-portrait', 768, plan)).toBe(0);
    expect(waitingDecisions('phone-portrait', 0, plan)).toBe(0);
    expect(waitingDecisions('phone-portrait', 390, null)).toBe(0);
  });

  it('hands the edit to the first other view when the edited one is removed', () => {
    expect(afterRemoval(['desktop', 'laptop', 'phone-portrait'], 'desktop', 'desktop')).toEqual({
      ids: ['laptop', 'phone-portrait'],
      editedId: 'laptop',
    });
    expect(afterRemoval(['desktop', 'laptop'], 'laptop', 'desktop')).toEqual({ ids: ['laptop'], editedId: 'laptop' });
    expect(afterRemoval(['desktop'], 'desktop', 'desktop')).toEqual({ ids: [], editedId: 'desktop' });
  });

  it.each([
    ['1512', 'width', { widthPx: 1512, heightPx: 900 }],
    ['100', 'width', { widthPx: 240, heightPx: 900 }],
    ['99999', 'height', { widthPx: 1440, heightPx: 4096 }],
    ['', 'width', null],
    ['abc', 'width', null],
  ] as const)('commits %j into the %s field', (text, axis, expected) => {
    expect(committedSize(text, { widthPx: 1440, heightPx: 900 }, axis)).toEqual(expected);
  });

  it('changes nothing for a viewport without a box', () => {
    expect(committedSize('500', null, 'width')).toBeNull();
  });

  it('adds a preset, and refuses a fifth view with the notice', () => {
    expect(addedView(['desktop'], 'laptop')).toEqual({ ids: ['desktop', 'laptop'] });
    expect(addedView(['desktop', 'laptop', 'tablet-portrait', 'phone-portrait'], 'chromebook-1280')).toEqual({
      notice: 'The tab shows at most 4 views at once. Remove one to add another.',
    });
  });
});
