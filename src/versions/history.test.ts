import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { renameElement } from '../ir/edit';
import type { ElementTree } from '../ir/types';
import type { ProjectStore } from '../store/createProjectStore';
import { expectSameTree, storeWith } from '../store/storeTestSupport';
import { versionHistoryAccess } from '../store/versionAccess';
import { canonicalJson, canonicalTreeJson } from './canonical';
import {
  AUTO_FAILED,
  createVersionHistory,
  DID_NOT_GROW,
  HELD_AWAITING_LOAD,
  HELD_LOAD_FAILED,
  namedNewest,
  newestAlreadyNamed,
  newestSessionId,
  NotAPageError,
  READ_FAILED,
  RESTORE_NOT_A_PAGE,
  RESTORE_OFFLINE,
  RESTORE_PAGE_CHANGED,
  RESTORE_PAGE_GONE,
  RESTORE_UNREADABLE,
  RESTORE_WRITE_FAILED,
  SAVE_FAILED,
  SAVE_OFFLINE,
  type HistoryWriteGate,
  type VersionHistory,
  type VersionHistoryOptions,
} from './history';
import type { VersionRecord } from './store';
import { installFakeVersionHost, type FakeVersionHost } from './testHostVersions';

/** Lets every answer already on its way arrive. */
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
};

let host: FakeVersionHost;
let store: ProjectStore;
let history: VersionHistory;
let clock: number;
let options: VersionHistoryOptions;

beforeEach(() => {
  host = installFakeVersionHost();
  store = storeWith({ home: ['text'], about: ['button'] });
  history = createVersionHistory(versionHistoryAccess(store));
  clock = 1_800_000_000_000;
  options = { projectId: 'default', pageId: 'home', sessionId: 'session-a', changeCount: 0, now: () => ++clock };
});

afterEach(() => host.uninstall());

const state = () => history.getState();
const show = async (changes: Partial<VersionHistoryOptions> = {}) => {
  options = { ...options, ...changes };
  history.setOptions(options);
  await settle();
};

/** One committed change to the active page, and the history told of the new count. */
async function edit(name: string) {
  const tree = store.getState().tree;
  store.getState().commitTree(renameElement(tree, tree.root, name), 'rename');
  await show({ changeCount: store.getState().changeCount, pageId: store.getState().activePageId });
}

const hostLines = (page = 'home') => [...host.page(page).lines];
const labels = (list: readonly VersionRecord[]) => list.map((r) => r.description ?? r.kind);

