// The include boundaries of the host's source (host/src): its folders stand in layers that point one way, the
// ground floor (base) at the bottom and the GTK shell on top. A file may include its own folder and any folder of
// a lower layer; an include of a higher layer (upward) or of another folder of its own layer (sideways) is a
// breach. Quoted includes only: system and library headers are not ours, and a quoted name without a folder is a
// generated header of the build. Checked by scripts/hostIncludes.test.ts and by the lint step.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

export const HOST_SRC = join(dirname(fileURLToPath(import.meta.url)), '..', 'host', 'src');

/** The host's layers, lowest first; the folders of one layer never include each other. */
export const HOST_LAYERS = [
  // Errors, JSON reading, SQLite, folders, threads, the context command bodies run in: no feature.
  ['base'],
  // Child processes, HTTP over libcurl, and the Linux layer behind neutral interfaces (keyring, folder watch,
  // embedded assets, the scheme request types).
  ['process', 'http', 'platform'],
  ['site', 'llm', 'webref', 'toolchain'],
  ['fonts', 'chat', 'library', 'render', 'import'],
  ['deploy', 'preview'],
  ['assets', 'php_runtime'],
  ['export'],
  // Command bodies by area, then the dispatcher, bridge rules and configuration.
  ['commands'],
  ['app'],
  // The GTK/WebKitGTK shell and start-up, which alone link the toolkit.
  ['shell'],
];

const layerIndex = new Map(HOST_LAYERS.flatMap((folders, index) => folders.map((folder) => [folder, index])));

function sourceFiles(folder) {
  const out = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(cpp|hpp|h|cc)$/.test(entry.name)) out.push(path);
  }
  return out;
}

/** The quoted includes of a source text, in order (commented-out lines excluded). */
export function quotedIncludes(text) {
  return [...text.matchAll(/^[ \t]*#[ \t]*include[ \t]*"([^"]+)"/gm)].map((match) => match[1]);
}

/**
 * Reads every source under `src` and answers what breaks the layers: folders in no layer, and includes upward
 * or sideways. Each breach is one line naming the file and what it includes (relative to `src`).
 */
export function checkHostIncludes(src = HOST_SRC) {
  const unplaced = new Set();
  const upward = [];
  const sideways = [];
  for (const file of sourceFiles(src)) {
    const name = relative(src, file);
    const parts = name.split('/');
    // A file at the top of src (main.cpp) stands above every layer.
    const own = parts.length === 1 ? null : parts[0];
    if (own !== null && !layerIndex.has(own)) unplaced.add(own);
    for (const included of quotedIncludes(readFileSync(file, 'utf8'))) {
      const target = included.split('/');
      if (target.length === 1 || target[0] === own || own === null) continue;
      const theirs = layerIndex.get(target[0]);
      const mine = layerIndex.get(own);
      if (theirs === undefined) {
        unplaced.add(target[0]);
        continue;
      }
      if (mine === undefined) continue;
      if (theirs > mine) upward.push(`${name} includes ${included}`);
      else if (theirs === mine) sideways.push(`${name} includes ${included}`);
    }
  }
  return { unplaced: [...unplaced].sort(), upward, sideways };
}
