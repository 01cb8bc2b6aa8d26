import { afterEach, describe, expect, it } from 'vitest';

import { createReviewDaemon, type ReviewPauseReason } from './daemon';
import { daemonModelLines } from './daemonReview';
import { compilerFinding, ruleFinding, type Finding } from './findings';
import { treeProposalFrom, treeProposalSignatureOf, type TreeProposal } from './proposals';
import { autoFixFor } from './repairs';
import { clearRejections, rejectChange } from './signature';
import type { Tier1Context } from './tier1Rules';

/** A daemon over a fake page: a change count, a page id, and the findings the next review answers. */
function rig(findings: Finding[] = [ruleFinding({ ruleId: 'r', message: 'Something is off.', elementId: 'D-1' })]) {
  const page = { t: 0, changeCount: 0, pageId: 'home', findings, runs: 0 };
  const log: string[] = [];
  let release: (() => void) | null = null;
  const gate = { hold: false };
  const daemon = createReviewDaemon({
    now: () => page.t,
    progress: () => ({ changeCount: page.changeCount, pageId: page.pageId }),
    context: () => ({}) as Tier1Context,
    run: async () => {
      page.runs += 1;
      if (gate.hold) await new Promise<void>((resolve) => (release = resolve));
      return { findings: page.findings };
    },
    applyFix: (proposal) => {
      log.push(`apply ${proposal.id}`);
      return true;
    },
    surface: (finding, proposal) => log.push(`surface ${finding.id}${proposal === null ? '' : ' +card'}`),
    recordFix: (proposal) => log.push(`fixed ${proposal.id}`),
  });
  return { daemon, page, log, gate, release: () => release?.() };
}

afterEach(() => clearRejections());

type Step =
  | ['wait', number]
  | ['change', number]
  | ['typing']
  | ['pause', ReviewPauseReason]
  | ['resume', ReviewPauseReason]
  | ['stop']
  | ['tick'];

/** Plays the steps; answers the outcome of every tick as "ran" or "-". */
async function play(steps: Step[]): Promise<string> {
  const { daemon, page } = rig();
  const out: string[] = [];
  for (const step of steps) {
    if (step[0] === 'wait') page.t += step[1];
    else if (step[0] === 'change') page.changeCount += step[1];
    else if (step[0] === 'typing') daemon.noteTyping();
    else if (step[0] === 'pause') daemon.pause(step[1]);
    else if (step[0] === 'resume') daemon.resume(step[1]);
    else if (step[0] === 'stop') daemon.stop();
    else out.push((await daemon.tick()).ran ? 'ran' : '-');
  }
  return out.join(' ');
}

describe('when the daemon reviews', () => {
  it.each<[string, Step[], string]>([
    ['nothing changed, however long it stays quiet', [['wait', 120_000], ['tick']], '-'],
    [
      'ten changes start a review at the next tick without a quiet minute',
      [['wait', 1_000], ['change', 10], ['tick']],
      'ran',
    ],
    [
      'nine changes wait for the quiet minute',
      [['change', 9], ['wait', 59_999], ['tick'], ['wait', 1], ['tick']],
      '- ran',
    ],
    [
      'a batch counts between two ticks, not in total',
      [['change', 6], ['wait', 1_000], ['tick'], ['change', 6], ['tick']],
      '- -',
    ],
    [
      'the quiet minute restarts with every drag or keystroke',
      [['change', 3], ['wait', 50_000], ['typing'], ['wait', 50_000], ['tick'], ['wait', 10_000], ['tick']],
      '- ran',
    ],
    [
      'nothing within 800 ms of typing, even a batch',
      [['change', 12], ['typing'], ['wait', 799], ['tick'], ['wait', 1], ['tick']],
      '- ran',
    ],
    [
      'no review within 15 s of the previous one; the batch waits for the gap',
      [['change', 10], ['tick'], ['wait', 14_999], ['change', 10], ['tick'], ['wait', 1], ['tick']],
      'ran - ran',
    ],
    ['a review resets the batch', [['change', 10], ['tick'], ['wait', 20_000], ['change', 9], ['tick']], 'ran -'],
    ['a held export keeps it silent', [['pause', 'export'], ['change', 20], ['wait', 120_000], ['tick']], '-'],
    [
      'export and adoption held, only export released: still silent',
      [['pause', 'export'], ['pause', 'adoption'], ['change', 20], ['resume', 'export'], ['wait', 120_000], ['tick']],
      '-',
    ],
    [
      'both released: the idle window runs from the last release',
      [
        ['pause', 'export'],
        ['pause', 'adoption'],
        ['change', 3],
        ['resume', 'export'],
        ['wait', 70_000],
        ['resume', 'adoption'],
        ['wait', 59_000],
        ['tick'],
        ['wait', 1_000],
        ['tick'],
      ],
      '- ran',
    ],
    [
      'releasing a reason not held restarts nothing',
      [['change', 3], ['wait', 60_000], ['resume', 'export'], ['tick']],
      'ran',
    ],
    [
      'a typing pause holds like the others',
      [['pause', 'typing'], ['change', 10], ['tick'], ['resume', 'typing'], ['tick']],
      '- ran',
    ],
    [
      'stop is final: no release brings it back',
      [
        ['stop'],
        ['resume', 'typing'],
        ['resume', 'export'],
        ['resume', 'adoption'],
        ['change', 30],
        ['wait', 120_000],
        ['tick'],
      ],
      '-',
    ],
  ])('%s', async (_name, steps, expected) => {
    expect(await play(steps)).toBe(expected);
  });

  it('stands down while a review is in flight instead of starting a second', async () => {
    const { daemon, page, gate, release } = rig();
    gate.hold = true;
    page.changeCount = 10;
    const first = daemon.tick();
    await Promise.resolve();
    page.t += 60_000;
    page.changeCount = 30;
    expect(await daemon.tick()).toEqual({ ran: false, autoFixed: [] });
    release();
    expect((await first).ran).toBe(true);
    expect(page.runs).toBe(1);
  });
});

