// The import boundaries of the interface's source: layers point one way (the document model at the bottom,
// the interface at the top), no model reaches into the interface or React, and no two modules import each
// other, however indirectly. Imports are read with the TypeScript parser, so re-exports, type-only imports
// and dynamic imports all count. Checked by scripts/importBoundaries.test.ts and by the lint step.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

export const SRC = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');

/** Each folder of src/ and its layer: a module may import its own layer and those below, never above. */
export const LAYERS = {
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

function sourceFiles(folder) {
  const out = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(ts|tsx)$/.test(entry.name) && !entry.name.endsWith('.d.ts')) out.push(path);
  }
  return out;
}

/** The names a module's text imports, in order: imports, re-exports, type-only and dynamic imports. */
export function importedNames(text) {
  return ts.preProcessFile(text, true, true).importedFiles.map((each) => each.fileName);
}

/**
 * Reads every module under `src` and answers what breaks the boundaries: folders in no layer, imports of a
 * higher layer or of an interface package from below the interface, and import circles among the modules the
 * application runs. Each breach is one line of text naming the modules (relative to `src`).
 */
export function checkImportBoundaries(src = SRC) {
  const files = sourceFiles(src);
  const known = new Set(files);
  const layerOf = (file) => relative(src, file).split('/')[0];
  /** Tests and the helpers only tests import may reach across layers below the interface. */
  const isTestOnly = (file) => {
    const name = relative(src, file);
    return /\.test\.tsx?$/.test(name) || /(^|\/)test[A-Z][^/]*$|TestSupport\.ts$|(^|\/)testing\//.test(name);
  };
  const resolveLocal = (from, specifier) => {
    const base = normalize(join(dirname(from), specifier));
    for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
      if (known.has(candidate)) return candidate;
    }
    return null;
  };

  const importsOf = new Map();
  for (const file of files) {
    const local = [];
    const packages = [];
    for (const fileName of importedNames(readFileSync(file, 'utf8'))) {
      if (fileName.startsWith('.')) {
        const target = resolveLocal(file, fileName);
        // Assets (styles, pictures) are not modules of ours.
        if (target !== null) local.push(target);
      } else packages.push(fileName);
    }
    importsOf.set(file, { local, packages });
  }

  const unplaced = [...new Set(files.map(layerOf))].filter((folder) => !(folder in LAYERS) && !folder.includes('.'));

  const layers = [];
  for (const [file, { local, packages }] of importsOf) {
    const own = LAYERS[layerOf(file)] ?? INTERFACE;
    for (const target of local) {
      const theirs = LAYERS[layerOf(target)] ?? INTERFACE;
      const allowed = theirs <= own || (isTestOnly(file) && theirs < INTERFACE);
      if (!allowed) layers.push(`${relative(src, file)} imports ${relative(src, target)}`);
    }
    if (own < INTERFACE) {
      for (const name of packages) {
        if (INTERFACE_PACKAGES.some((pkg) => name === pkg || name.startsWith(`${pkg}/`))) {
          layers.push(`${relative(src, file)} imports ${name}`);
        }
      }
    }
  }

  // Depth-first search for a back edge; every circle found is reported by the modules on it.
  const graph = new Map();
  for (const [file, { local }] of importsOf) {
    if (!isTestOnly(file))
      graph.set(
        file,
        local.filter((target) => !isTestOnly(target)),
      );
  }
  const state = new Map();
  const path = [];
  const circles = [];
  const visit = (file) => {
    state.set(file, 'open');
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      const seen = state.get(next);
      if (seen === 'open') {
        circles.push(
          path
            .slice(path.indexOf(next))
            .concat(next)
            .map((each) => relative(src, each))
            .join(' -> '),
        );
      } else if (seen === undefined) visit(next);
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of graph.keys()) if (!state.has(file)) visit(file);

  return { unplaced, layers, circles };
}