describe('the version history against the host commands', () => {
  it('saves, lists, renames and deletes, and a fresh read shows what the host holds', async () => {
    await show();
    expect(state().status).toBe('ready');
    expect(state().versions).toEqual([]);
    await edit('One');
    await state().saveManual('  before the redesign  ');
    expect(state().lastSave.ok).toBe(true);
    await edit('Two');
    await state().saveManual('');
    expect(state().versions.map((r) => [r.kind, r.description, r.isSessionFirst])).toEqual([
      ['manual', null, false],
      ['manual', 'before the redesign', true],
    ]);
    const [newest, oldest] = state().versions;
    await state().rename(oldest.hash, oldest.createdAt, '  launch  ');
    await state().remove(newest.hash, newest.createdAt);
    expect(labels(state().versions)).toEqual(['launch']);

    // Another history of the same run reads the same list back from the host.
    const again = createVersionHistory(versionHistoryAccess(store));
    again.setOptions(options);
    await settle();
    expect(again.getState().versions).toEqual(state().versions);
    expect(host.listed('home')).toEqual(state().versions);
  });

  it('takes an automatic version on the tenth and twentieth change only, never on arriving at a page', async () => {
    await show();
    for (let i = 1; i <= 19; i++) await edit(`E${i}`);
    expect(state().versions.map((r) => r.kind)).toEqual(['auto']);
    expect(state().versions[0].isSessionFirst).toBe(true);
    await edit('E20');
    expect(state().versions).toHaveLength(2);
    expect(host.listed('home')).toHaveLength(2);

    store.getState().switchPage('about' as never);
    await show({ pageId: 'about', changeCount: store.getState().changeCount });
    expect(state().versions).toEqual([]);
    store.getState().switchPage('home' as never);
    await show({ pageId: 'home', changeCount: store.getState().changeCount });
    expect(store.getState().changeCount).toBe(20);
    expect(host.listed('home')).toHaveLength(2);
    expect(state().versions).toHaveLength(2);
  });

  it('retries a failed automatic version on the next change, and the next one comes at change 20', async () => {
    await show();
    for (let i = 1; i <= 9; i++) await edit(`E${i}`);
    host.refuseNext('save_version', 'The version record could not be written.');
    await edit('E10');
    expect(state().message).toBe(AUTO_FAILED);
    expect(state().versions).toEqual([]);
    await edit('E11');
    expect(state().versions).toHaveLength(1);
    for (let i = 12; i <= 19; i++) await edit(`E${i}`);
    expect(state().versions).toHaveLength(1);
    await edit('E20');
    expect(state().versions).toHaveLength(2);
  });

  it('refuses a save that would not grow the list, names it cannot keep, a failed write and no desktop', async () => {
    await show();
    await state().saveManual('first');
    const lines = hostLines();

    const refusals: Array<[string, () => void, string, string]> = [
      ['unchanged page', () => {}, 'second', newestAlreadyNamed('first')],
      ['unchanged page, no name', () => {}, '', DID_NOT_GROW],
      [
        'a name of 10,000 characters',
        () => {},
        'x'.repeat(10_000),
        'A version name can be at most 200 characters long, and this one has 10000. Shorten it and try again.',
      ],
      [
        'a name with a line break',
        () => {},
        'before\nafter',
        'A version name must fit on one line. Remove the line breaks and try again.',
      ],
    ];
    for (const [what, arrange, name, sentence] of refusals) {
      arrange();
      await state().saveManual(name);
      expect([what, state().message, state().lastSave.ok, state().busy]).toEqual([what, sentence, false, false]);
    }
    expect(hostLines()).toEqual(lines);

    await edit('Changed');
    host.refuseNext(
      'save_version',
      "The temporary file's write could not be completed for x: No space left on device (os error 28).",
    );
    await state().saveManual('third');
    expect([state().status, state().message, state().lastSave.ok]).toEqual(['failed', SAVE_FAILED, false]);
    expect(hostLines()).toEqual(lines);

    host.uninstall();
    await state().saveManual('offline');
    expect([state().status, state().message, state().lastSave.ok]).toEqual(['offline', SAVE_OFFLINE, false]);
  });

  it('says so when the history cannot be read, and a read that lands late keeps deletions and writes', async () => {
    host.refuseNext('list_versions', "The version history's read could not be completed.");
    await show();
    expect([state().status, state().message, state().versions]).toEqual(['failed', READ_FAILED, []]);

    await show({ pageId: 'about' });
    await show({ pageId: 'home' });
    await state().saveManual('a');
    await edit('b');
    await state().saveManual('b');
    const [b, a] = state().versions;
    // A read is on its way while one record is deleted and another written.
    const held = host.holdNext('list_versions');
    await show({ pageId: 'about' });
    await show({ pageId: 'home' });
    await state().remove(a.hash, a.createdAt);
    await edit('c');
    await state().saveManual('c');
    held.release();
    await settle();
    expect(labels(state().versions)).toEqual(['c', 'b']);
    expect(state().versions[1]).toEqual(b);
  });

  it('after switching from one page to another lists only the new page', async () => {
    await show();
    await state().saveManual('home one');
    store.getState().switchPage('about' as never);
    await show({ pageId: 'about', changeCount: 0 });
    expect(state().versions).toEqual([]);
    await state().saveManual('about one');
    expect(labels(state().versions)).toEqual(['about one']);
    expect(labels(host.listed('home') as never)).toEqual(['home one']);
  });
});

