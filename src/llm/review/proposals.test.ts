import { afterEach, describe, expect, it } from 'vitest';

import { seededRandom } from '../../ir/testSupport';
import type { ElementTree } from '../../ir/types';
import {
  assertTierAllowsAutoFix,
  compilerFinding,
  modelFinding,
  ruleFinding,
  webFinding,
  type Finding,
} from './findings';
import { diffLines, LCS_CELL_CAP, type DiffHunk } from './lineDiff';
import {
  acceptCodeProposal,
  clearDeclinedDeliveryChanges,
  declineDeliveryChange,
  declinedDeliveryChanges,
  hunkRejectionReason,
  hunkSignatureOf,
  proposalsFromDiff,
  rejectCodeProposal,
  rejectedHunks,
  tierLabel,
  type CodeProposal,
} from './proposals';
import { clearRejections, fnv1aHex, isRejected, rejectChange, rejectionReason, signatureOf } from './signature';

afterEach(() => {
  clearRejections();
  clearDeclinedDeliveryChanges();
});

const lines = (...items: string[]) => items.join('\n');
const numbered = (count: number, tag: string) => Array.from({ length: count }, (_, i) => `${tag} ${i}`).join('\n');

function proposal(baseline: string, current: string): CodeProposal {
  const [made] = proposalsFromDiff({ id: 'review-1', baseline, current, reasoning: 'Because.' });
  if (made === undefined) throw new Error('no proposal');
  return made;
}

describe('fingerprints and the rejection register', () => {
  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
  ])('FNV-1a of %j is %s', (text, hex) => {
    expect(fnv1aHex(text)).toBe(hex);
  });

  it('hashes the JSON of the four members in their fixed order, as eight hexadecimal digits', () => {
    const identity = { target: 'review-1', kind: 'replace-lines', before: 'b', after: 'x' };
    expect(signatureOf(identity)).toBe(
      fnv1aHex('{"target":"review-1","kind":"replace-lines","before":"b","after":"x"}'),
    );
    expect(signatureOf({ after: 'x', before: 'b', kind: 'replace-lines', target: 'review-1' })).toBe(
      signatureOf(identity),
    );
    expect(signatureOf(identity)).toMatch(/^[0-9a-f]{8}$/);
  });

  it('keeps the first reason a change was declined with, until cleared', () => {
    rejectChange('0000abcd', 'first');
    rejectChange('0000abcd', 'second');
    expect(rejectionReason('0000abcd')).toBe('first');
    expect(isRejected('0000abcd')).toBe(true);
    clearRejections();
    expect(isRejected('0000abcd')).toBe(false);
    expect(rejectionReason('0000abcd')).toBeNull();
  });
});

