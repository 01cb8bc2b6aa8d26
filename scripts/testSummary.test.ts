// @vitest-environment node
// The closing summary of scripts/test.sh read from small reports of each kind, in the shapes ctest's JUnit
// output, Vitest's JSON report and the end-to-end runners write: the counts per suite, the skips with their
// reasons, and under CI=true a failure for every skip that scripts/expected-skips.txt does not name.

import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');

const CTEST = `<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="2" hostname="" time="0" timestamp="">
  <testcase name="Pass.One" classname="Pass.One" time="0.02" status="run">
    <system-out>[ RUN      ] Pass.One
[       OK ] Pass.One (0 ms)
</system-out>
  </testcase>
  <testcase name="DeploySftpTest.Uploads" classname="DeploySftpTest.Uploads" time="0.04" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>[ RUN      ] DeploySftpTest.Uploads
sftp_deploy_test.cpp:66: Skipped
sshd is needed but could not be used: sshd exited with status 255 at start, before it listened on 127.0.0.1:2222; its log ends: Bind to port 2222 on 127.0.0.1 failed: Address already in use.
[  SKIPPED ] DeploySftpTest.Uploads (0 ms)
</system-out>
  </testcase>
  <testcase name="SweepTest.EntriesOfOtherUsersStay" classname="SweepTest.EntriesOfOtherUsersStay" time="0" status="notrun">
    <skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
    <system-out>sweep_test.cpp:109: Skipped
changing an owner needs root
[  SKIPPED ] SweepTest.EntriesOfOtherUsersStay (0 ms)
</system-out>
  </testcase>
  <testcase name="keyring.with_service" classname="keyring.with_service" time="1" status="run">
    <system-out>[ RUN      ] KeyringBackend.Provisions
backend_secrets_test.cpp:71: Skipped
MariaDB is needed but could not be used: mariadbd exited with status 1 at start
[  SKIPPED ] KeyringBackend.Provisions (1 ms)
[ RUN      ] KeyringStore.Stores
[       OK ] KeyringStore.Stores (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] KeyringBackend.Provisions
</system-out>
  </testcase>
</testsuite>
`;

const VITEST = {
  testResults: [
    {
      name: join(ROOT, 'src/a.test.ts'),
      status: 'passed',
      assertionResults: [
        { status: 'passed', fullName: 'a works' },
        { status: 'todo', fullName: 'a later' },
      ],
    },
  ],
};

const EXPECTED = `# comment
ctest SweepTest.EntriesOfOtherUsersStay -- changing an owner needs root
vitest src/a.test.ts > a later -- a planned test
`;

let dirs: string[] = [];
afterEach(() => {
  for (const dir of dirs) rmSync(dir, { recursive: true, force: true });
  dirs = [];
});

/** Writes the reports and runs the summary over them; answers its exit status and its lines. */
function summary(files: Record<string, string>, ci: boolean): { status: number | null; lines: string[] } {
  const dir = mkdtempSync(join(tmpdir(), 'summary-'));
  dirs.push(dir);
  for (const [name, text] of Object.entries(files)) writeFileSync(join(dir, name), text);
  writeFileSync(join(dir, 'expected.txt'), EXPECTED);
  const env = { ...process.env, CI: ci ? 'true' : '' };
  const run = spawnSync('python3', [join(ROOT, 'scripts', 'test_summary.py'), dir, join(dir, 'expected.txt')], {
    encoding: 'utf8',
    env,
  });
  return { status: run.status, lines: (run.stdout + run.stderr).trimEnd().split('\n') };
}

const ALL = {
  'times.txt': 'lint 10 0\nvitest 70 0\nctest 300 0\ne2e 400 0\n',
  'lint.txt': 'lint: passed\n',
  'vitest.json': JSON.stringify(VITEST),
  'ctest.xml': CTEST,
  'e2e.txt':
    'PASS boots (2.0 s)\nSKIP deploys: sshd is needed but could not be used: no root\ne2e: 1 passed, 0 failed, 1 skipped\n',
};

