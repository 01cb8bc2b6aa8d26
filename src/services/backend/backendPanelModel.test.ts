import { describe, expect, it } from 'vitest';
import { handlerAnswer, handlerTestDatabaseNote, runtimeSentence } from './backendPanelModel';
import type { PhpRuntimeStatus } from '../../ipc/types';

describe("the handler's answer in the test report", () => {
  it.each([
    [
      '{"success":false,"message":"Please write a message."}',
      'Handler answered: success=false, message=Please write a message.',
    ],
    ['{"success":true}', 'Handler answered: success=true, message='],
    ['{"message":null}', 'Handler answered: success=undefined, message='],
    // Field errors come back as objects and lists: shown as written, never as "[object Object]".
    [
      '{"success":false,"message":{"email":"required"}}',
      'Handler answered: success=false, message={"email":"required"}',
    ],
    ['{"success":{"saved":1},"message":["too long"]}', 'Handler answered: success={"saved":1}, message=["too long"]'],
    ['saved', null],
    ['[1,2]', null],
    ['{"other":1}', null],
    [null, null],
  ])('%s', (response, expected) => {
    expect(handlerAnswer(response)).toBe(expected);
  });
});

describe('the runtime line', () => {
  const status = (extra: Partial<PhpRuntimeStatus>): PhpRuntimeStatus => ({
    present: true,
    path: '/usr/bin/php',
    version: 'PHP 8.2.29 (cli)',
    detail: 'The system PHP reports PHP 8.2.29.',
    pin: '8.5.12',
    installAvailable: false,
    ...extra,
  });
  it.each<[string, Partial<PhpRuntimeStatus>, string]>([
    [
      "names the system's PHP when it runs the jobs",
      { source: 'system' },
      "The system's PHP runs the PHP jobs (PHP 8.2.29 (cli)) at /usr/bin/php. The managed PHP runtime is not installed.",
    ],
    [
      'names the managed runtime when it runs them',
      { source: 'managed', path: '/data/toolchain/php/php', version: 'PHP 8.5.12 (cli)' },
      'The managed PHP runtime runs the PHP jobs (PHP 8.5.12 (cli)) at /data/toolchain/php/php.',
    ],
    ["repeats the host's own words when it does not say which", {}, 'The system PHP reports PHP 8.2.29.'],
    ['says none is installed', { present: false, detail: '' }, 'The managed PHP runtime is not installed.'],
  ])('%s', (_, extra, sentence) => {
    expect(runtimeSentence(status(extra))).toBe(sentence);
  });
});

it("says the handler test ran on the local SQLite file, and not on the site's MySQL database when that is the driver", () => {
  expect(handlerTestDatabaseNote('mysql')).toBe(
    "The test ran on a throw-away SQLite database made for it, not on the site's MySQL database: nothing it wrote is kept.",
  );
  expect(handlerTestDatabaseNote('sqlite')).toBe(
    'The test ran on a throw-away SQLite database made for it: nothing it wrote is kept.',
  );
});
