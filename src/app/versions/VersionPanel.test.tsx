import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openGate } from '../../services/shell/persistenceGate';

import { createElement } from '../../ir/insert';
import { buildTree } from '../../ir/testSupport';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { canonicalTreeJson } from '../../versions/canonical';
import { HELD_AWAITING_LOAD, newestAlreadyNamed, SAVE_OFFLINE } from '../../versions/history';
import { installFakeVersionHost, type FakeVersionHost } from '../../versions/testHostVersions';
import { saveVersionFirst, saveVersionNow, VERSION_FIRST_BEFORE_LOAD } from '../../services/versions/saveVersion';
import { clearToasts, toastStore } from '../../services/toasts/toasts';
import { currentVersionHistory } from '../../services/versions/runHistory';
import { useVersionHistory } from './useVersionHistory';
import {
  DELETE_FAILED,
  LIST_HEIGHT_PX,
  NO_VERSIONS,
  PREVIEW_FAILED,
  RENAME_FAILED,
  ROW_HEIGHT_PX,
  versionTime,
} from './VersionList';
import { NO_BACKEND_NOTICE, VersionPanel } from './VersionPanel';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let root: Root;
let host: FakeVersionHost | null;
let clock: number;
const now = () => ++clock;

function Panel({ open = true }: { open?: boolean }) {
  const changeCount = useProjectStoreCount();
  const pageId = useProjectStorePage();
  const history = useVersionHistory({ projectId: 'default', pageId, sessionId: 'session-test', changeCount, now });
  return open ? (
    <VersionPanel
      projectId="default"
      pageId={pageId}
      sessionId="session-test"
      changeCount={changeCount}
      now={now}
      history={history}
    />
  ) : null;
}

const useProjectStoreCount = () => useProjectStore((state) => state.changeCount);
const useProjectStorePage = () => useProjectStore((state) => state.activePageId);