describe('what the daemon does with the findings', () => {
  const repairable = () =>
    ruleFinding(
      { ruleId: 'duplicate-requirements', message: 'Card declares 1 of its requirements twice.', elementId: 'D-1' },
      autoFixFor({ kind: 'remove-duplicate-requirements', elementId: 'D-1' }),
    );
  const tier1 = ruleFinding({ ruleId: 'contrast-below-aa', message: 'Low contrast.', elementId: 'D-2' });
  const tier0 = compilerFinding({ ruleId: 'W1', message: 'The compiler warns.', elementId: null });

  async function review(r: ReturnType<typeof rig>) {
    r.page.changeCount += 10;
    r.page.t += 20_000;
    return r.daemon.tick();
  }

  it('applies and records a repair, surfaces tier 0 at once and the rest after, each id once per page', async () => {
    const r = rig([tier1, repairable(), tier0]);
    const first = await review(r);
    expect(first.autoFixed.map((proposal) => proposal.id)).toEqual([repairable().id]);
    await review(r);
    r.page.pageId = 'about';
    await review(r);
    r.page.pageId = 'home';
    await review(r);
    const fixId = repairable().id;
    const once = [`apply ${fixId}`, `fixed ${fixId}`, `surface ${tier0.id}`, `surface ${tier1.id}`];
    const again = [`apply ${fixId}`, `fixed ${fixId}`];
    // Switching pages and back posts the same findings again; staying on the page does not.
    expect(r.log).toEqual([...once, ...again, ...once, ...once]);
  });

  it('never applies nor posts a repair the user turned down', async () => {
    const proposal = treeProposalFrom(repairable()) as TreeProposal;
    rejectChange(treeProposalSignatureOf(proposal), 'The user declined this fix.');
    const r = rig([repairable(), tier1]);
    expect((await review(r)).autoFixed).toEqual([]);
    expect(r.log).toEqual([`surface ${tier1.id}`]);
  });

  it('offers a repair that cannot run on the page as it stands instead of applying it', async () => {
    const r = rig([repairable()]);
    const daemon = createReviewDaemon({
      now: () => r.page.t,
      progress: () => ({ changeCount: r.page.changeCount, pageId: 'home' }),
      context: () => ({}) as Tier1Context,
      run: () => ({ findings: [repairable()] }),
      applyFix: () => {
        throw new Error('gone');
      },
      surface: (finding, proposal) => r.log.push(`surface ${finding.id}${proposal === null ? '' : ' +card'}`),
      recordFix: () => r.log.push('fixed'),
    });
    r.page.changeCount = 10;
    await daemon.tick();
    expect(r.log).toEqual([`surface ${repairable().id} +card`]);
  });

  it('says nothing when the review itself fails, and runs again when next due', async () => {
    const r = rig();
    let fail = true;
    const daemon = createReviewDaemon({
      now: () => r.page.t,
      progress: () => ({ changeCount: r.page.changeCount, pageId: 'home' }),
      context: () => {
        if (fail) throw new Error('the compile failed');
        return {} as Tier1Context;
      },
      run: () => ({ findings: [tier1] }),
      applyFix: () => true,
      surface: (finding) => r.log.push(finding.id),
      recordFix: () => {},
    });
    r.page.changeCount = 10;
    expect(await daemon.tick()).toEqual({ ran: true, autoFixed: [] });
    fail = false;
    r.page.changeCount = 20;
    r.page.t = 15_000;
    await daemon.tick();
    expect(r.log).toEqual([tier1.id]);
  });
});

describe('the daemon model answer', () => {
  it('reads one finding per line without list marks, numbered from 1 and cut to 280 characters', () => {
    const long = 'x'.repeat(300);
    expect(daemonModelLines(`- First thing.\n\n  2. Second thing.\n* ${long}\n   \n`)).toEqual([
      { ruleId: 'model-background-1', message: 'First thing.', elementId: null },
      { ruleId: 'model-background-2', message: 'Second thing.', elementId: null },
      { ruleId: 'model-background-3', message: 'x'.repeat(280), elementId: null },
    ]);
  });
});
