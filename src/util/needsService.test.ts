import { describe, expect, it } from 'vitest';
import { needsService } from './needsService';

describe('a test that needs a service', () => {
  it.each([
    // env, missing, skip, what check throws
    [{ CI: 'true' }, null, false, null],
    [{}, null, false, null],
    [
      { CI: 'true' },
      'mariadbd exited with status 1 at start',
      false,
      'MariaDB is needed but could not be used: mariadbd exited with status 1 at start (under CI=true a test that needs a real service fails rather than skips)',
    ],
    [{ CI: '1' }, 'not installed', true, 'MariaDB is needed but could not be used: not installed'],
    [{}, 'not installed', true, 'MariaDB is needed but could not be used: not installed'],
  ])('under %o with %s: skip %s, check throws %s', (env, missing, skip, thrown) => {
    const need = needsService('MariaDB', missing, env);
    expect(need.skip).toBe(skip);
    if (thrown === null) expect(need.check).not.toThrow();
    else expect(need.check).toThrow(thrown);
  });
});
