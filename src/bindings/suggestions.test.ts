import { describe, expect, it } from 'vitest';

import { failedOutcome, readSuggestions, UNREADABLE_SUGGESTIONS, unconfiguredOutcome } from './suggestions';

const entry = (action: unknown, extra: Record<string, unknown> = {}) => ({
  label: `Do ${String(action)}`,
  action,
  ...extra,
});

describe('reading a model answer as suggestions', () => {
  it('reads a fenced json block and numbers repeated actions by position', () => {
    const text =
      'Here you go:\n```json\n' +
      JSON.stringify([
        entry('action-show-element', { confidence: 'high', description: 'Shows it' }),
        entry('action-show-element'),
      ]) +
      '\n```\nBye';
    const outcome = readSuggestions(text);
    expect(outcome.refused).toBe('');
    expect(outcome.note).toBe('2 suggestions from the configured model, each naming a library record.');
    expect(outcome.suggestions).toEqual([
      {
        id: 'model-action-show-element-1',
        label: 'Do action-show-element',
        description: 'Shows it',
        action: 'action-show-element',
        confidence: 'high',
      },
      {
        id: 'model-action-show-element-2',
        label: 'Do action-show-element',
        description: '',
        action: 'action-show-element',
        confidence: 'low',
      },
    ]);
  });

  it('reads a bare array and a fence without a tag, and says one suggestion in the singular', () => {
    expect(readSuggestions(JSON.stringify([entry('a-b')])).note).toBe(
      '1 suggestion from the configured model, each naming a library record.',
    );
    expect(readSuggestions('```\n' + JSON.stringify([entry('a-b')]) + '```').suggestions).toHaveLength(1);
  });

  it.each([
    ['prose before the array', 'Sure! [{"label":"x","action":"a-b"}]'],
    ['an object', '{"label":"x","action":"a-b"}'],
    ['broken JSON', '[{"label":'],
    ['nothing', ''],
  ])('is unavailable for %s', (_name, text) => {
    expect(readSuggestions(text)).toEqual({ refused: UNREADABLE_SUGGESTIONS, note: '', suggestions: [] });
  });

  it('skips entries whose action is not a snippet id or whose label is not text', () => {
    const outcome = readSuggestions(
      JSON.stringify([
        entry('Not Kebab'),
        entry('../etc'),
        entry(7),
        { action: 'a-b' },
        null,
        'a-b',
        entry('ok-one', { confidence: 'HIGH', description: 3 }),
      ]),
    );
    expect(outcome.suggestions).toEqual([
      { id: 'model-ok-one-1', label: 'Do ok-one', description: '', action: 'ok-one', confidence: 'low' },
    ]);
  });

  it('names the routes that work without a model, and after a failed call', () => {
    const request = {
      trigger: 'D-1-B-1',
      triggerType: 'button',
      target: 'D-1-T-1',
      targetType: 'text',
      event: 'click',
      question: '',
    } as const;
    expect(unconfiguredOutcome(request as never).refused).toBe(
      'No model is configured, so there is nothing to ask about button D-1-B-1 to text D-1-T-1. The curated functions, the library and manual code all work without one.',
    );
    expect(failedOutcome('The provider answered 500').refused).toBe(
      'The provider answered 500. The curated list, the library and manual code still work.',
    );
  });
});
