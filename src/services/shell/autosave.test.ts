import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import type { ElementId, ElementTree, PageId } from '../../ir/types';
import { createProjectStore, type ProjectStore } from '../../store/createProjectStore';
import { siteWith } from '../../store/storeTestSupport';
import { buildTree } from '../../ir/testSupport';
import { writeTree } from '../../ir/treeDoor';
import {
  createAutosave,
  flushPendingSave,
  LOAD_HELD_REFUSAL,
  LOAD_PENDING_REFUSAL,
  NO_BACKEND_REFUSAL,
  recordHeldBack,
  reportLoadOutcome,
  writeSiteAndPages,
  type Autosave,
  type AutosaveState,
  type AutosaveTimers,
} from './autosave';
import { knownTreeText } from './treeTexts';
import { createPersistenceGate, type PersistenceGate } from './persistenceGate';
import { autosaveSentence, LOAD_REJECTED_ISSUE } from './projectBoot';

const page = (id: string) => id as PageId;
const TEXT = 'D-1-T-1' as ElementId;

/** Timers that only move when the test says so. */
function manualTimers(): AutosaveTimers & { advance(ms: number): void; pending(): number } {
  let now = 0;
  let queue: Array<{ at: number; run: () => void }> = [];
  return {
    setTimeout(run, ms) {
      const entry = { at: now + ms, run };
      queue.push(entry);
      return entry;
    },
    clearTimeout(handle) {
      queue = queue.filter((entry) => entry !== handle);
    },
    advance(ms) {
      now += ms;
      for (;;) {
        const due = queue.filter((entry) => entry.at <= now).sort((a, b) => a.at - b.at)[0];
        if (due === undefined) break;
        queue = queue.filter((entry) => entry !== due);
        due.run();
      }
    },
    pending: () => queue.length,
  };
}

