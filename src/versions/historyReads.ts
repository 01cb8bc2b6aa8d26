// The version history's reading group: a page's list when the page is shown (thinned by the retention curve on
// the way), the automatic version every tenth change, and a stored snapshot read back as a page.

import * as client from '../ipc/client';
import { readTree } from '../ir/treeDoor';
import type { ElementTree } from '../ir/types';
import { afterEditPainted, identity, type HistoryContext } from './historyContext';
import { AUTO_FAILED, NotAPageError, READ_FAILED } from './historyTypes';
import { newestFirst, purgeExpired } from './retention';
import { autosaveDue, isFirstOfSession } from './store';

export interface HistoryReads {
  /** Reads the shown page's list; a read another overtook, or one for a page no longer shown, is dropped. */
  read(): Promise<void>;
  /** Takes the automatic version when one is due (or owed) at the options' change count. */
  cadence(): Promise<void>;
  preview(hash: string): Promise<ElementTree>;
}

export function historyReads(ctx: HistoryContext): HistoryReads {
  const { access, gate, run, lists, watermarks, removed, inFlight } = ctx;
  const { publish, pageOf, enabledOf, now, projectId, listOf, addRecord, writeSnapshot } = ctx;

  const read = async () => {
    const serial = ++run.readSerial;
    const page = pageOf(run.options);
    if (!enabledOf(run.options)) {
      publish({ status: 'ready' });
      return;
    }
    const project = projectId();
    inFlight.set(page, []);
    publish({ status: 'loading' });
    try {
      const answer = await client.listVersions(project, page);
      // Pruning deletes from the project's folder: never while the gate holds (the records then stay listed).
      const { versions: kept, removed: purged } = gate.mayPersist()
        ? purgeExpired(answer, now())
        : { versions: answer, removed: [] };
      for (const record of purged) {
        try {
          await client.removeVersion(project, page, record.hash, record.createdAt);
        } catch {
          // A later read retries it.
        }
      }
      if (serial !== run.readSerial || page !== pageOf(run.options)) return;
      const gone = removed.get(page) ?? new Set<string>();
      const joined = kept.filter((record) => !gone.has(identity(record.hash, record.createdAt)));
      const seen = new Set(joined.map((record) => identity(record.hash, record.createdAt)));
      for (const record of inFlight.get(page) ?? []) {
        if (!seen.has(identity(record.hash, record.createdAt)) && !gone.has(identity(record.hash, record.createdAt)))
          joined.push(record);
      }
      joined.sort(newestFirst);
      inFlight.delete(page);
      lists.set(page, joined);
      publish({ versions: joined, status: 'ready' });
    } catch {
      if (serial !== run.readSerial || page !== pageOf(run.options)) return;
      inFlight.delete(page);
      lists.set(page, []);
      publish({ versions: [], status: 'failed', message: READ_FAILED });
    }
  };

  const cadence = async () => {
    if (!enabledOf(run.options) || run.options === null) return;
    // The page in the store may be the blank start-up page of a project that could not be opened.
    if (!gate.mayPersist()) return;
    const page = pageOf(run.options);
    const count = run.options.changeCount;
    let mark = watermarks.get(page) ?? 0;
    // A count below the watermark has started again (a restore or a reload).
    if (count < mark) {
      mark = 0;
      watermarks.set(page, 0);
    }
    const due = autosaveDue(count) && count > mark;
    const retry = run.owed !== null && count > run.owed.count;
    if (!due && !retry) return;
    const previous = mark;
    watermarks.set(page, count);
    const createdAt = now();
    const sessionId = run.options.sessionId;
    const tree = access.tree();
    try {
      await afterEditPainted();
      const hash = await writeSnapshot(page, tree, 'auto', null, isFirstOfSession(listOf(page), sessionId), createdAt);
      if (hash === null) return;
      run.owed = null;
      addRecord(page, { hash, createdAt, kind: 'auto', description: null, sessionId, isSessionFirst: false });
    } catch {
      if (watermarks.get(page) === count) watermarks.set(page, previous);
      run.owed = { count };
      publish({ message: AUTO_FAILED });
    }
  };

  const preview = async (hash: string): Promise<ElementTree> => {
    const text = await client.loadVersion(projectId(), pageOf(run.options), hash);
    const parsed: unknown = JSON.parse(text);
    // The door renames ids of the older scheme before it checks the shape, so old snapshots still open.
    const read = readTree(parsed);
    if (read.tree === null) throw new NotAPageError(read.refused);
    return read.tree;
  };

  return { read, cadence, preview };
}
