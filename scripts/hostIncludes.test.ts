// The include boundaries of the host's source (scripts/hostIncludes.mjs holds the layers, which the lint step
// checks too).

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { checkHostIncludes, quotedIncludes } from './hostIncludes.mjs';

describe('host include boundaries', () => {
  it('holds for the host as it is', () => {
    expect(checkHostIncludes()).toEqual({ unplaced: [], upward: [], sideways: [] });
  });

  it('names every upward and sideways include, and folders in no layer, in a small tree', () => {
    const root = mkdtempSync(join(tmpdir(), 'host-includes-'));
    const files: Record<string, string> = {
      // Upward: the ground floor reaching a feature, and a feature reaching the shell.
      'base/low.cpp': '#include "base/low.hpp"\n#include "platform/secret_store.hpp"\n',
      'preview/store.hpp': '#include "shell/shell.hpp"\n#include <string>\n',
      // Sideways: two folders of one layer.
      'site/a.cpp': '#include "llm/calls.hpp"\n',
      // Allowed: own folder, lower layers, generated headers, and main.cpp on top of everything.
      'commands/ok.cpp': '#include "commands/ok.hpp"\n#include "base/error.hpp"\n#include "command_contract.hpp"\n',
      'main.cpp': '#include "shell/startup.hpp"\n',
      // A commented-out include is not read; a folder in no layer is named.
      'export/x.cpp': '// #include "app/config.hpp"\n#include "stray/y.hpp"\n',
      'stray/y.hpp': '#pragma once\n',
    };
    try {
      for (const [name, text] of Object.entries(files)) {
        mkdirSync(dirname(join(root, name)), { recursive: true });
        writeFileSync(join(root, name), text);
      }
      const found = checkHostIncludes(root);
      expect(found.unplaced).toEqual(['stray']);
      expect(found.upward.sort()).toEqual([
        'base/low.cpp includes platform/secret_store.hpp',
        'preview/store.hpp includes shell/shell.hpp',
      ]);
      expect(found.sideways).toEqual(['site/a.cpp includes llm/calls.hpp']);
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });

  it('reads quoted includes only', () => {
    const text = '#include <vector>\n#include "a/b.hpp"\n  #  include "c.hpp"\n// #include "d/e.hpp"\n';
    expect(quotedIncludes(text)).toEqual(['a/b.hpp', 'c.hpp']);
  });
});
