// The text of the pinned library files, which an export writes beside a site whose placed records depend on
// them. The files are a few megabytes, so each one is its own lazily loaded chunk of the interface: nothing is
// parsed until an export asks for it, and what was loaded stays held for the next export.
import { placedRecords } from '../ir/place';
import type { ElementTree } from '../ir/types';
import type { SnippetRegistry } from './snippetRecord';
import { VENDOR_HREF_PREFIX, vendoredAssetsFor } from './vendored';

const REPO_FOLDER = '../../resources/corpus/vendor/';

const LOADERS = import.meta.glob<string>('../../resources/corpus/vendor/*/*/**/*.{js,css}', {
  query: '?raw',
  import: 'default',
});

const held = new Map<string, string>();

function loaderFor(exportPath: string): (() => Promise<string>) | undefined {
  if (!exportPath.startsWith(VENDOR_HREF_PREFIX)) return undefined;
  const key = REPO_FOLDER + exportPath.slice(VENDOR_HREF_PREFIX.length);
  return Object.hasOwn(LOADERS, key) ? LOADERS[key] : undefined;
}

/** The held text of a pinned file by its export path, or null when it is not held (or not a pinned file). */
export function vendoredFileContent(exportPath: string): string | null {
  return held.get(exportPath) ?? null;
}

/** Loads the named pinned files that are not held yet; a path that names no pinned file is passed over. */
export async function loadVendoredFiles(exportPaths: Iterable<string>): Promise<void> {
  const waits: Promise<void>[] = [];
  for (const path of new Set(exportPaths)) {
    if (held.has(path)) continue;
    const load = loaderFor(path);
    if (load === undefined) continue;
    waits.push(load().then((text) => void held.set(path, text)));
  }
  await Promise.all(waits);
}

function pinnedPathsOf(trees: readonly ElementTree[], registry: SnippetRegistry): string[] {
  const names = new Set<string>();
  for (const tree of trees) {
    for (const record of placedRecords(tree, registry)) {
      for (const name of Array.isArray(record.dependencies) ? record.dependencies : [])
        if (typeof name === 'string') names.add(name);
    }
  }
  return vendoredAssetsFor(names).map((asset) => asset.fileName);
}

/** The pinned files the placed records of the given pages need, with their held text; a file not held is skipped. */
export function vendoredExtraFiles(
  trees: readonly ElementTree[],
  registry: SnippetRegistry,
): { fileName: string; content: string }[] {
  const out: { fileName: string; content: string }[] = [];
  for (const fileName of pinnedPathsOf(trees, registry)) {
    const content = vendoredFileContent(fileName);
    if (content !== null) out.push({ fileName, content });
  }
  return out;
}

/** Makes sure every pinned file the given pages need is held, so `vendoredExtraFiles` answers all of them. */
export function loadVendoredFilesFor(trees: readonly ElementTree[], registry: SnippetRegistry): Promise<void> {
  return loadVendoredFiles(pinnedPathsOf(trees, registry));
}
