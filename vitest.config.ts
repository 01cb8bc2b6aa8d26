import { defineConfig } from 'vitest/config';
import { writeContract } from './scripts/genContract.mjs';

// The command contract's interface side is generated before any test module reads it.
writeContract();

export default defineConfig({
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'scripts/**/*.test.ts'],
    setupFiles: ['src/testSetup.ts'],
    // Several suites start PHP, MariaDB or a browser, and CI may be a loaded two-core machine: the limits are
    // for a hung test, not a measure of speed.
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
