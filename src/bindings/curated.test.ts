import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import type { SnippetV2 } from '../corpus/snippetRecord';
import { CANDIDATE_LIMIT, curatedActionsFor, declaresLinkedRole, mentionsWord, triggerEventFor } from './curated';

const record = (id: string, fields: Partial<SnippetV2> = {}): SnippetV2 =>
  ({
    id,
    name: id,
    description: '',
    tags: [],
    subcategory: '',
    hooks: [],
    provides: ['linked.target'],
    requires: ['linked.trigger'],
    review: { verdict: 'pass', reason: '', clean_room: true },
    ...fields,
  }) as unknown as SnippetV2;

describe('curated connection functions', () => {
  it('scores roles, the two types as whole words and validation', () => {
    const full = record('full', {
      tags: ['button'],
      description: 'Hides a text block.',
      validation: { state: 'validated', verifiedAt: '', viewports: [] },
    });
    const [top] = curatedActionsFor([full], 'button', 'text');
    expect(top.score).toBe(4 + 4 + 3 + 2 + 1);
    expect(top.validated).toBe(true);
    expect(curatedActionsFor([record('x', { tags: ['button'] })], 'button', 'text')[0].score).toBe(11);
    // "context" does not mention a text element.
    expect(curatedActionsFor([record('x', { description: 'in context' })], 'button', 'text')[0].score).toBe(8);
  });

  it('drops quarantined records and records without a linked role', () => {
    const quarantined = record('q', {
      tags: ['button'],
      review: { verdict: 'quarantine', reason: '', clean_room: true },
    });
    const unlinked = record('u', { provides: [], requires: [], tags: ['button', 'text'] });
    expect(curatedActionsFor([quarantined, unlinked], 'button', 'text')).toEqual([]);
    expect(
      declaresLinkedRole(
        record('h', { provides: [], requires: [], hooks: [{ name: 'linked.endpoint', weight: 1 }] as never }),
      ),
    ).toBe(true);
  });

  it('answers eight of nine, ties by id in code-point order, the same on every call', () => {
    // Upper case sorts before lower case by code point; a locale collation would interleave them.
    const ids = ['b-x', 'B-x', 'a-x', 'A-x', 'c-x', 'Z-x', 'z-x', 'm-x', 'M-x'];
    const records = ids.map((id) => record(id));
    const first = curatedActionsFor(records, 'button', 'text').map((c) => c.snippet.id);
    expect(first).toEqual(['A-x', 'B-x', 'M-x', 'Z-x', 'a-x', 'b-x', 'c-x', 'm-x']);
    expect(first).toHaveLength(CANDIDATE_LIMIT);
    expect(curatedActionsFor([...records].reverse(), 'button', 'text').map((c) => c.snippet.id)).toEqual(first);
  });

  it('ranks the real corpus for a button and a text element', () => {
    const folder = join(__dirname, '../../resources/corpus/v2');
    const corpus = readdirSync(folder).map((f) => JSON.parse(readFileSync(join(folder, f), 'utf8')) as SnippetV2);
    const list = curatedActionsFor(corpus, 'button', 'text');
    expect(list.length).toBeGreaterThan(0);
    expect(list.every((c, i) => i === 0 || list[i - 1].score >= c.score)).toBe(true);
    expect(list.map((c) => c.snippet.id)).toContain('action-toggle-visibility');
  });

  it.each([
    ['form', null, 'submit'],
    ['button', null, 'click'],
    ['list', null, 'change'],
    ['divider', null, 'click'],
    ['button', record('r', { description: 'Runs when the value will change or on submit' }), 'submit'],
    ['form', record('r', { description: 'on click' }), 'click'],
  ] as const)('an arrow from a %s listens for the right event', (type, r, event) => {
    expect(triggerEventFor(type, r)).toBe(event);
  });

  it('matches whole words only', () => {
    expect(mentionsWord('A text-block', 'text')).toBe(true);
    expect(mentionsWord('Contexts', 'text')).toBe(false);
    expect(mentionsWord('BUTTON', 'button')).toBe(true);
  });
});
