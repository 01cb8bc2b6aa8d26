// The import boundaries of the interface's source: layers point one way (the document model at the bottom,
// the interface at the top), no model reaches into the interface or React, no component folder of src/app
// imports another (or the wiring at src/app's root) beyond the pairs still listed, src/app holds no service
// (a module with no component in it) beyond those still listed, and no two modules import each other, however
// indirectly. Imports are read with the TypeScript parser, so re-exports, type-only imports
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
  // The interface's services: what its components show and run, without React, one folder per area.
  services: 5,
  // The boot page's scripts (the splash, the theme before React starts): no framework.
  boot: 5,
  // The interface: components and their wiring.
  app: 6,
  styles: 6,
  assets: 6,
  // Fonts, icons and project files as pages use them: beside the compiler, which never imports them.
  siteAssets: 3,
};
const INTERFACE = 6;

/** The wiring at src/app's root (the shell, the boot, the autosave), as a component folder names it below. */
export const APP_ROOT = '.';

/**
 * The imports between component folders of src/app (or from one up to the wiring at its root) that stand today,
 * as `[from, to]`. Any other pair fails the check, and so does a listed pair nothing uses any more: the list
 * only shrinks. Tests and test helpers may import across folders.
 */
export const SIDEWAYS_LEFT = [
  ['assetpanel', 'panels'],
  ['backend', 'shell'],
  ['bindings', 'marks'],
  ['bindings', 'params'],
  ['bindings', 'properties'],
  ['bindings', 'shell'],
  ['canvas', 'bindings'],
  ['canvas', 'deps'],
  ['canvas', 'editor'],
  ['canvas', 'selection'],
  ['capture', 'shell'],
  ['chat', 'export'],
  ['chat', 'marks'],
  ['chat', 'reference'],
  ['chat', 'review'],
  ['chrome', 'providers'],
  ['deploy', 'marks'],
  ['deps', 'marks'],
  ['deps', 'shell'],
  ['editor', 'canvas'],
  ['export', 'canvas'],
  ['export', 'marks'],
  ['export', 'review'],
  ['import', 'marks'],
  ['import', 'shell'],
  ['library', 'canvas'],
  ['library', 'capture'],
  ['library', 'marks'],
  ['marks', 'chrome'],
  ['menus', 'marks'],
  ['menus', 'shell'],
  ['pages', 'menus'],
  ['panels', 'bindings'],
  ['panels', 'marks'],
  ['panels', 'menus'],
  ['panels', 'pages'],
  ['panels', 'shell'],
  ['params', 'properties'],
  ['properties', 'bindings'],
  ['properties', 'capture'],
  ['properties', 'marks'],
  ['properties', 'panels'],
  ['properties', 'params'],
  ['properties', 'styles'],
  ['reference', 'capture'],
  ['reference', 'marks'],
  ['responsive', 'canvas'],
  ['responsive', 'scaling'],
  ['scaling', 'canvas'],
  ['selection', 'marks'],
  ['selection', 'shell'],
  ['shell', APP_ROOT],
  ['shell', 'assetpanel'],
  ['shell', 'backend'],
  ['shell', 'canvas'],
  ['shell', 'capture'],
  ['shell', 'chat'],
  ['shell', 'deploy'],
  ['shell', 'deps'],
  ['shell', 'editor'],
  ['shell', 'import'],
  ['shell', 'library'],
  ['shell', 'panels'],
  ['shell', 'properties'],
  ['shell', 'responsive'],
  ['shell', 'theme'],
  ['styles', 'theme'],
  ['theme', 'panels'],
  ['theme', 'shell'],
  ['versions', 'shell'],
];

/**
 * The modules of src/app that hold no component, no hook over an interface package and import none that does:
 * services, whose place is src/services, that stand there today (relative to src). Any other fails the check, and
 * so does a listed module that is gone or holds a component now: the list only shrinks.
 */
export const SERVICES_LEFT = [];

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
 * higher layer or of an interface package from below the interface, imports between component folders of
 * src/app not in `allowed` (and pairs of `allowed` nothing uses), services in src/app not in `servicesLeft` (and
 * entries of it that are no such service), and import circles among the modules the application runs. Each breach is one line of text naming the modules (relative to `src`).
 */
export function checkImportBoundaries(src = SRC, allowed = SIDEWAYS_LEFT, servicesLeft = SERVICES_LEFT) {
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

  // Component folders of src/app: the folder below app/, or the wiring for a file at app's root.
  const componentOf = (file) => {
    const parts = relative(src, file).split('/');
    return parts[0] !== 'app' ? null : parts.length > 2 ? parts[1] : APP_ROOT;
  };
  const allowedPairs = new Set(allowed.map(([from, to]) => `${from} -> ${to}`));
  const usedPairs = new Set();
  const sideways = [];
  for (const [file, { local }] of importsOf) {
    const from = componentOf(file);
    if (from === null || from === APP_ROOT || isTestOnly(file)) continue;
    for (const target of local) {
      const to = componentOf(target);
      if (to === null || to === from) continue;
      const pair = `${from} -> ${to}`;
      if (allowedPairs.has(pair)) usedPairs.add(pair);
      else sideways.push(`${relative(src, file)} imports ${relative(src, target)}`);
    }
  }
  const unusedSideways = [...allowedPairs].filter((pair) => !usedPairs.has(pair));

  // A module of src/app serves the components when it is one (JSX), uses an interface package, or imports a
  // module of src/app that does; any other is a service that belongs below.
  const servesComponents = new Map();
  const isComponentSide = (file) => {
    if (servesComponents.has(file)) return servesComponents.get(file);
    servesComponents.set(file, false); // an import circle is reported on its own
    const { local, packages } = importsOf.get(file);
    const answer =
      file.endsWith('.tsx') ||
      packages.some((name) => INTERFACE_PACKAGES.some((pkg) => name === pkg || name.startsWith(`${pkg}/`))) ||
      local.some((target) => componentOf(target) !== null && isComponentSide(target));
    servesComponents.set(file, answer);
    return answer;
  };
  const listedServices = new Set(servicesLeft);
  const foundServices = files
    .filter((file) => componentOf(file) !== null && !isTestOnly(file) && !isComponentSide(file))
    .map((file) => relative(src, file));
  const servicesInApp = foundServices.filter((name) => !listedServices.has(name));
  const unusedServicesLeft = [...listedServices].filter((name) => !foundServices.includes(name));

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

  return { unplaced, layers, sideways, unusedSideways, servicesInApp, unusedServicesLeft, circles };
}
