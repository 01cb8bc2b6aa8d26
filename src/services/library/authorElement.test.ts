import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { snippetRecordFixture } from '../../ipc/testFixtures';
import type { RenderSnippetReport } from '../../ipc/types';
import { NO_BROWSER_REASON, runIsolationRender } from './authorElement';

const base: RenderSnippetReport = {
  status: 'rendered',
  findings: [{ severity: 'warning', message: 'w' }],
  skipped: [],
  viewports: ['375x667', '1280x800'],
  passedAllViewports: true,
  screenshotPath: '/tmp/x.png',
  detail: '',
};

describe('runIsolationRender', () => {
  let shell: FakeShell | null = null;
  afterEach(() => {
    shell?.uninstall();
    shell = null;
  });

  const cases: Array<[string, Partial<RenderSnippetReport>, { rendered: boolean; reason: string }]> = [
    ['passes', {}, { rendered: true, reason: 'The element rendered at 2 viewport(s) without an error.' }],
    [
      'does not pass',
      { passedAllViewports: false },
      { rendered: true, reason: 'The element did not render cleanly at every viewport.' },
    ],
    [
      'skipped wins over passing',
      { skipped: ['The PHP code is not run by the isolation render.'] },
      {
        rendered: true,
        reason:
          'The element rendered at 2 viewport(s), but the render could not exercise it completely, so it is not verified.',
      },
    ],
    [
      'no browser',
      { status: 'no_browser', detail: 'none', viewports: [] },
      { rendered: false, reason: NO_BROWSER_REASON },
    ],
    [
      'failed',
      { status: 'failed', detail: 'The render ran longer than 120 seconds. It was stopped.' },
      {
        rendered: false,
        reason: 'The isolation render could not run: The render ran longer than 120 seconds. It was stopped.',
      },
    ],
  ];
  it.each(cases)('turns a report that %s into its outcome', async (_label, change, expected) => {
    shell = installFakeShell();
    shell.answer('render_snippet', () => ({ ...base, ...change }));
    const record = snippetRecordFixture();
    const outcome = await runIsolationRender(record);
    expect(outcome.rendered).toBe(expected.rendered);
    expect(outcome.reason).toBe(expected.reason);
    if (!expected.rendered) expect(outcome).toMatchObject({ findings: [], skipped: [], viewports: [] });
    else expect(outcome.findings).toEqual(base.findings);
    expect(shell.invocations[0]).toEqual({ name: 'render_snippet', args: { request: { snippet: record } } });
  });

  it('reads a refused command as a render that could not run', async () => {
    shell = installFakeShell();
    shell.refuse('render_snippet', 'Node was not found on this machine. Install Node.js, then try the render again.');
    const outcome = await runIsolationRender(snippetRecordFixture());
    expect(outcome).toEqual({
      rendered: false,
      findings: [],
      skipped: [],
      viewports: [],
      reason:
        'The isolation render could not run: Node was not found on this machine. Install Node.js, then try the render again.',
    });
  });

  it('says there is no desktop backend in a plain browser tab', async () => {
    const outcome = await runIsolationRender(snippetRecordFixture());
    expect(outcome.reason).toBe(
      'The isolation render could not run: No desktop backend is running, so the element could not be rendered.',
    );
  });
});