describe('restoring a version', () => {
  async function withTwoVersions() {
    await show();
    await edit('Saved');
    await state().saveManual('saved');
    const saved = store.getState().tree;
    await edit('Later');
    return { saved, record: state().versions[0] };
  }

  it('loads the version as one undo step, records the restore, and undo brings the edit back', async () => {
    const { saved, record } = await withTwoVersions();
    const later = store.getState().tree;
    const restored = await state().restore(record);
    expect(restored).not.toBeNull();
    expect(canonicalTreeJson(store.getState().tree)).toBe(canonicalTreeJson(saved));
    expect(store.getState().changeCount).toBe(0);
    expect(labels(state().versions)).toEqual(['Restored manual version', 'saved']);
    expect(state().versions[0].hash).toBe(record.hash);
    expect(host.listed('home')).toEqual(state().versions);
    expect(state().message).toBeNull();
    store.getState().undo();
    expectSameTree(store.getState().tree, later, 'undo of the restore');
  });

  it.each<[string, (record: VersionRecord) => void, string]>([
    ['a snapshot that is gone', (r) => host.page('home').snapshots.delete(r.hash), RESTORE_UNREADABLE],
    ['a damaged snapshot', (r) => host.page('home').snapshots.set(r.hash, '{"root":"D-1","ver'), RESTORE_UNREADABLE],
    [
      'a snapshot that is not a page',
      (r) => host.page('home').snapshots.set(r.hash, '{"root":"D-1","version":1,"elements":{}}'),
      RESTORE_NOT_A_PAGE,
    ],
    [
      'a write the host refuses',
      () => host.refuseNext('save_version', 'The version record could not be written.'),
      RESTORE_WRITE_FAILED,
    ],
  ])('stops on %s and leaves the page and the history as they were', async (_, arrange, sentence) => {
    const { record } = await withTwoVersions();
    const tree = store.getState().tree;
    const before = hostLines();
    arrange(record);
    expect(await state().restore(record)).toBeNull();
    expect([state().message, state().busy]).toEqual([sentence, false]);
    expect(store.getState().tree).toBe(tree);
    expect(hostLines()).toEqual(before);
    expect(labels(state().versions)).toEqual(['saved']);
  });

  it('stops on an edit made while the version is read, and on one made while its record is written', async () => {
    const { record } = await withTwoVersions();
    const before = hostLines();
    for (const command of ['load_version', 'save_version']) {
      const held = host.holdNext(command);
      const running = state().restore(record);
      await settle();
      await edit(`During ${command}`);
      const edited = store.getState().tree;
      held.release();
      expect(await running).toBeNull();
      expect(state().message).toBe(RESTORE_PAGE_CHANGED);
      expect(store.getState().tree).toBe(edited);
      // A record written before the edit was seen is taken back: the history is as it was.
      expect(hostLines()).toEqual(before);
      expect(labels(state().versions)).toEqual(['saved']);
    }
  });

  it('stops when the page is gone, and without the desktop application', async () => {
    const { record } = await withTwoVersions();
    const before = hostLines();
    // The application shell goes away while the version is being read: the write answers nothing.
    const held = host.holdNext('load_version');
    const running = state().restore(record);
    await settle();
    const shell = host.shell.bridge;
    host.uninstall();
    held.release();
    expect(await running).toBeNull();
    expect([state().status, state().message]).toEqual(['offline', RESTORE_OFFLINE]);
    expect(hostLines()).toEqual(before);

    (window as unknown as Record<string, unknown>).__MARLIX_SHELL__ = shell;

    // The history still addresses a page the store no longer holds.
    store.getState().switchPage('about' as never);
    store.setState({
      pages: Object.fromEntries(Object.entries(store.getState().pages).filter(([id]) => id !== 'home')) as never,
    });
    expect(await state().restore(record)).toBeNull();
    expect(state().message).toBe(RESTORE_PAGE_GONE);
    expect(hostLines()).toEqual(before);

    host.uninstall();
    expect(await state().restore(record)).toBeNull();
    expect(state().message).toBe(RESTORE_UNREADABLE);
    await expect(state().preview(record.hash)).rejects.toThrow('Loading a version needs the desktop application.');
  });

  it('previews and restores a snapshot written under the older id scheme, migrating before the check', async () => {
    await show();
    const legacy = {
      root: 'SECTION-1',
      version: 1,
      elements: {
        'SECTION-1': {
          id: 'SECTION-1',
          name: 'S',
          type: 'section',
          kind: 'flow',
          params: {},
          props: {},
          children: ['TXT-3'],
          bindings: [],
          requires: [],
        },
        'TXT-3': {
          id: 'TXT-3',
          name: 'T',
          type: 'text',
          kind: 'flow',
          params: {},
          props: { content: 'Old' },
          children: [],
          parent: 'SECTION-1',
          bindings: [],
          requires: [],
        },
      },
    };
    const text = canonicalJson(legacy);
    const { createHash } = await import('node:crypto');
    const hash = createHash('sha256').update(text).digest('hex');
    host.page('home').snapshots.set(hash, text);
    host
      .page('home')
      .lines.push(
        JSON.stringify({ hash, createdAt: 5, kind: 'auto', description: null, sessionId: 'old', isSessionFirst: true }),
      );
    await show({ pageId: 'about' });
    await show({ pageId: 'home' });
    const record = state().versions[0];
    const preview: ElementTree = await state().preview(hash);
    expect(preview.elements.get(preview.root)?.type).toBe('section');
    const restored = await state().restore(record);
    expect(restored).not.toBeNull();
    expect(state().message).toBeNull();
    expect(store.getState().tree.elements.get(store.getState().tree.root)?.type).toBe('section');
    // The restore is recorded under the address of the bytes it now has.
    expect(state().versions[0]).toMatchObject({
      description: 'Restored auto version',
      hash: host.listed('home')[0].hash,
    });
    expect(state().versions[0].hash).not.toBe(hash);
  });

  it('raises NotAPageError from preview for a snapshot that is not a page', async () => {
    const { record } = await withTwoVersions();
    host.page('home').snapshots.set(record.hash, '[]');
    await expect(state().preview(record.hash)).rejects.toBeInstanceOf(NotAPageError);
  });
});

