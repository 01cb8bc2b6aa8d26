// The generators write their output only when its text changes: an unchanged file keeps its time, so nothing
// that depends on it (the interface build, a watching dev server) runs again for it.

import { readFileSync, writeFileSync } from 'node:fs';

/** Writes `text` to `path` unless the file already holds it; answers whether it wrote. */
export function writeWhenChanged(path, text) {
  let current = null;
  try {
    current = readFileSync(path, 'utf8');
  } catch {
    // not written yet
  }
  if (current === text) return false;
  writeFileSync(path, text);
  return true;
}