describe('diffLines', () => {
  const hunk = (id: string, before: string[], after: string[]): DiffHunk => ({ id, before, after });
  it.each<[string, string, string, DiffHunk[]]>([
    ['one changed line', lines('a', 'b', 'c'), lines('a', 'x', 'c'), [hunk('hunk-1-line-2', ['b'], ['x'])]],
    ['equal texts', lines('a', 'b'), lines('a', 'b'), []],
    ['two empty texts', '', '', []],
    [
      'an insertion at the end of three lines',
      lines('a', 'b', 'c'),
      lines('a', 'b', 'c', 'd'),
      [hunk('hunk-1-line-4', [], ['d'])],
    ],
    ['an insertion at the start', lines('a', 'b'), lines('z', 'a', 'b'), [hunk('hunk-1-line-1', [], ['z'])]],
    ['a deletion', lines('a', 'b', 'c'), lines('a', 'c'), [hunk('hunk-1-line-2', ['b'], [])]],
    ['from nothing', '', 'a', [hunk('hunk-1-line-1', [], ['a'])]],
    ['to nothing', lines('a', 'b'), '', [hunk('hunk-1-line-1', ['a', 'b'], [])]],
    ['a final line break is a final empty line', 'a', 'a\n', [hunk('hunk-1-line-2', [], [''])]],
    [
      'two hunks in document order',
      lines('a', 'b', 'c', 'd', 'e'),
      lines('a', 'B', 'c', 'd', 'E', 'F'),
      [hunk('hunk-1-line-2', ['b'], ['B']), hunk('hunk-2-line-5', ['e'], ['E', 'F'])],
    ],
    // Walked back from the ends: the later of two equal lines is the one kept.
    ['a repeated line keeps its last copy', lines('x', 'y', 'x'), 'x', [hunk('hunk-1-line-1', ['x', 'y'], [])]],
  ])('%s', (_label, before, after, expected) => {
    expect(diffLines(before, after)).toEqual(expected);
  });

  it('diffs 499 lines against 499 line by line, and gives larger pairs one whole-buffer hunk', () => {
    expect((499 + 1) * (499 + 1)).toBeLessThanOrEqual(LCS_CELL_CAP);
    const small = numbered(499, 'line').split('\n');
    const edited = [...small];
    edited[200] = 'changed';
    expect(diffLines(small.join('\n'), edited.join('\n'))).toEqual([
      hunk('hunk-1-line-201', ['line 200'], ['changed']),
    ]);

    const big = numbered(600, 'old');
    const other = numbered(600, 'new');
    const [whole, ...rest] = diffLines(big, other);
    expect(rest).toEqual([]);
    expect(whole.id).toBe('hunk-1-line-1');
    expect(whole.before).toHaveLength(600);
    expect(whole.after).toHaveLength(600);
    // Past the cap, equal texts still give nothing, and one changed line replaces the whole buffer.
    expect(diffLines(big, big)).toEqual([]);
    const oneOff = big.replace('old 300', 'old 300!');
    expect(diffLines(big, oneOff)).toHaveLength(1);
    expect(acceptCodeProposal(proposal(big, oneOff), big, [0]).text).toBe(oneOff);
  });
});

