// Reading the corpus as it ships: the record files of resources/corpus/v2 and the pinned library folder.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { SnippetV2 } from '../../src/corpus/snippetRecord';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const CORPUS_ROOT = join(ROOT, 'resources', 'corpus');
export const CORPUS_V2 = join(CORPUS_ROOT, 'v2');

export interface CorpusFile {
  file: string;
  record: SnippetV2;
}

export function readCorpus(): CorpusFile[] {
  return readdirSync(CORPUS_V2)
    .filter((name) => name.endsWith('.json'))
    .sort()
    .map((file) => ({ file, record: parseRecordFile(file) }));
}

// A file that is not JSON fails every corpus check at once, naming itself.
function parseRecordFile(file: string): SnippetV2 {
  try {
    return JSON.parse(readFileSync(join(CORPUS_V2, file), 'utf8')) as SnippetV2;
  } catch (error) {
    throw new Error(`resources/corpus/v2/${file} is not a JSON record: ${(error as Error).message}`);
  }
}

export function corpusFileExists(relativePath: string): boolean {
  const path = join(CORPUS_ROOT, relativePath);
  return existsSync(path) && statSync(path).isFile() && statSync(path).size > 0;
}
