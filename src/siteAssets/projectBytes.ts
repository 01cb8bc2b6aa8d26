// Stored project files as the preview needs them: the preview document has no files beside it, so each
// imported font and image it names is read once through the host and carried as a data URI.

import { DEFAULT_PROJECT_ID } from '../ipc/backend';
import { readAsset } from '../ipc/client';

const resolved = new Map<string, string>();
// Paths whose read failed or answered nothing; not asked again while the interface runs.
const failed = new Set<string>();

const CONTENT_TYPES: ReadonlyArray<readonly [string, string]> = [
  ['.woff2', 'font/woff2'],
  ['.png', 'image/png'],
  ['.jpg', 'image/jpeg'],
  ['.jpeg', 'image/jpeg'],
  ['.webp', 'image/webp'],
  ['.gif', 'image/gif'],
  ['.svg', 'image/svg+xml'],
  ['.avif', 'image/avif'],
];

export function contentTypeFor(path: string): string {
  const lower = path.toLowerCase();
  return CONTENT_TYPES.find(([ending]) => lower.endsWith(ending))?.[1] ?? 'application/octet-stream';
}

export function dataUriFor(path: string, base64: string): string {
  return `data:${contentTypeFor(path)};base64,${base64}`;
}

export function clearProjectAssetCache(): void {
  resolved.clear();
  failed.clear();
}

// Counts the changes of the project's stored files, so that every preview reads them again after an import, a
// removal or a replacement under the same name.
let generation = 0;
const listeners = new Set<() => void>();

/** The project's stored fonts or images changed: forget every byte read and failure, and tell the previews. */
export function projectAssetsChanged(): void {
  clearProjectAssetCache();
  generation += 1;
  for (const listener of [...listeners]) listener();
}

export function projectAssetGeneration(): number {
  return generation;
}

export function subscribeProjectAssets(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Path -> data URI for every given path the host could read; a missing key keeps the declared src. */
export async function resolveProjectAssetDataUris(paths: readonly string[]): Promise<Record<string, string>> {
  const pending = [...new Set(paths)].filter((path) => !resolved.has(path) && !failed.has(path));
  const asked = generation;
  await Promise.all(
    pending.map(async (path) => {
      try {
        const base64 = await readAsset(DEFAULT_PROJECT_ID, path);
        // A read that began before the files changed may hold the old bytes: it is not kept.
        if (generation !== asked) return;
        if (typeof base64 !== 'string' || base64 === '') failed.add(path);
        else resolved.set(path, dataUriFor(path, base64));
      } catch {
        if (generation === asked) failed.add(path);
      }
    }),
  );
  const out: Record<string, string> = {};
  for (const path of paths) {
    const uri = resolved.get(path);
    if (uri !== undefined) out[path] = uri;
  }
  return out;
}
