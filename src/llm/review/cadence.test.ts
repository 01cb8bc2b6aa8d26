import { describe, expect, it } from 'vitest';

import { createReviewCadence, scriptLineCount } from './cadence';

type Step = ['type', number] | ['wait', number] | ['review', string];

function play(steps: Step[]) {
  let t = 1_000;
  const cadence = createReviewCadence({ now: () => t });
  const baselines: string[] = [];
  for (const step of steps) {
    if (step[0] === 'type') cadence.recordKeystroke(step[1]);
    else if (step[0] === 'wait') t += step[1];
    else baselines.push(cadence.markReviewed(step[1]));
  }
  return { decision: cadence.shouldReview(), cadence, baselines };
}

describe('the editor review cadence', () => {
  it.each<[string, Step[], { due: boolean; reason: string | null }]>([
    [
      'ten lines in one burst, still typing',
      [
        ['type', 4],
        ['wait', 100],
        ['type', 6],
        ['wait', 799],
      ],
      { due: false, reason: null },
    ],
    [
      'ten lines in one burst, 800 ms after the last key',
      [
        ['type', 4],
        ['wait', 100],
        ['type', 6],
        ['wait', 800],
      ],
      { due: true, reason: 'lines' },
    ],
    [
      'nine lines and just under a silent minute',
      [
        ['type', 9],
        ['wait', 59_999],
      ],
      { due: false, reason: null },
    ],
    [
      'nine lines and a silent minute',
      [
        ['type', 9],
        ['wait', 60_000],
      ],
      { due: true, reason: 'idle' },
    ],
    [
      'a silent minute without a new line',
      [
        ['type', 0],
        ['wait', 120_000],
      ],
      { due: false, reason: null },
    ],
    [
      'shrinking the script counts no lines',
      [
        ['type', -30],
        ['type', 3],
        ['wait', 5_000],
      ],
      { due: false, reason: null },
    ],
    [
      'a review resets the count',
      [
        ['type', 12],
        ['wait', 900],
        ['review', 'a'],
        ['wait', 60_000],
      ],
      { due: false, reason: null },
    ],
    [
      'one line after a review waits a minute from that review',
      [
        ['type', 12],
        ['wait', 900],
        ['review', 'a'],
        ['type', 1],
        ['wait', 59_000],
      ],
      { due: false, reason: null },
    ],
    [
      'one line after a review, then a minute of quiet',
      [
        ['type', 12],
        ['wait', 900],
        ['review', 'a'],
        ['type', 1],
        ['wait', 60_000],
      ],
      { due: true, reason: 'idle' },
    ],
  ])('%s', (_name, steps, expected) => {
    expect(play(steps).decision).toEqual(expected);
  });

  it('hands each review the script as the previous review saw it, starting from the empty text', () => {
    const { baselines, cadence } = play([
      ['type', 10],
      ['wait', 900],
      ['review', 'one'],
      ['wait', 5],
      ['review', 'two'],
    ]);
    expect(baselines).toEqual(['', 'one']);
    expect(cadence.lastReviewedAt()).toBe(1_905);
    expect(cadence.netNewLines()).toBe(0);
  });

  it('counts lines as the shell does', () => {
    expect(['', 'a', 'a\n', 'a\nb\nc'].map(scriptLineCount)).toEqual([0, 1, 2, 3]);
  });
});
