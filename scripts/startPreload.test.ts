// Which chunks the boot page names for preloading.

import { describe, expect, it } from 'vitest';
import { startChunkFiles } from './startPreload';

const chunk = (fileName: string, facadeModuleId: string | null, imports: string[], isEntry = false) => ({
  type: 'chunk',
  fileName,
  facadeModuleId,
  imports,
  isEntry,
});

// The entry imports everything lazily; the shell shares a store chunk with a panel, which imports the entry back.
const BUNDLE = {
  'assets/index.js': chunk('assets/index.js', '/tree/src/app/main.tsx', [], true),
  'assets/App.js': chunk('assets/App.js', '/tree/src/app/App.tsx', ['assets/store.js', 'assets/react.js']),
  'assets/Panel.js': chunk('assets/Panel.js', '/tree/src/app/Panel.tsx', ['assets/store.js', 'assets/index.js']),
  'assets/store.js': chunk('assets/store.js', null, ['assets/react.js']),
  'assets/react.js': chunk('assets/react.js', null, []),
  'assets/Later.js': chunk('assets/Later.js', '/tree/src/app/Later.tsx', ['assets/store.js']),
  'assets/App.css': { type: 'asset' },
};

describe('start chunk files', () => {
  it.each([
    { modules: ['src/app/App.tsx'], files: ['assets/App.js', 'assets/store.js', 'assets/react.js'] },
    // Shared chunks once each, in the order met; the entry never (it loads anyway), a later module's chunk neither.
    {
      modules: ['src/app/App.tsx', 'src/app/Panel.tsx'],
      files: ['assets/App.js', 'assets/store.js', 'assets/react.js', 'assets/Panel.js'],
    },
    { modules: [], files: [] },
  ])('$modules', ({ modules, files }) => {
    expect(startChunkFiles(BUNDLE, modules)).toEqual(files);
  });

  it('refuses a module no chunk holds as its own, so a moved module cannot drop out of the page unnoticed', () => {
    expect(() => startChunkFiles(BUNDLE, ['src/app/Gone.tsx'])).toThrow(/src\/app\/Gone.tsx/);
    // A module inlined into another chunk has no chunk of its own either.
    expect(() => startChunkFiles(BUNDLE, ['src/app/store.ts'])).toThrow();
  });

  it('matches the end of a whole path name only', () => {
    expect(() => startChunkFiles(BUNDLE, ['pp/App.tsx'])).toThrow();
  });
});