describe('acceptCodeProposal', () => {
  it.each<[string, string, string, number[], string]>([
    ['the changed middle line', lines('a', 'b', 'c'), lines('a', 'x', 'c'), [0], lines('a', 'x', 'c')],
    ['an append after the last line', lines('a', 'b', 'c'), lines('a', 'b', 'c', 'd'), [0], lines('a', 'b', 'c', 'd')],
    ['into an empty script, with no stray line break', '', lines('a', 'b'), [0], lines('a', 'b')],
    ['everything removed', lines('a', 'b'), '', [0], ''],
    [
      'only the second of two hunks',
      lines('a', 'b', 'c', 'd', 'e'),
      lines('a', 'B', 'c', 'd', 'E'),
      [1],
      lines('a', 'b', 'c', 'd', 'E'),
    ],
    [
      'both hunks, named in any order',
      lines('a', 'b', 'c', 'd', 'e'),
      lines('a', 'B', 'B2', 'c', 'e'),
      [1, 0, 0],
      lines('a', 'B', 'B2', 'c', 'e'),
    ],
    ['an index that names no hunk is ignored', lines('a', 'b'), lines('a', 'c'), [0, 7, -1, 0.5], lines('a', 'c')],
  ])('applies %s', (_label, before, after, indexes, expected) => {
    expect(acceptCodeProposal(proposal(before, after), before, indexes)).toEqual({ text: expected, refused: '' });
  });

  it('applies every hunk of random rewrites to give the rewrite exactly', () => {
    const random = seededRandom(7);
    const pick = () => ['a', 'b', 'c', 'd', ''][Math.floor(random() * 5)];
    for (let round = 0; round < 200; round += 1) {
      const before = Array.from({ length: Math.floor(random() * 12) }, pick).join('\n');
      const after = Array.from({ length: Math.floor(random() * 12) }, pick).join('\n');
      const made = proposalsFromDiff({ id: 'p', baseline: before, current: after, reasoning: '' });
      if (made.length === 0) {
        expect(before).toBe(after);
        continue;
      }
      const all = made[0].hunks.map((_, index) => index);
      expect(acceptCodeProposal(made[0], before, all), `round ${round}`).toEqual({ text: after, refused: '' });
    }
  });

  it('refuses the whole accept when one chosen hunk no longer matches, and writes nothing', () => {
    const made = proposal(lines('a', 'b', 'c', 'd', 'e'), lines('a', 'x', 'c', 'd', 'y'));
    expect(acceptCodeProposal(made, lines('a', 'B', 'c'), [0])).toEqual({
      text: null,
      refused:
        'Hunk hunk-1-line-2 no longer matches the buffer at line 2: the text changed since it was proposed. Reject it and ask again.',
    });
    // The second hunk still matches, the first does not: nothing of either is applied.
    expect(acceptCodeProposal(made, lines('a', 'B', 'c', 'd', 'e'), [0, 1]).refused).toContain('hunk-1-line-2');
    // A buffer that shrank past the hunk.
    expect(acceptCodeProposal(made, lines('a', 'b'), [1]).refused).toBe(
      'Hunk hunk-2-line-5 no longer matches the buffer at line 5: the text changed since it was proposed. Reject it and ask again.',
    );
    // An insertion past the end of a shorter buffer.
    expect(acceptCodeProposal(proposal(lines('a', 'b', 'c'), lines('a', 'b', 'c', 'd')), 'a', [0]).refused).toContain(
      'at line 4',
    );
  });

  it.each(['hunk-1', 'hunk-1-line-0', 'hunk-1-line-x', 'hunk-1-line-2a', 'hunk-1-line--2'])(
    'refuses a hunk id without a usable line number: %s',
    (id) => {
      const made = proposal('a', 'b');
      const broken = { ...made, hunks: [{ ...made.hunks[0], id }] };
      expect(acceptCodeProposal(broken, 'a', [0])).toEqual({
        text: null,
        refused: `Hunk id ${JSON.stringify(id)} carries no line number, so it cannot be applied.`,
      });
    },
  );
});

describe('code proposals and their rejection', () => {
  it('makes no proposal for equal texts, and one of tier 2 with one signature per hunk otherwise', () => {
    expect(proposalsFromDiff({ id: 'p', baseline: 'a', current: 'a', reasoning: '' })).toEqual([]);
    const made = proposal(lines('a', 'b', 'c', 'd'), lines('A', 'b', 'c', 'D'));
    expect(made).toMatchObject({ kind: 'code', id: 'review-1', tier: 2, source: 'model', reasoning: 'Because.' });
    expect(made.signatures).toEqual([
      signatureOf({ target: 'review-1', kind: 'replace-lines', before: 'a', after: 'A' }),
      hunkSignatureOf('review-1', made.hunks[1]),
    ]);
  });

  it('records named hunks, or all, keeping the first reason of each', () => {
    const made = proposal(lines('a', 'b', 'c', 'd'), lines('A', 'b', 'c', 'D'));
    rejectCodeProposal(made, 'Not this one.', [1]);
    rejectCodeProposal(made, 'Second thoughts.', [1]);
    expect(rejectedHunks(made)).toEqual([1]);
    expect(hunkRejectionReason(made, 1)).toBe('Not this one.');
    expect(hunkRejectionReason(made, 0)).toBeNull();
    rejectCodeProposal(made, 'None of it.');
    expect(rejectedHunks(made)).toEqual([0, 1]);
    expect(hunkRejectionReason(made, 0)).toBe('None of it.');
    // The same change proposed again under the same id is already declined.
    expect(rejectedHunks(proposal(lines('a', 'b', 'c', 'd'), lines('A', 'b', 'c', 'D')))).toEqual([0, 1]);
  });

  it('labels each proposal by its source', () => {
    expect(tierLabel({ tier: 1, source: 'rule-engine' })).toBe('Fixed by a rule');
    expect(tierLabel({ tier: 2, source: 'model' })).toBe('Proposed by the model (tier 2)');
    expect(tierLabel({ tier: 3, source: 'model' })).toBe('Proposed by the model (tier 3)');
    expect(tierLabel({ tier: 4, source: 'web' })).toBe('Tier 4');
  });
});