/** Lets every answer already on its way arrive. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A promise the test resolves or rejects by hand. */
function deferred() {
  let resolve: (value: unknown) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

let shell: FakeShell | null = null;
let running: Autosave | null = null;
let stop: (() => void) | null = null;

interface Setup {
  store: ProjectStore;
  gate: PersistenceGate;
  timers: ReturnType<typeof manualTimers>;
  fake: FakeShell;
  /** Every command and facility the fake host saw, in order, as "name page". */
  log: string[];
}

function setup(
  trees: Record<string, ElementTree> = { home: buildTree(['text']), other: buildTree(['section']) },
): Setup {
  const fake = installFakeShell();
  shell = fake;
  const log: string[] = [];
  fake.answer('save_site', () => {
    log.push('save_site');
    return null;
  });
  fake.answer('save_page', (args) => {
    log.push(`save_page ${String(args.pageId)}`);
    return null;
  });
  const store = createProjectStore();
  store.getState().loadSite(siteWith(Object.keys(trees)), trees);
  const gate = createPersistenceGate();
  gate.open();
  const timers = manualTimers();
  running = createAutosave({ store, gate, timers, unloadTarget: null });
  stop = running.start();
  return { store, gate, timers, fake, log };
}

const saved = (fake: FakeShell, pageId: string) =>
  fake.invocations
    .filter((each) => each.name === 'save_page' && each.args.pageId === pageId)
    .map((each) => JSON.parse(String(each.args.treeJson)));

beforeEach(() => localStorage.clear());
afterEach(() => {
  stop?.();
  stop = null;
  running = null;
  shell?.uninstall();
  shell = null;
});

describe('the persistence gate', () => {
  it.each([
    [{ loaded: true, issues: ['The page x could not be read: no.'] }, 'open'],
    [{ loaded: false, issues: [] }, 'open'],
    [{ loaded: false, issues: ['The site record could not be read: no.'] }, 'held-load-failed'],
  ] as const)('moves once on %o to %s, and both settled states are final', (report, state) => {
    const gate = createPersistenceGate();
    expect(gate.mayPersist()).toBe(false);
    reportLoadOutcome({ loaded: report.loaded, issues: [...report.issues] }, gate);
    expect(gate.state()).toBe(state);
    gate.open();
    gate.fail();
    expect(gate.state()).toBe(state);
  });
});

describe('scheduled writes', () => {
  it('write once for a burst, 800 ms after the last change: site record first, then the active page', async () => {
    const { store, timers, fake, log } = setup();
    timers.advance(800);
    await settle();
    log.length = 0;
    fake.invocations.length = 0;
    // The footer's state changes once for the whole burst, not with every edit.
    const shown: AutosaveState[] = [];
    const unsubscribe = running!.subscribe(() => shown.push(running!.getState()));
    for (let i = 0; i < 200; i += 1) {
      timers.advance(3);
      store.getState().setStyle(TEXT, { width: `${i}px` });
    }
    unsubscribe();
    expect(shown).toEqual([{ pending: true, writable: true, refusal: null }]);
    expect(running?.getState().pending).toBe(true);
    expect(log).toEqual([]);
    timers.advance(799);
    expect(log).toEqual([]);
    timers.advance(1);
    await settle();
    expect(log).toEqual(['save_site', 'save_page home']);
    expect(saved(fake, 'home')[0].elements[TEXT].style).toEqual({ width: '199px' });
    expect(running?.getState()).toEqual({ pending: false, writable: true, refusal: null });
    // The text written is kept as the saved tree's own, so an export does not make it again.
    const written = fake.invocations.filter((each) => each.name === 'save_page').map((each) => each.args.treeJson);
    expect(knownTreeText('home', store.getState().tree)).toBe(written[0]);
  });

  it('never writes an invented tree, and writes the page once the user has made it theirs', async () => {
    const { store, timers, log } = setup({ home: buildTree(['text']) });
    store.getState().loadSite(siteWith(['home', 'lost']), { home: store.getState().tree });
    store.getState().switchPage(page('lost'));
    await settle();
    timers.advance(800);
    await settle();
    expect(log).toEqual(['save_page home', 'save_site']);
    store.getState().insertElement(store.getState().tree.root, 'text');
    log.length = 0;
    timers.advance(800);
    await settle();
    expect(log).toEqual(['save_site', 'save_page lost']);
  });

  it('show the backend’s refusal and keep the page dirty for the next write', async () => {
    const { store, timers, fake } = setup();
    store.getState().markPagesDirty([page('other')]);
    fake.refuse('save_page', 'The disk is full.');
    timers.advance(800);
    await settle();
    expect(running?.getState()).toEqual({
      pending: false,
      writable: true,
      refusal: 'Autosave failed: the backend refused the write: The disk is full.',
    });
    expect(store.getState().dirtyPages).toEqual(['other']);
  });

  it('clear a dirty mark only while the page still holds the tree that was written', async () => {
    const { store, timers, fake } = setup();
    const s = () => store.getState();
    timers.advance(800);
    await settle();
    s().addToken({ id: 'brand', name: 'Brand', kind: 'color', value: '#fff' });
    s().markPagesDirty([page('other')]);
    const slow = deferred();
    fake.answer('save_page', (args) => (args.pageId === 'other' ? slow.promise : null));
    timers.advance(800);
    await settle();
    // The write of "other" is in flight; the page changes again before it lands.
    s().setShadowValue(page('other'), 'D-1-SEC-1' as ElementId, '--mx-brand', '#123');
    const newer = s().pages[page('other')];
    slow.resolve(null);
    await settle();
    expect(s().dirtyPages).toEqual(['other']);
    fake.answer('save_page', () => null);
    expect(await flushPendingSave({ store, gate: createOpenGate() })).toBe(true);
    expect(saved(fake, 'other').at(-1)).toEqual(JSON.parse(JSON.stringify(newer)));
    expect(s().dirtyPages).toEqual([]);
  });

  it('never writes back a page deleted while the write was in flight', async () => {
    const { store, timers, fake, log } = setup({ home: buildTree(['text']), other: buildTree([]) });
    store.getState().markPagesDirty([page('other')]);
    const slow = deferred();
    fake.answer('save_site', () => slow.promise);
    timers.advance(800);
    await settle();
    store.getState().deletePage(page('other'));
    slow.resolve(null);
    await settle();
    expect(log).toEqual(['save_page home']);
    expect(saved(fake, 'other')).toEqual([]);
  });

  it('do not write a site record the store has moved past', async () => {
    const { store, fake } = setup();
    const old = store.getState().site;
    store.getState().setSiteScript('x');
    const outcome = await writeSiteAndPages(old, page('home'), store.getState().tree, [], {
      store,
      gate: createOpenGate(),
    });
    expect(outcome.written.map((each) => each.pageId)).toEqual(['home']);
    expect(fake.invocations.some((each) => each.name === 'save_site')).toBe(false);
  });

  it('keep the site’s asset record equal to what the page names, without scheduling itself again', async () => {
    const { store, timers } = setup();
    const root = store.getState().tree.root;
    const iconId = store.getState().insertElement(root, 'icon') as ElementId;
    store.getState().setProps(iconId, { name: 'star' });
    store.getState().setStyle(TEXT, { 'font-family': 'Inter, sans-serif' });
    expect(store.getState().site.assets).toEqual({ fonts: ['Inter'], icons: ['star'] });
    // A token reference names no font file: the token's own family is what the page uses.
    store.getState().setStyle(TEXT, { 'font-family': 'var(--mx-heading), serif' });
    expect(store.getState().site.assets).toEqual({ fonts: [], icons: ['star'] });
    timers.advance(800);
    await settle();
    expect(timers.pending()).toBe(0);
  });
});

describe('a large page', () => {
  // Every look at the clock finds the window's turn a few milliseconds older, as it is on a slow machine.
  const slowClock = () => {
    let now = 0;
    return vi.spyOn(performance, 'now').mockImplementation(() => (now += 5));
  };
  const manyTexts = () => ({ home: buildTree(Array.from({ length: 600 }, () => 'text' as const)) });
  afterEach(() => vi.restoreAllMocks());

  it('is written a part at a time: the window takes its turns before the page goes, and the text is the record', async () => {
    const { store, timers, fake, log } = setup(manyTexts());
    slowClock();
    store.getState().setStyle(store.getState().tree.elements.keys()[1] as ElementId, { width: '7px' });
    timers.advance(800);
    // A task queued as the write starts runs before the page's text is sent.
    const order: string[] = [];
    setTimeout(() => order.push(`window's turn (${log.length} sent)`), 0);
    for (let i = 0; i < 50 && !log.includes('save_page home'); i += 1) await settle();
    expect(order).toEqual(["window's turn (1 sent)"]);
    expect(log).toEqual(['save_site', 'save_page home']);
    const written = fake.invocations.filter((each) => each.name === 'save_page').map((each) => each.args.treeJson);
    expect(written).toEqual([JSON.stringify(writeTree(store.getState().tree))]);
    expect(running?.getState()).toEqual({ pending: false, writable: true, refusal: null });
  });

  it('changed while its text is made: the older write gives way and the newer tree is the one sent', async () => {
    const { store, gate, fake } = setup(manyTexts());
    const target = store.getState().tree.elements.keys()[1] as ElementId;
    store.getState().setStyle(target, { width: '1px' });
    slowClock();
    const state = store.getState();
    const older = writeSiteAndPages(state.site, state.activePageId, state.tree, [], { store, gate });
    await settle();
    store.getState().setStyle(target, { width: '2px' });
    const now = store.getState();
    const newer = writeSiteAndPages(now.site, now.activePageId, now.tree, [], { store, gate });
    await Promise.all([older, newer]);
    expect(saved(fake, 'home').map((record) => record.elements[target].style)).toEqual([{ width: '2px' }]);
  });

  it('flushed as the window closes: the flush writes the page before it answers, though a write begins meanwhile', async () => {
    const { store, gate, fake } = setup(manyTexts());
    const target = store.getState().tree.elements.keys()[1] as ElementId;
    store.getState().setStyle(target, { width: '3px' });
    slowClock();
    // The closing window waits for this flush alone; a scheduled write starts while the site record is on its way.
    const flushed = flushPendingSave({ store, gate }).then(() => saved(fake, 'home').length);
    const now = store.getState();
    const scheduled = writeSiteAndPages(now.site, now.activePageId, now.tree, [], { store, gate });
    expect(await flushed).toBeGreaterThan(0);
    await scheduled;
    expect(saved(fake, 'home').at(-1)!.elements[target].style).toEqual({ width: '3px' });
  });
});

describe('a site record the host would refuse', () => {
  it('is never sent: the footer says why, the pages are still written, and the record goes once mended', async () => {
    const { store, timers, log } = setup();
    const site = store.getState().site;
    // A record stored this way by an older run: two pages of one file name.
    store
      .getState()
      .loadSite(
        { ...site, pages: site.pages.map((each) => ({ ...each, fileName: 'page' })) },
        { home: store.getState().tree, other: store.getState().pages[page('other')] },
      );
    store.getState().setStyle(TEXT, { width: '5px' });
    timers.advance(800);
    await settle();
    expect(log).toEqual(['save_page home']);
    expect(running?.getState().refusal).toBe(
      recordHeldBack(
        'Two pages of this site share the file name "page", so it cannot enter the site record: two pages exporting to one file would overwrite each other.',
      ),
    );
    expect(store.getState().renamePage(page('other'), { fileName: 'other' }).ok).toBe(true);
    log.length = 0;
    timers.advance(800);
    await settle();
    expect(log).toEqual(['save_site', 'save_page home']);
    expect(running?.getState().refusal).toBeNull();
  });
});

describe('the failed-load gate', () => {
  it('writes nothing over a project that failed to open, and says so with the reason the load gave', async () => {
    const fake = installFakeShell();
    shell = fake;
    const store = createProjectStore();
    const gate = createPersistenceGate();
    reportLoadOutcome({ loaded: false, issues: ['The site record could not be read: no.'] }, gate);
    const timers = manualTimers();
    running = createAutosave({ store, gate, timers, unloadTarget: null });
    stop = running.start();
    store.getState().insertElement(store.getState().tree.root, 'text');
    timers.advance(800);
    await settle();
    expect(await flushPendingSave({ store, gate })).toBe(false);
    expect(fake.invocations).toEqual([]);
    expect(running.getState().refusal).toBe(`${LOAD_HELD_REFUSAL} The site record could not be read: no.`);
  });

  it('stops showing a hold the load has since lifted', async () => {
    shell = installFakeShell();
    const store = createProjectStore();
    const gate = createPersistenceGate();
    const timers = manualTimers();
    running = createAutosave({ store, gate, timers, unloadTarget: null });
    stop = running.start();
    timers.advance(800);
    await settle();
    expect(running.getState().refusal).toBe(LOAD_PENDING_REFUSAL);
    gate.open();
    expect(running.getState().refusal).toBeNull();
  });
});

describe('the footer while the project loads and after', () => {
  // What the footer reads after the first tick, and after the load settles the given way. A load that
  // fails changes nothing in the store: the footer must still move, from the gate alone.
  it.each([
    ['a load still under way', null, LOAD_PENDING_REFUSAL],
    // The write the load held is owed now: it is scheduled at once.
    ['a load that opened the project', { loaded: true, issues: [] }, 'Saving…'],
    [
      'a site record that could not be read',
      { loaded: false, issues: ['The site record could not be read: the site record is not an object'] },
      `${LOAD_HELD_REFUSAL} The site record could not be read: the site record is not an object.`,
    ],
    [
      'a load that failed outright',
      { loaded: false, issues: [LOAD_REJECTED_ISSUE] },
      `${LOAD_HELD_REFUSAL} ${LOAD_REJECTED_ISSUE}`,
    ],
  ] as const)('%s', async (_case, report, footer) => {
    shell = installFakeShell();
    const store = createProjectStore();
    const gate = createPersistenceGate();
    const timers = manualTimers();
    running = createAutosave({ store, gate, timers, unloadTarget: null });
    stop = running.start();
    let heard = 0;
    running.subscribe(() => {
      heard += 1;
    });
    timers.advance(800);
    await settle();
    // Before the load settles the footer never claims the project could not be opened.
    expect(autosaveSentence(running.getState())).toBe(LOAD_PENDING_REFUSAL);
    expect(autosaveSentence(running.getState())).not.toContain('could not be opened');
    if (report !== null) {
      const before = heard;
      reportLoadOutcome({ loaded: report.loaded, issues: [...report.issues] }, gate);
      expect(heard).toBeGreaterThan(before);
    }
    expect(autosaveSentence(running.getState())).toBe(footer);
  });
});

describe('the write held while the project loads', () => {
  // A project with nothing on disk yet loads without changing the store, so no change schedules a write:
  // the held one must still be made, whether the gate opens after the held tick or while it is on its way.
  it.each([
    ['after the held tick', false],
    ['while the held tick is on its way', true],
  ] as const)('is made once the load opens the gate %s', async (_case, openDuringTick) => {
    const fake = installFakeShell();
    shell = fake;
    const log: string[] = [];
    fake.answer('save_site', () => {
      log.push('save_site');
      return null;
    });
    fake.answer('save_page', (args) => {
      log.push(`save_page ${String(args.pageId)}`);
      return null;
    });
    const store = createProjectStore();
    store.getState().loadSite(siteWith(['home']), { home: buildTree(['text']) });
    const gate = createPersistenceGate();
    const timers = manualTimers();
    running = createAutosave({ store, gate, timers, unloadTarget: null });
    stop = running.start();
    timers.advance(800);
    if (openDuringTick) reportLoadOutcome({ loaded: false, issues: [] }, gate);
    await settle();
    if (!openDuringTick) {
      expect(autosaveSentence(running.getState())).toBe(LOAD_PENDING_REFUSAL);
      reportLoadOutcome({ loaded: false, issues: [] }, gate);
    }
    expect(log).toEqual([]);
    expect(autosaveSentence(running.getState())).toBe('Saving…');
    timers.advance(800);
    await settle();
    expect(log).toEqual(['save_site', 'save_page home']);
    expect(autosaveSentence(running.getState())).toBe('Autosaved to disk.');
  });

  it('is never made when the load fails', async () => {
    shell = installFakeShell();
    const store = createProjectStore();
    const gate = createPersistenceGate();
    const timers = manualTimers();
    running = createAutosave({ store, gate, timers, unloadTarget: null });
    stop = running.start();
    timers.advance(800);
    await settle();
    reportLoadOutcome({ loaded: false, issues: ['The site record could not be read: no.'] }, gate);
    timers.advance(800);
    await settle();
    expect(shell.invocations).toEqual([]);
    expect(timers.pending()).toBe(0);
  });
});

describe('switching pages', () => {
  it('writes the page being left at once and clears its mark; the tick then writes the site and the new page', async () => {
    const { store, timers, log } = setup();
    timers.advance(800);
    await settle();
    log.length = 0;
    store.getState().setStyle(TEXT, { color: 'red' });
    store.getState().switchPage(page('other'));
    await settle();
    expect(log).toEqual(['save_page home']);
    expect(store.getState().dirtyPages).toEqual([]);
    timers.advance(800);
    await settle();
    expect(log).toEqual(['save_page home', 'save_site', 'save_page other']);
  });

  it('keeps the page it left dirty when that write is refused, so the next write takes it', async () => {
    const { store, timers, fake, log } = setup();
    timers.advance(800);
    await settle();
    log.length = 0;
    store.getState().setStyle(TEXT, { color: 'red' });
    fake.refuse('save_page', 'Busy.');
    store.getState().switchPage(page('other'));
    await settle();
    expect(store.getState().dirtyPages).toEqual(['home']);
    fake.answer('save_page', (args) => {
      log.push(`save_page ${String(args.pageId)}`);
      return null;
    });
    timers.advance(800);
    await settle();
    expect(log).toEqual(['save_site', 'save_page other', 'save_page home']);
    expect(saved(fake, 'home').at(-1).elements[TEXT].style).toEqual({ color: 'red' });
    expect(store.getState().dirtyPages).toEqual([]);
  });
});

describe('closing', () => {
  it('flushes when the window is asked to close, and the window goes only after the writes land', async () => {
    const { store, fake, log } = setup();
    const slow = deferred();
    fake.answer('save_page', () => slow.promise.then(() => log.push('save_page done')));
    fake.answer('window.destroy', () => {
      log.push('destroy');
      return null;
    });
    store.getState().setStyle(TEXT, { color: 'red' });
    fake.emit('window-close-requested', null);
    await settle();
    expect(log).toEqual(['save_site']);
    slow.resolve(null);
    await settle();
    await settle();
    expect(log).toEqual(['save_site', 'save_page done', 'destroy']);
  });

  it('flushes on the unload events without waiting', async () => {
    const fake = installFakeShell();
    shell = fake;
    const store = createProjectStore();
    const target = new EventTarget();
    const timers = manualTimers();
    running = createAutosave({ store, gate: createOpenGate(), timers, unloadTarget: target });
    stop = running.start();
    target.dispatchEvent(new Event('pagehide'));
    await settle();
    expect(fake.invocations.map((each) => each.name)).toEqual(['save_site', 'save_page']);
  });
});

describe('without the application shell', () => {
  it('writes nothing and shows the no-backend sentence', async () => {
    const store = createProjectStore();
    const timers = manualTimers();
    running = createAutosave({ store, gate: createOpenGate(), timers, unloadTarget: null });
    stop = running.start();
    timers.advance(800);
    await settle();
    expect(running.getState()).toEqual({ pending: false, writable: false, refusal: NO_BACKEND_REFUSAL });
  });
});

function createOpenGate(): PersistenceGate {
  const gate = createPersistenceGate();
  gate.open();
  return gate;
}