describe('the closing summary', () => {
  it('counts each suite, says every skip with its reason, and ends with the plain line', () => {
    const { status, lines } = summary(ALL, false);
    expect(status).toBe(0);
    expect(lines.at(-1)).toBe('4 passed, 0 failed, 5 skipped');
    const row = (suite: string) => lines.find((line) => line.trimStart().startsWith(`${suite} `))?.trim();
    expect(row('lint')).toMatch(/^lint\s+1\s+0\s+0\s+0m10s$/);
    expect(row('vitest')).toMatch(/^vitest\s+1\s+0\s+1\s+1m10s$/);
    expect(row('ctest')).toMatch(/^ctest\s+1\s+0\s+3\s+5m00s$/);
    expect(row('e2e')).toMatch(/^e2e\s+1\s+0\s+1\s+6m40s$/);
    expect(lines).toContain('  slowest: e2e 6m40s, ctest 5m00s, vitest 1m10s');
    expect(lines.find((line) => line.trimStart().startsWith('all '))).toMatch(/\s13m00s$/);
    expect(lines).toContain(
      '  skipped  ctest DeploySftpTest.Uploads: sshd is needed but could not be used: sshd exited with status 255 at ' +
        'start, before it listened on 127.0.0.1:2222; its log ends: Bind to port 2222 on 127.0.0.1 failed: Address ' +
        'already in use.',
    );
    expect(lines).toContain(
      '  skipped  ctest keyring.with_service/KeyringBackend.Provisions: MariaDB is needed but could not be used: ' +
        'mariadbd exited with status 1 at start',
    );
    expect(lines).toContain(
      '  expected  ctest SweepTest.EntriesOfOtherUsersStay: changing an owner needs root [changing an owner needs root]',
    );
  });

  it('gives the run its own length when suites ran side by side', () => {
    const { lines } = summary(
      { ...ALL, 'times.txt': 'lint 10 0\nvitest 70 0\nctest 300 0\ne2e 400 0\nwhole 420 0\n' },
      false,
    );
    expect(lines.find((line) => line.trimStart().startsWith('all '))).toMatch(/\s7m00s$/);
    expect(lines.at(-1)).toBe('4 passed, 0 failed, 5 skipped');
  });

  it('fails under CI=true for each skip the list does not name, and only for those', () => {
    const { status, lines } = summary(ALL, true);
    expect(status).toBe(1);
    expect(lines.filter((line) => line.startsWith('  UNEXPECTED')).map((line) => line.split(':')[0])).toEqual([
      '  UNEXPECTED  ctest DeploySftpTest.Uploads',
      '  UNEXPECTED  ctest keyring.with_service/KeyringBackend.Provisions',
      '  UNEXPECTED  e2e deploys',
    ]);
    expect(lines.at(-1)).toBe('4 passed, 3 failed, 5 skipped');

    const clean = summary(
      { ...ALL, 'ctest.xml': CTEST.replace(/<testcase name="Deploy[\s\S]*?<\/testcase>/, '') },
      true,
    );
    expect(clean.lines.at(-1)).toBe('4 passed, 2 failed, 4 skipped');
  });

  it.each([
    ['a report that is missing', { 'e2e.txt': undefined }, /e2e\s+0\s+1\s+0\s+6m40s\s+\(.*No such file/],
    ['a runner that crashed before its count', { 'e2e.txt': 'PASS boots\nTraceback' }, /no closing count/],
    ['a step that failed with no failing test', { 'times.txt': 'lint 10 2\n' }, /ended with status 2/],
    [
      'a Vitest file whose beforeAll threw (its tests show as skipped)',
      {
        'vitest.json': JSON.stringify({
          testResults: [
            {
              name: join(ROOT, 'src/b.test.ts'),
              status: 'failed',
              assertionResults: [{ status: 'skipped', fullName: 'b needs MariaDB' }],
            },
          ],
        }),
      },
      /src\/b\.test\.ts failed outside its tests/,
    ],
    ['a run where no suite ran', { 'times.txt': '' }, /^No suite recorded its time/],
  ])('counts %s as a failure and says why', (_, change, said) => {
    const files = Object.fromEntries(
      Object.entries({ ...ALL, ...change }).filter((entry): entry is [string, string] => entry[1] !== undefined),
    );
    const { status, lines } = summary(files, false);
    expect(status).toBe(1);
    expect(lines.some((line) => said.test(line.trim()))).toBe(true);
    expect(lines.at(-1)).toMatch(/^\d+ passed, [1-9]\d* failed, \d+ skipped$/);
  });
});
