// Records the SHA-256 of every pinned library file under resources/corpus/vendor, and the npm release each
// library folder was taken from, in src/corpus/vendorFiles.json. The tests hold the committed files to these
// sums, so a file edited by hand or cut short shows up as a failure rather than as a broken exported site.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = join(import.meta.dirname, '..', '..');
const vendor = join(root, 'resources', 'corpus', 'vendor');
const out = join(root, 'src', 'corpus', 'vendorFiles.json');

function walk(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

const releases = {};
for (const line of readFileSync(process.argv[2], 'utf8').split('\n')) {
  const [name, release] = line.split('\t');
  if (name) releases[name] = release;
}

const files = {};
for (const path of walk(vendor).sort()) {
  const repoPath = `corpus/vendor/${relative(vendor, path).split('\\').join('/')}`;
  if (repoPath.endsWith('/LICENCE.txt')) continue;
  const bytes = readFileSync(path);
  files[repoPath] = { sha256: createHash('sha256').update(bytes).digest('hex'), bytes: bytes.length };
}

writeFileSync(out, JSON.stringify({ releases, files }, null, 2) + '\n');
console.log(`${Object.keys(files).length} pinned files recorded in ${relative(root, out)}.`);
