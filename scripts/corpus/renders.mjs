// The corpus's render ledger (renders.json beside this file): what the isolation render found when it ran each
// record, keyed by a digest of what the render reads, so a record whose code changed since is not called
// validated on an old render. The generator reads the ledger; `render.mjs` writes it. Reading it needs no browser,
// so generating the corpus stays reproducible and fast; rendering is a separate step run when the code changes.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const LEDGER_FILE = join(dirname(fileURLToPath(import.meta.url)), 'renders.json');

/** The digest of what the isolation render reads of a record. */
export function renderKey(record) {
  const read = {
    id: record.id,
    name: record.name,
    code_blocks: record.code_blocks,
    parameters: record.parameters,
    dependencies: record.dependencies,
    regions: record.regions ?? null,
    data_file_name: record.data_file_name ?? null,
  };
  return createHash('sha256').update(JSON.stringify(read)).digest('hex');
}

/** Whether the isolation render can run a record: a whole unit with markup or a script. */
export function isRenderable(record) {
  return (
    record.code_scope !== 'fragment' && Boolean(record.code_blocks.html_code || record.code_blocks.javascript_code)
  );
}

export function readLedger(file = LEDGER_FILE) {
  if (!existsSync(file)) return {};
  const value = JSON.parse(readFileSync(file, 'utf8'));
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

export const RENDER_FAILED_PREFIX = 'The isolation render found a fault: ';

/**
 * The members a snippet definition gains from its render: a passing render of the present code is the record's
 * validation; a failing one marks the review "fix" with what failed. A missing or stale render adds nothing, so the
 * record reads unverified.
 */
export function renderedMembers(record, ledger) {
  const entry = ledger[record.id];
  if (!entry || entry.key !== renderKey(record)) return {};
  if (entry.passed === true) {
    return { validation: { state: 'validated', verifiedAt: entry.renderedAt, viewports: [...entry.viewports] } };
  }
  if (record.review.verdict === 'quarantine') return {};
  return {
    review: { ...record.review, verdict: 'fix', reason: `${RENDER_FAILED_PREFIX}${entry.failure}` },
  };
}
