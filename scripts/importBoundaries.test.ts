// The import boundaries of the interface's source (scripts/importBoundaries.mjs holds the rules, which the lint
// step checks too).

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { checkImportBoundaries, importedNames } from './importBoundaries.mjs';

const found = checkImportBoundaries();

/** Writes the files (by path under src) into a fresh folder, hands it to `check`, and removes it after. */
function inTree(files: Record<string, string>, check: (root: string) => void): void {
  const root = mkdtempSync(join(tmpdir(), 'boundaries-'));
  try {
    for (const [name, text] of Object.entries(files)) {
      mkdirSync(dirname(join(root, name)), { recursive: true });
      writeFileSync(join(root, name), text);
    }
    check(root);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

describe('import boundaries', () => {
  it('places every folder of src in a layer', () => {
    expect(found.unplaced).toEqual([]);
  });

  it('never imports a higher layer, and no model imports the interface or its packages', () => {
    expect(found.layers).toEqual([]);
  });

  it('ranks every component folder of src/app, and imports across them only downward or where a pair is listed', () => {
    expect(found.unranked).toEqual([]);
    expect(found.sideways).toEqual([]);
    expect(found.unusedSideways).toEqual([]);
  });

  it('holds in src/app no service beyond those still listed', () => {
    expect(found.servicesInApp).toEqual([]);
    expect(found.unusedServicesLeft).toEqual([]);
  });

  it('has no import circle among the modules the application runs', () => {
    expect(found.circles).toEqual([]);
  });

  it('names each kind of breach in a small tree', () => {
    const files: Record<string, string> = {
      'util/low.ts': "import { high } from '../app/high';\nexport const low = high;",
      'app/high.tsx': "import React from 'react';\nexport const high = React;",
      'ir/model.ts': "import 'react-dom/client';\nimport { b } from './b';\nexport const a = b;",
      'ir/b.ts': "import type { a } from './model';\nexport const b = 1 as unknown as typeof a;",
      'ir/model.test.ts': "import { high } from '../app/high';",
      'stray/x.ts': 'export {};',
    };
    inTree(files, (root) => {
      const breaches = checkImportBoundaries(root);
      expect(breaches.unplaced).toEqual(['stray']);
      expect(breaches.layers.sort()).toEqual([
        'ir/model.test.ts imports app/high.tsx',
        'ir/model.ts imports react-dom/client',
        'util/low.ts imports app/high.tsx',
      ]);
      expect(breaches.circles).toEqual(['ir/b.ts -> ir/model.ts -> ir/b.ts']);
    });
  });

  it('names a service that imports the interface, an unranked folder and each import across src/app not going down', () => {
    const files: Record<string, string> = {
      'services/panels/model.ts': "import { Row } from '../../app/panels/Row';\nexport const model = Row;",
      'app/panels/Row.tsx': "import { model } from '../../services/panels/model';\nexport const Row = () => model;",
      'app/panels/Tree.tsx':
        "import { Row } from './Row';\nimport { Icon } from '../marks/Icon';\nimport { Pen } from '../tools/Pen';\nexport { Row, Icon, Pen };",
      'app/tools/Pen.tsx': "import { Row } from '../panels/Row';\nexport const Pen = Row;",
      'app/marks/Icon.tsx': "import { Tree } from '../panels/Tree';\nexport const Icon = Tree;",
      'app/marks/Icon.test.tsx': "import { Row } from '../panels/Row';\nexport { Row };",
      'app/marks/saved.ts': "import { wired } from '../wiring';\nexport const saved = wired;",
      'app/stray/Odd.tsx': "import { Row } from '../panels/Row';\nexport const Odd = Row;",
      'app/wiring.tsx': "import { Tree } from './panels/Tree';\nexport const wired = Tree;",
    };
    const ranks = { marks: 0, panels: 1, tools: 1, '.': 2 };
    inTree(files, (root) => {
      const listed: [string, string][] = [
        ['tools', 'panels'],
        ['panels', 'marks'],
        ['shell', 'marks'],
      ];
      const breaches = checkImportBoundaries(root, listed, [], ranks);
      expect(breaches.layers).toEqual(['services/panels/model.ts imports app/panels/Row.tsx']);
      expect(breaches.unranked).toEqual(['stray']);
      // Down a rank passes (the wiring at the root is on top), and so do the test and the listed pair; up a rank
      // or across one fails.
      expect(breaches.sideways.sort()).toEqual([
        'app/marks/Icon.tsx imports app/panels/Tree.tsx',
        'app/marks/saved.ts imports app/wiring.tsx',
        'app/panels/Tree.tsx imports app/tools/Pen.tsx',
      ]);
      // A listed pair that nothing needs fails, whether nothing imports it or the ranks allow it already.
      expect(breaches.unusedSideways.sort()).toEqual(['panels -> marks', 'shell -> marks']);
    });
  });

  it('names a module of src/app that holds no component, however it reaches one', () => {
    const files: Record<string, string> = {
      'app/panels/Row.tsx': 'export const Row = () => null;',
      'app/panels/useRows.ts': "import { useState } from 'react';\nexport const useRows = () => useState(0);",
      'app/panels/rows.ts': "import { Row } from './Row';\nexport const rows = [Row];",
      'app/panels/later.ts': "import { rows } from './rows';\nexport const later = rows;",
      'app/panels/editor.ts': "import type * as Monaco from 'monaco-editor';\nexport type Editor = Monaco.Uri;",
      'app/panels/model.ts': "import { low } from '../../util/low';\nexport const model = low;",
      'app/panels/listed.ts': 'export const listed = 1;',
      'app/panels/testRows.ts': 'export const testRows = 1;',
      'app/wiring.ts': "import { model } from './panels/model';\nexport const wired = model;",
      'util/low.ts': 'export const low = 1;',
    };
    inTree(files, (root) => {
      const breaches = checkImportBoundaries(root, [], ['app/panels/listed.ts', 'app/panels/rows.ts']);
      // A module that imports a component, a hook over React or an interface package serves the components.
      expect(breaches.servicesInApp.sort()).toEqual(['app/panels/model.ts', 'app/wiring.ts']);
      expect(breaches.unusedServicesLeft).toEqual(['app/panels/rows.ts']);
    });
  });

  it('reads every form of import the checks rely on', () => {
    const text = "import a from './a';\nexport * from '../b';\nimport type { C } from './c';\nconst d = import('./d');";
    expect(importedNames(text)).toEqual(['./a', '../b', './c', './d']);
  });
});