const settle = async () => {
  for (let i = 0; i < 4; i++) await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
};
const $ = (selector: string) => document.querySelector(selector) as HTMLElement | null;
const $$ = (selector: string) => [...document.querySelectorAll(selector)] as HTMLElement[];
const text = (selector: string) => $(selector)?.textContent ?? null;
const click = async (element: HTMLElement | null) => {
  expect(element).not.toBeNull();
  await act(async () => element!.click());
  await settle();
};
async function type(value: string) {
  const input = $('.versions-save input') as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const field = () => ($('.versions-save input') as HTMLInputElement).value;
const rows = () => $$('.versions-row-label').map((each) => each.textContent);
/** Adds an element to the page, one committed change. */
const editPage = async () => {
  const tree = projectStore.getState().tree;
  await act(async () => projectStore.getState().commitTree(createElement(tree, tree.root, 'image').tree, 'insert'));
  await settle();
};
const render = async (open = true) => {
  await act(async () => root.render(<Panel open={open} />));
  await settle();
};

beforeEach(() => {
  // The project has loaded: the history may write into it.
  openGate();
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  clock = Date.UTC(2026, 4, 1, 12, 0, 0);
  host = installFakeVersionHost();
  projectStore
    .getState()
    .loadSite(siteWith(['home', 'about']), { home: buildTree(['text']), about: buildTree(['button']) });
  document.body.innerHTML = '<div id="root"></div>';
  root = createRoot(document.getElementById('root')!);
});

afterEach(() => {
  act(() => root.unmount());
  host?.uninstall();
  vi.unstubAllGlobals();
});

describe('the version panel', () => {
  it('saves with a name, refuses an unchanged page keeping the typed name, and restores from the preview', async () => {
    await render();
    expect(text('.versions-count')).toBe('0 saved');
    expect(text('.versions-empty')).toBe(NO_VERSIONS);
    expect($('.versions-notice')).toBeNull();
    const saved = projectStore.getState().tree;

    await type('before the redesign');
    await click($('.versions-save-button'));
    expect(rows()).toEqual(['before the redesign']);
    expect(field()).toBe('');
    expect(text('.versions-row-kind')).toBe('Manual · kept forever');
    expect(text('.versions-row-time')).toBe(versionTime(host!.listed('home')[0].createdAt as number, clock));
    expect(text('.versions-row-time')?.startsWith('Today ')).toBe(true);

    await type('again');
    await click($('.versions-save-button'));
    expect(text('.versions-message')).toBe(newestAlreadyNamed('before the redesign'));
    expect(field()).toBe('again');

    await editPage();
    await click($('.versions-row-select'));
    expect(text('.versions-preview h3')).toBe('Restoring “before the redesign”');
    expect(text('.versions-diff-summary')).toBe('2 structural change(s): 0 added, 1 removed, 1 changed.');
    const lines = $$('.versions-diff-line').map((each) => each.textContent);
    expect(lines).toHaveLength(2);
    expect(lines[0]).toMatch(/^− image “[^”]+”$/);
    expect(lines[1]).toMatch(/^~ div “[^”]+”: children$/);
    await click($('.versions-restore-button'));
    expect(canonicalTreeJson(projectStore.getState().tree)).toBe(canonicalTreeJson(saved));
    expect(rows()).toEqual(['Restored manual version', 'before the redesign']);
    expect(text('.versions-count')).toBe('2 saved');
  });

  it('renames through the prompt, deletes after the confirmation, and shows each refusal', async () => {
    await render();
    await type('first');
    await click($('.versions-save-button'));
    // happy-dom has no prompt of its own.
    const prompt = vi.fn<(message?: string, value?: string) => string | null>();
    vi.stubGlobal('prompt', prompt);

    prompt.mockReturnValueOnce(null);
    await click($('[aria-label="Rename first"]'));
    expect(rows()).toEqual(['first']);
    prompt.mockReturnValueOnce('launch');
    await click($('[aria-label="Rename first"]'));
    expect(rows()).toEqual(['launch']);
    expect(prompt).toHaveBeenLastCalledWith('Rename this version', 'first');
    host!.refuseNext('rename_version', "The file's replacement could not be completed.");
    prompt.mockReturnValueOnce('refused');
    await click($('[aria-label="Rename launch"]'));
    expect(text('.versions-error')).toBe(RENAME_FAILED);
    prompt.mockReturnValueOnce('line\nbreak');
    await click($('[aria-label="Rename launch"]'));
    expect(text('.versions-error')).toBe('A version name must fit on one line. Remove the line breaks and try again.');
    prompt.mockReturnValueOnce('');
    await click($('[aria-label="Rename launch"]'));
    expect(rows()).toEqual(['Start of session']);

    await click($('[aria-label="Delete Start of session"]'));
    const dialog = $('[role="alertdialog"]');
    expect(dialog?.getAttribute('aria-label')).toBe('Confirm version deletion');
    expect(dialog?.querySelector('p')?.textContent).toBe(
      'Delete “Start of session”? This removes it for good and cannot be undone.',
    );
    host!.refuseNext('delete_version', "The file's replacement could not be completed.");
    await click($('.versions-confirm-delete'));
    expect(text('.versions-confirm .versions-error')).toBe(DELETE_FAILED);
    expect(rows()).toEqual(['Start of session']);
    await click($('.versions-confirm-delete'));
    expect($('[role="alertdialog"]')).toBeNull();
    expect(rows()).toEqual([]);
    expect(host!.listed('home')).toEqual([]);
  });

  it('says when a preview cannot be read', async () => {
    await render();
    await click($('.versions-save-button'));
    const [record] = host!.listed('home');
    host!.page('home').snapshots.set(record.hash as string, 'not json');
    await click($('.versions-row-select'));
    expect(text('.versions-preview-error')).toBe(PREVIEW_FAILED);
  });

  it('without the desktop application shows the notice, and a save says it needs the app', async () => {
    host!.uninstall();
    host = null;
    await render();
    expect(text('.versions-notice')).toBe(NO_BACKEND_NOTICE);
    await type('kept');
    await click($('.versions-save-button'));
    expect(text('.versions-message')).toBe(SAVE_OFFLINE);
    expect(field()).toBe('kept');
  });

  it('renders only the rows in view of a long history, and scrolling brings later ones', async () => {
    const held = host!.page('home');
    for (let i = 0; i < 1000; i++) {
      const hash = i.toString(16).padStart(64, '0');
      held.lines.push(
        JSON.stringify({
          hash,
          createdAt: clock - (1000 - i) * 60_000,
          kind: 'manual',
          description: `Version ${i}`,
          sessionId: 's',
          isSessionFirst: false,
        }),
      );
    }
    await render();
    expect(text('.versions-count')).toBe('1000 saved');
    const shown = rows();
    expect(shown[0]).toBe('Version 999');
    expect(shown.length).toBeLessThan(40);
    const box = $('.versions-scroll')!;
    expect(box.style.height).toBe(`${LIST_HEIGHT_PX}px`);
    const list = $('.versions-list')!;
    expect(parseInt(list.style.paddingBottom, 10) + shown.length * ROW_HEIGHT_PX).toBe(1000 * ROW_HEIGHT_PX);
    await act(async () => {
      box.scrollTop = 500 * ROW_HEIGHT_PX;
      box.dispatchEvent(new Event('scroll'));
    });
    expect(rows()).toContain('Version 499');
    expect(
      parseInt(list.style.paddingTop, 10) + parseInt(list.style.paddingBottom, 10) + rows().length * ROW_HEIGHT_PX,
    ).toBe(1000 * ROW_HEIGHT_PX);
  });

  it('takes the newest version as the safety version right after a save, and names none of it', async () => {
    await render(false);
    await act(async () => {
      await saveVersionNow();
    });
    expect(host!.listed('home')).toHaveLength(1);
    // A chat repair's label is the model's reasoning: lines and length a name cannot take.
    const reasoning = `The heading is missing.\n${'Because '.repeat(60)}`;
    for (const label of [reasoning, 'Before adoption']) {
      await act(async () => expect(saveVersionFirst(label)).resolves.toBeUndefined());
    }
    expect(host!.listed('home').map((r) => r.description)).toEqual([null]);
    await editPage();
    await act(async () => expect(saveVersionFirst(reasoning)).resolves.toBeUndefined());
    const named = host!.listed('home')[0].description as string;
    expect(named.startsWith('The heading is missing. Because Because')).toBe(true);
    expect([...named]).toHaveLength(200);
  });

  it('before the project has opened, says why instead of saving, and a safety version refuses', async () => {
    expect(currentVersionHistory()).toBeNull();
    clearToasts();
    await act(async () => expect(saveVersionNow()).resolves.toBe(false));
    expect(toastStore.getState().toasts.map((t) => t.message)).toEqual([HELD_AWAITING_LOAD]);
    await expect(saveVersionFirst('Before adoption')).rejects.toThrow(VERSION_FIRST_BEFORE_LOAD);
    expect(host!.shell.invocations).toEqual([]);
  });

  it('saves a version from the menu or the shortcut while the panel is closed, with the typed name', async () => {
    await render();
    await type('from the field');
    await render(false);
    expect($('.versions-panel')).toBeNull();
    let ok = false;
    await act(async () => {
      ok = await saveVersionNow();
    });
    expect(ok).toBe(true);
    expect(host!.listed('home').map((r) => r.description)).toEqual(['from the field']);
    await render(true);
    expect(rows()).toEqual(['from the field']);
    expect(field()).toBe('');
  });
});
