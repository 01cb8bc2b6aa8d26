// The import boundaries of the interface's source (scripts/importBoundaries.mjs holds the rules, which the lint
// step checks too).

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { checkImportBoundaries, importedNames } from './importBoundaries.mjs';

const found = checkImportBoundaries();

describe('import boundaries', () => {
  it('places every folder of src in a layer', () => {
    expect(found.unplaced).toEqual([]);
  });

  it('never imports a higher layer, and no model imports the interface or its packages', () => {
    expect(found.layers).toEqual([]);
  });

  it('has no import circle among the modules the application runs', () => {
    expect(found.circles).toEqual([]);
  });

  it('names each kind of breach in a small tree', () => {
    const root = mkdtempSync(join(tmpdir(), 'boundaries-'));
    const files: Record<string, string> = {
      'util/low.ts': "import { high } from '../app/high';\nexport const low = high;",
      'app/high.tsx': "import React from 'react';\nexport const high = React;",
      'ir/model.ts': "import 'react-dom/client';\nimport { b } from './b';\nexport const a = b;",
      'ir/b.ts': "import type { a } from './model';\nexport const b = 1 as unknown as typeof a;",
      'ir/model.test.ts': "import { high } from '../app/high';",
      'stray/x.ts': 'export {};',
    };
    try {
      for (const [name, text] of Object.entries(files)) {
        mkdirSync(dirname(join(root, name)), { recursive: true });
        writeFileSync(join(root, name), text);
      }
      const breaches = checkImportBoundaries(root);
      expect(breaches.unplaced).toEqual(['stray']);
      expect(breaches.layers.sort()).toEqual([
        'ir/model.test.ts imports app/high.tsx',
        'ir/model.ts imports react-dom/client',
        'util/low.ts imports app/high.tsx',
      ]);
      expect(breaches.circles).toEqual(['ir/b.ts -> ir/model.ts -> ir/b.ts']);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });

  it('reads every form of import the checks rely on', () => {
    const text = "import a from './a';\nexport * from '../b';\nimport type { C } from './c';\nconst d = import('./d');";
    expect(importedNames(text)).toEqual(['./a', '../b', './c', './d']);
  });
});
