// The version history's writing group: named and safety versions, restores, removals and renames. Each checks
// the project's write gate before it writes into the project's folder.

import * as client from '../ipc/client';
import type { VersionRecord } from '../ipc/types';
import type { ElementTree } from '../ir/types';
import { canonicalTreeJson } from './canonical';
import { identity, type HistoryContext } from './historyContext';
import {
  DID_NOT_GROW,
  heldSentence,
  namedNewest,
  newestAlreadyNamed,
  NotAPageError,
  RESTORE_NOT_A_PAGE,
  RESTORE_OFFLINE,
  RESTORE_PAGE_CHANGED,
  RESTORE_PAGE_GONE,
  RESTORE_UNREADABLE,
  RESTORE_WRITE_FAILED,
  SAVE_FAILED,
  SAVE_OFFLINE,
  VERSION_NAME_MAX,
  VersionNameError,
  versionNameIssue,
  type VersionHistoryState,
  type VersionHistoryStatus,
} from './historyTypes';
import { appendVersion, deleteVersion, isFirstOfSession, renameVersion, restoreVersion } from './store';

export type HistoryWrites = Pick<VersionHistoryState, 'saveManual' | 'saveSafety' | 'restore' | 'remove' | 'rename'>;

export function historyWrites(ctx: HistoryContext, preview: (hash: string) => Promise<ElementTree>): HistoryWrites {
  const { access, gate, run, inFlight, removed, lastSave } = ctx;
  const { publish, pageOf, now, projectId, listOf, setList, addRecord, writeSnapshot } = ctx;

  const saveManual = (description: string) => save(description, 'manual');

  const saveSafety = async (label: string): Promise<string | null> => {
    // A label made from a model's reasoning may run over lines and past the length a name takes.
    const flat = [...label.replace(/\s+/g, ' ').trim()];
    const name = flat.length > VERSION_NAME_MAX ? `${flat.slice(0, VERSION_NAME_MAX - 1).join('')}…` : flat.join('');
    await save(name, 'safety');
    if (lastSave.ok || lastSave.held) return null;
    return ctx.get().message ?? SAVE_FAILED;
  };

  const save = async (description: string, mode: 'manual' | 'safety') => {
    publish({ busy: true });
    const page = pageOf(run.options);
    const sessionId = run.options?.sessionId ?? '';
    lastSave.held = false;
    const refuse = (status: VersionHistoryStatus, message: string) => {
      lastSave.ok = false;
      publish({ status, message });
    };
    try {
      const trimmed = description.trim();
      const issue = versionNameIssue(trimmed);
      if (issue !== null) return refuse('ready', issue);
      if (!gate.mayPersist()) return refuse('ready', heldSentence(gate));
      const tree = access.tree();
      const list = listOf(page);
      let canonical: string;
      try {
        canonical = canonicalTreeJson(tree);
      } catch {
        return refuse('failed', SAVE_FAILED);
      }
      if (list.length > 0) {
        let newest: string | null = null;
        try {
          newest = await client.loadVersion(projectId(), page, list[0].hash);
        } catch {
          newest = null;
        }
        if (newest === canonical) {
          lastSave.held = true;
          const record = list[0];
          if (mode === 'safety') {
            lastSave.ok = false;
            return;
          }
          if (trimmed === '') return refuse('ready', DID_NOT_GROW);
          if (record.description !== null && record.description !== '') {
            return refuse('ready', newestAlreadyNamed(record.description));
          }
          // A name typed right after an automatic version or a save of the same page names that record.
          try {
            await client.renameVersion(projectId(), page, record.hash, record.createdAt, trimmed);
          } catch {
            return refuse('failed', SAVE_FAILED);
          }
          setList(page, renameVersion(listOf(page), record.hash, record.createdAt, trimmed));
          lastSave.ok = true;
          publish({ status: 'ready', message: namedNewest(trimmed) });
          return;
        }
      }
      const createdAt = now();
      const name = trimmed === '' ? null : trimmed;
      let hash: string | null;
      try {
        hash = await writeSnapshot(page, tree, 'manual', name, isFirstOfSession(list, sessionId), createdAt);
      } catch {
        return refuse('failed', SAVE_FAILED);
      }
      if (hash === null) return refuse('offline', SAVE_OFFLINE);
      addRecord(page, { hash, createdAt, kind: 'manual', description: name, sessionId, isSessionFirst: false });
      lastSave.ok = true;
      // A sentence about an earlier save that did not land no longer holds.
      publish({ status: 'ready', message: null });
    } finally {
      publish({ busy: false });
    }
  };

  const restore = async (record: VersionRecord): Promise<ElementTree | null> => {
    publish({ busy: true });
    const page = pageOf(run.options);
    const project = projectId();
    const sessionId = run.options?.sessionId ?? '';
    const noted = access.tree();
    const stop = (message: string, status?: VersionHistoryStatus): null => {
      publish(status === undefined ? { message } : { message, status });
      return null;
    };
    /** The sentence that stops the restore as the store now stands, or null. */
    const stopper = (): string | null => {
      if (access.tree() !== noted) return RESTORE_PAGE_CHANGED;
      if (access.activePageId() !== page && !access.hasPage(page)) return RESTORE_PAGE_GONE;
      return null;
    };
    try {
      if (!gate.mayPersist()) return stop(heldSentence(gate));
      let tree: ElementTree;
      try {
        tree = await preview(record.hash);
      } catch (error) {
        return stop(error instanceof NotAPageError ? RESTORE_NOT_A_PAGE : RESTORE_UNREADABLE);
      }
      const early = stopper();
      if (early !== null) return stop(early);
      const list = listOf(page);
      const outcome = restoreVersion(list, { tree, hash: record.hash, kind: record.kind }, { now: now(), sessionId });
      let hash: string | null;
      try {
        hash = await writeSnapshot(
          page,
          tree,
          outcome.record.kind,
          outcome.record.description,
          outcome.record.isSessionFirst,
          outcome.record.createdAt,
        );
      } catch {
        return stop(RESTORE_WRITE_FAILED);
      }
      if (hash === null) return stop(RESTORE_OFFLINE, 'offline');
      // A migrated snapshot is written as the bytes it now has, under their own address.
      const written: VersionRecord = { ...outcome.record, hash };
      const takeBack = async (message: string) => {
        try {
          await client.removeVersion(project, page, written.hash, written.createdAt);
        } catch {
          // The record stays; the next read shows it.
        }
        return stop(message);
      };
      const late = stopper();
      if (late !== null) return await takeBack(late);
      if (access.activePageId() !== page) access.switchPage(page);
      const loaded = access.restoreTree(tree, access.tree());
      if (!loaded.ok) return await takeBack(loaded.refused);
      // A restore is always added, even over a newest record of the same bytes: it is a new moment.
      setList(page, appendVersion(listOf(page), written));
      inFlight.get(page)?.push(written);
      publish({ message: null });
      return tree;
    } finally {
      publish({ busy: false });
    }
  };

  const remove = async (hash: string, createdAt: number) => {
    if (!gate.mayPersist()) throw new Error(heldSentence(gate));
    const page = pageOf(run.options);
    await client.removeVersion(projectId(), page, hash, createdAt);
    let gone = removed.get(page);
    if (gone === undefined) removed.set(page, (gone = new Set()));
    gone.add(identity(hash, createdAt));
    setList(page, deleteVersion(listOf(page), hash, createdAt));
  };

  const rename = async (hash: string, createdAt: number, description: string | null) => {
    const page = pageOf(run.options);
    const trimmed = (description ?? '').trim();
    const issue = versionNameIssue(trimmed);
    if (issue !== null) throw new VersionNameError(issue);
    if (!gate.mayPersist()) throw new Error(heldSentence(gate));
    const name = trimmed === '' ? null : trimmed;
    await client.renameVersion(projectId(), page, hash, createdAt, name);
    setList(page, renameVersion(listOf(page), hash, createdAt, name));
  };

  return { saveManual, saveSafety, restore, remove, rename };
}
