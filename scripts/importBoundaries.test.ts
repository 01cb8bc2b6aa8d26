// The import boundaries of the interface's source: layers point one way (the document model at the bottom,
// the interface at the top), no model reaches into the interface or React, and no two modules import each
// other, however indirectly. Imports are read with the TypeScript parser, so re-exports, type-only imports
// and dynamic imports all count.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const SRC = join(__dirname, '..', 'src');

/** Each folder of src/ and its layer: a module may import its own layer and those below, never above. */
const LAYERS: Record<string, number> = {
  util: 0,
  // The document model: element trees, site records, and the library records they place.
  ir: 1,
  corpus: 1,
  bindings: 2,
  backend: 2,
  versions: 2,
  theme: 2,
  viewports: 2,
  ipc: 2,
  compiler: 3,
  store: 4,
  // The model providers: presets, adapters, the call facade, and the provider settings and spend.
  providers: 4,
  // The assistant's review: findings, proposals, the line diff and the review ladder.
  llm: 4,
  // Brand import: the extraction model, markup adoption and the reconstruction plan, over the store and providers.
  import: 4,
  // The interface.
  app: 5,
  boot: 5,
  styles: 5,
  assets: 5,
  // Fonts, icons and project files as pages use them: beside the compiler, which never imports them.
  siteAssets: 3,
};
const INTERFACE = 5;

/** Packages only the interface may use. */
const INTERFACE_PACKAGES = ['react', 'react-dom', 'monaco-editor', '@tabler/icons'];

function sourceFiles(folder: string): string[] {
  const out: string[] = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(ts|tsx)$/.test(entry.name) && !entry.name.endsWith('.d.ts')) out.push(path);
  }
  return out;
}

/** Tests and the helpers only tests import may reach across layers below the interface. */
function isTestOnly(file: string): boolean {
  const name = relative(SRC, file);
  return /\.test\.tsx?$/.test(name) || /(^|\/)test[A-Z][^/]*$|TestSupport\.ts$|(^|\/)testing\//.test(name);
}

function layerOf(file: string): string {
  return relative(SRC, file).split('/')[0];
}

interface Imports {
  local: string[];
  packages: string[];
}

const files = sourceFiles(SRC);
const known = new Set(files);

function resolveLocal(from: string, specifier: string): string | null {
  const base = normalize(join(dirname(from), specifier));
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (known.has(candidate)) return candidate;
  }
  return null;
}

const importsOf = new Map<string, Imports>();
for (const file of files) {
  const info = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
  const local: string[] = [];
  const packages: string[] = [];
  for (const { fileName } of info.importedFiles) {
    if (fileName.startsWith('.')) {
      const target = resolveLocal(file, fileName);
      // Assets (styles, pictures) are not modules of ours.
      if (target !== null) local.push(target);
    } else packages.push(fileName);
  }
  importsOf.set(file, { local, packages });
}

describe('import boundaries', () => {
  it('places every folder of src in a layer', () => {
    const unplaced = [...new Set(files.map(layerOf))].filter((folder) => !(folder in LAYERS) && !folder.includes('.'));
    expect(unplaced).toEqual([]);
  });

  it('never imports a higher layer, and no model imports the interface or its packages', () => {
    const breaches: string[] = [];
    for (const [file, { local, packages }] of importsOf) {
      const own = LAYERS[layerOf(file)] ?? INTERFACE;
      for (const target of local) {
        const theirs = LAYERS[layerOf(target)] ?? INTERFACE;
        const allowed = theirs <= own || (isTestOnly(file) && theirs < INTERFACE);
        if (!allowed) breaches.push(`${relative(SRC, file)} imports ${relative(SRC, target)}`);
      }
      if (own < INTERFACE) {
        for (const name of packages) {
          if (INTERFACE_PACKAGES.some((pkg) => name === pkg || name.startsWith(`${pkg}/`))) {
            breaches.push(`${relative(SRC, file)} imports ${name}`);
          }
        }
      }
    }
    expect(breaches).toEqual([]);
  });

  it('has no import circle among the modules the application runs', () => {
    // Depth-first search for a back edge; every circle found is reported by the modules on it.
    const graph = new Map<string, string[]>();
    for (const [file, { local }] of importsOf) {
      if (!isTestOnly(file)) graph.set(file, local.filter((target) => !isTestOnly(target)));
    }
    const state = new Map<string, 'open' | 'done'>();
    const path: string[] = [];
    const circles: string[] = [];
    const visit = (file: string) => {
      state.set(file, 'open');
      path.push(file);
      for (const next of graph.get(file) ?? []) {
        const seen = state.get(next);
        if (seen === 'open') circles.push(path.slice(path.indexOf(next)).concat(next).map((each) => relative(SRC, each)).join(' -> '));
        else if (seen === undefined) visit(next);
      }
      path.pop();
      state.set(file, 'done');
    };
    for (const file of graph.keys()) if (!state.has(file)) visit(file);
    expect(circles).toEqual([]);
  });

  it('reads every form of import the checks rely on', () => {
    const text = "import a from './a';\nexport * from '../b';\nimport type { C } from './c';\nconst d = import('./d');";
    const names = ts.preProcessFile(text, true, true).importedFiles.map((each) => each.fileName);
    expect(names).toEqual(['./a', '../b', './c', './d']);
  });
});