describe('the session id', () => {
  it('is "session-" and the time in base 36', () => {
    expect(newestSessionId(1_800_000_000_000)).toBe(`session-${(1_800_000_000_000).toString(36)}`);
  });
});

describe('the project’s write gate', () => {
  const heldGate = (gateState: 'held-awaiting-load' | 'held-load-failed'): HistoryWriteGate => ({
    mayPersist: () => false,
    state: () => gateState,
  });
  const writes = () =>
    host.shell.invocations.filter((each) => ['save_version', 'delete_version', 'rename_version'].includes(each.name));

  /** Twenty old automatic versions, each of its own bytes, that the retention curve would prune. */
  function oldAutos(): void {
    for (let i = 0; i < 20; i += 1) {
      const hash = i.toString(16).padStart(64, '0');
      host.page('home').lines.push(
        JSON.stringify({
          hash,
          createdAt: 1_000 + i,
          kind: 'auto',
          description: null,
          sessionId: 'old',
          isSessionFirst: false,
        }),
      );
    }
  }

  it('after a failed load writes nothing into the project: no automatic version, no pruning, no save, restore, rename or removal', async () => {
    oldAutos();
    history = createVersionHistory(versionHistoryAccess(store), heldGate('held-load-failed'));
    await show();
    expect(state().versions).toHaveLength(20);
    for (let i = 1; i <= 25; i += 1) await edit(`Edit ${i}`);
    // The clock runs on too: nothing scheduled for later writes either.
    clock += 40 * 86_400_000;
    await show({ sessionId: 'session-b' });
    await new Promise((resolve) => setTimeout(resolve, 50));
    await state().saveManual('Mine');
    expect(state().message).toBe(HELD_LOAD_FAILED);
    expect(state().lastSave).toEqual({ ok: false, held: false });
    expect(await state().restore(state().versions[0])).toBeNull();
    expect(state().message).toBe(HELD_LOAD_FAILED);
    await expect(state().rename(state().versions[0].hash, state().versions[0].createdAt, 'x')).rejects.toThrow(
      HELD_LOAD_FAILED,
    );
    await expect(state().remove(state().versions[0].hash, state().versions[0].createdAt)).rejects.toThrow(
      HELD_LOAD_FAILED,
    );
    expect(writes()).toEqual([]);
    expect(host.page('home').lines).toHaveLength(20);
  });

  it('before the load says the project is still opening', async () => {
    history = createVersionHistory(versionHistoryAccess(store), heldGate('held-awaiting-load'));
    await show();
    await state().saveManual('');
    expect(state().message).toBe(HELD_AWAITING_LOAD);
    expect(writes()).toEqual([]);
  });
});

describe('a save right after a save of the same page', () => {
  it('counts the newest version as held, names it when a name is typed, and keeps a name it already has', async () => {
    await show();
    await edit('One');
    await state().saveManual('');
    expect(state().lastSave).toEqual({ ok: true, held: false });
    await state().saveManual('');
    expect(state().message).toBe(DID_NOT_GROW);
    expect(state().lastSave).toEqual({ ok: false, held: true });
    await state().saveManual('  Launch  ');
    expect(state().lastSave).toEqual({ ok: true, held: true });
    expect(state().message).toBe(namedNewest('Launch'));
    expect(labels(state().versions)).toEqual(['Launch']);
    expect(host.listed('home').map((r) => r.description)).toEqual(['Launch']);
    await state().saveManual('Other');
    expect(state().message).toBe(newestAlreadyNamed('Launch'));
    expect(labels(state().versions)).toEqual(['Launch']);
    // A later save that lands clears the sentence about the one that did not.
    await edit('Two');
    await state().saveManual('');
    expect(state().lastSave.ok).toBe(true);
    expect(state().message).toBeNull();
  });
});
