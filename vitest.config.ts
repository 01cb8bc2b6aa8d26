import { defineConfig } from 'vitest/config';
import { iconsPlugin } from './scripts/iconsPlugin.js';
import { writeContract } from './scripts/genContract.mjs';
import { writeAgent } from './scripts/buildAgent.mjs';

// The command contract's interface side and the preview agent's text are generated before any test module reads
// them.
writeContract();
await writeAgent();

export default defineConfig({
  plugins: [iconsPlugin()],
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'scripts/**/*.test.ts'],
    setupFiles: ['src/testSetup.ts'],
    // The pinned library stylesheets are read as text (`?raw`), which needs their real content in the tests too.
    css: { include: [/resources\/corpus\/vendor\//] },
    // Several suites start PHP, MariaDB or a browser, and CI may be a loaded two-core machine: the limits are
    // for a hung test, not a measure of speed.
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
