// Tests that need a real service (PHP, MariaDB, Debian's Chromium): under CI=true a test whose service cannot
// be used fails with the reason, since a skip there would read as a pass; elsewhere it is skipped. Skips that
// are not about a service go through scripts/expected-skips.txt instead.

export interface ServiceNeed {
  /** Whether to skip the tests that need the service: only when it is missing, and never under CI=true. */
  readonly skip: boolean;
  /** Throws the reason when the service is missing; call it first (in beforeAll or the test) so CI fails with it. */
  readonly check: () => void;
}

export function underCi(env: Record<string, string | undefined> = process.env): boolean {
  return env.CI === 'true';
}

/** `missing` is null when the service can be used, or why it cannot. */
export function needsService(
  service: string,
  missing: string | null,
  env: Record<string, string | undefined> = process.env,
): ServiceNeed {
  const ci = underCi(env);
  return {
    skip: missing !== null && !ci,
    check: () => {
      if (missing === null) return;
      throw new Error(
        `${service} is needed but could not be used: ${missing}` +
          (ci ? ' (under CI=true a test that needs a real service fails rather than skips)' : ''),
      );
    },
  };
}