describe('declined delivery changes', () => {
  it('keeps the first reason per file and direction, in the order declined', () => {
    declineDeliveryChange({ fileName: 'robots.txt', on: false }, 'Keep it.');
    declineDeliveryChange({ fileName: '.htaccess', on: false }, 'Needed.');
    declineDeliveryChange({ fileName: 'robots.txt', on: false }, 'Changed my mind.');
    declineDeliveryChange({ fileName: 'robots.txt', on: true }, 'Leave it off.');
    expect(declinedDeliveryChanges()).toEqual([
      { fileName: 'robots.txt', on: false, reason: 'Keep it.' },
      { fileName: '.htaccess', on: false, reason: 'Needed.' },
      { fileName: 'robots.txt', on: true, reason: 'Leave it off.' },
    ]);
    clearDeclinedDeliveryChanges();
    expect(declinedDeliveryChanges()).toEqual([]);
  });
});

describe('findings', () => {
  const draft = { ruleId: 'r', message: 'Something is wrong.', elementId: null };

  it('labels each constructor with its tier and source, and only the rule engine keeps a repair', () => {
    const fix = {
      label: 'Fix it.',
      repair: { kind: 'remove-duplicate-requirements' as const, elementId: 'x' },
      apply: (t: ElementTree) => t,
    };
    expect(compilerFinding(draft)).toMatchObject({ tier: 0, source: 'compiler', autoFix: null });
    expect(ruleFinding({ ...draft, elementId: 'E-1' }, fix)).toMatchObject({
      id: 'tier1:r:E-1',
      tier: 1,
      source: 'rule-engine',
      autoFix: fix,
    });
    expect(modelFinding(draft)).toMatchObject({ tier: 2, source: 'model', autoFix: null });
    expect(modelFinding(draft, 3)).toMatchObject({ tier: 3, source: 'model', autoFix: null });
    expect(webFinding(draft)).toMatchObject({ tier: 4, source: 'web', autoFix: null });
  });

  it('names the problem in the id, so two problems of one rule on one page never share it', () => {
    const ids = (findings: Finding[]) => new Set(findings.map((finding) => finding.id)).size;
    // The daemon's model pass numbers its lines; a later review's line 1 is another problem.
    const first = modelFinding({ ruleId: 'model-background-1', message: 'The hero has no heading.', elementId: null });
    const later = modelFinding({
      ruleId: 'model-background-1',
      message: 'The footer links are unlabeled.',
      elementId: null,
    });
    expect(first.id).not.toBe(later.id);
    expect(first.id.startsWith('tier2:model-background-1:page:')).toBe(true);
    expect(modelFinding({ ...draft, ruleId: 'model-background-1', message: 'The hero has no heading.' }).id).toBe(
      first.id,
    );
    expect(ids([compilerFinding({ ...draft, message: 'One.' }), compilerFinding({ ...draft, message: 'Two.' })])).toBe(
      2,
    );
    expect(ruleFinding({ ...draft, key: 'tom-select' }).id).toBe('tier1:r:page:tom-select');
  });

  it('refuses a repair above tier 1 with its sentence', () => {
    const handBuilt = {
      ...modelFinding(draft),
      autoFix: {
        label: 'x',
        repair: { kind: 'remove-duplicate-requirements' as const, elementId: 'x' },
        apply: (t: ElementTree) => t,
      },
    };
    expect(() => assertTierAllowsAutoFix(handBuilt)).toThrow(
      'Refusing to apply an auto-fix from tier 2 (rule r): repairs apply only at tier 0 and 1.',
    );
    expect(() => assertTierAllowsAutoFix(ruleFinding(draft))).not.toThrow();
  });
});
