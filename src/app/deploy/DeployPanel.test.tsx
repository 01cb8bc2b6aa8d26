import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import type { DeployTargetConfig } from '../../ipc/types';
import { buildTree } from '../../ir/testSupport';
import { createProjectStore, type ProjectStore } from '../../store/projectStore';
import { button, click, settle, typeInto } from '../backend/domTestSupport';
import { createPersistenceGate, type PersistenceGate } from '../../services/shell/persistenceGate';
import { DeployPanel } from './DeployPanel';
import { FTP_WARNING, PORT_SENTENCE } from '../../services/deploy/deployModel';

let root: Root | null = null;
let container: HTMLElement;
let fake: FakeShell;
let store: ProjectStore;

const SAVED: DeployTargetConfig = {
  id: 'target-1',
  name: 'Shop host',
  protocol: 'sftp',
  host: '127.0.0.1',
  port: 2222,
  username: 'me',
  remotePath: 'site',
};
const REFUSAL =
  "Could not connect to 127.0.0.1: 2222: The server's host key has changed since the last connection. Stored key: SHA256:old. " +
  'Presented key: SHA256:NewKey+/9. This can mean a man-in-the-middle, or that your hosting provider genuinely changed its key.';

function openGate(): PersistenceGate {
  const gate = createPersistenceGate();
  gate.open();
  return gate;
}

async function mount(onOpenDelivery?: () => void, loadGate: PersistenceGate = openGate()): Promise<void> {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  store = createProjectStore();
  store.getState().loadTree(buildTree(['text']));
  container = document.body.appendChild(document.createElement('div'));
  root = createRoot(container);
  act(() =>
    root?.render(
      <DeployPanel
        customScript=""
        store={store}
        loadGate={loadGate}
        {...(onOpenDelivery !== undefined ? { onOpenDelivery } : {})}
      />,
    ),
  );
  await settle();
}

const field = (label: string) =>
  [...container.querySelectorAll('label')]
    .find((each) => each.firstChild?.textContent === label)
    ?.querySelector('input') as HTMLInputElement;
const radio = (label: string) =>
  [...container.querySelectorAll('.deploy-protocol label')]
    .find((each) => each.textContent === label)
    ?.querySelector('input') as HTMLInputElement;
const calls = (name: string) => fake.invocations.filter((each) => each.name === name);
const text = () => container.textContent ?? '';

/** Settles until the check holds: planning a deploy yields to the window between pages. */
async function until(check: () => boolean): Promise<void> {
  for (let round = 0; round < 50 && !check(); round += 1) await settle();
  expect(check()).toBe(true);
}

beforeEach(() => {
  fake = installFakeShell();
  fake.answer('deploy_targets_list', () => []);
  fake.answer('deploy_history_list', () => []);
  fake.answer('deploy_password_state', () => 'missing');
  fake.answer('asset_list', () => []);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  fake.uninstall();
  document.body.innerHTML = '';
});

describe('DeployPanel', () => {
  it('lists the targets and the history only once the site load has registered the project', async () => {
    const gate = createPersistenceGate();
    let registered = false;
    const unknown = 'no project with the identifier default is registered';
    fake.answer('deploy_history_list', () => {
      if (!registered) throw new Error(unknown);
      return [];
    });
    await mount(undefined, gate);
    expect(calls('deploy_history_list')).toHaveLength(0);
    expect(calls('deploy_targets_list')).toHaveLength(0);
    registered = true;
    act(() => gate.open());
    await until(() => calls('deploy_history_list').length === 1);
    expect(calls('deploy_targets_list')).toHaveLength(1);
    expect(text()).toContain('No deploy has run yet.');
    expect(text()).not.toContain(unknown);
  });

  it('adds a target that starts on SFTP, refuses a bad port, and keeps FTP one click away with its warning', async () => {
    await mount();
    expect(text()).toContain('No deploy target is saved yet.');
    expect(text()).toContain('No deploy has run yet.');
    click(button(container, 'Add deploy target'));
    expect(text()).toContain('New deploy target');
    expect(radio('SFTP').checked).toBe(true);
    expect(field('Port').value).toBe('22');
    expect(text()).not.toContain(FTP_WARNING);
    expect(button(container, 'Save target').disabled).toBe(true);

    click(radio('FTP'));
    expect(field('Port').value).toBe('21');
    expect(text()).toContain(FTP_WARNING);
    click(radio('SFTP'));
    expect(field('Port').value).toBe('22');

    typeInto(field('Name'), 'Shop host');
    typeInto(field('Host'), '127.0.0.1');
    typeInto(field('Username'), 'me');
    typeInto(field('Remote path'), 'site');
    typeInto(field('Port'), '70000');
    click(button(container, 'Save target'));
    expect(text()).toContain(PORT_SENTENCE);
    typeInto(field('Port'), '');
    click(button(container, 'Save target'));
    expect(text()).toContain(PORT_SENTENCE);
    expect(calls('deploy_targets_save')).toHaveLength(0);

    // A typed port survives a protocol switch.
    typeInto(field('Port'), '2222');
    click(radio('FTP'));
    expect(field('Port').value).toBe('2222');
    click(radio('SFTP'));
    typeInto(field('Password'), 'pw-1');
    fake.answer('deploy_targets_save', (args) => [args.target]);
    click(button(container, 'Save target'));
    await settle();
    const sent = calls('deploy_targets_save')[0]!.args;
    expect(sent).toMatchObject({
      projectId: 'default',
      password: 'pw-1',
      target: { name: 'Shop host', protocol: 'sftp', port: 2222, host: '127.0.0.1' },
    });
    expect(text()).toContain('Shop host — sftp://127.0.0.1:2222 — me — site');
    expect(text()).not.toContain('New deploy target');
    expect(text()).not.toContain('pw-1');
  });

  it('keeps the form and the typed password when only the password failed to reach the keychain', async () => {
    await mount();
    click(button(container, 'Add deploy target'));
    typeInto(field('Name'), 'Shop host');
    typeInto(field('Host'), 'h');
    typeInto(field('Username'), 'me');
    typeInto(field('Remote path'), 'site');
    typeInto(field('Password'), 'pw-2');
    const refusal =
      'The deploy target "Shop host" was saved, but its password did not reach the keychain: locked. Type the password again and save once more.';
    fake.refuse('deploy_targets_save', refusal);
    fake.answer('deploy_targets_list', () => {
      const saved = calls('deploy_targets_save')[0]!.args.target as DeployTargetConfig;
      return [saved];
    });
    click(button(container, 'Save target'));
    await settle();
    expect(text()).toContain(refusal);
    expect(text()).toContain('Shop host — sftp://h:22 — me — site');
    expect(field('Password').value).toBe('pw-2');
  });

  it('raises a changed host key from a test and pins only the presented fingerprint', async () => {
    fake.answer('deploy_targets_list', () => [SAVED]);
    fake.answer('deploy_test_connection', () => ({ ok: false, detail: REFUSAL }));
    fake.answer('deploy_host_key_update', () => null);
    await mount();
    click(button(container, 'Test connection'));
    await settle();
    expect(container.querySelector('.deploy-verdict')?.textContent).toBe(
      'Connection failed. The server presented another host key:',
    );
    expect(container.querySelector('.deploy-hostkey p')?.textContent).toBe(REFUSAL);
    click(button(container, 'Trust the presented key'));
    await settle();
    expect(calls('deploy_host_key_update').map((c) => c.args)).toEqual([
      { projectId: 'default', targetId: 'target-1', fingerprint: 'SHA256:NewKey+/9' },
    ]);
    expect(text()).toContain('The presented key is now pinned for this target. Test the connection to continue.');
    expect(container.querySelector('.deploy-hostkey')).toBeNull();
  });

  it('two clicks in one tick start one test, and an edit of the host drops the verdict', async () => {
    fake.answer('deploy_targets_list', () => [SAVED]);
    fake.answer('deploy_test_connection', () => ({
      ok: true,
      detail: 'Connected to 127.0.0.1:2222 and logged in as me.',
    }));
    await mount();
    const test = button(container, 'Test connection');
    act(() => {
      test.click();
      test.click();
    });
    await settle();
    expect(calls('deploy_test_connection')).toHaveLength(1);
    expect(text()).toContain('Connection ok. Connected to 127.0.0.1:2222');
    click(button(container, 'Edit'));
    expect(text()).toContain('Edit Shop host');
    typeInto(field('Name'), 'Renamed');
    fake.answer('deploy_targets_save', (args) => [args.target]);
    click(button(container, 'Save target'));
    await settle();
    expect(text()).toContain('Connection ok.');
    click(button(container, 'Edit'));
    typeInto(field('Host'), 'other.example');
    click(button(container, 'Save target'));
    await settle();
    expect(text()).not.toContain('Connection ok.');
  });

  it('lists every progress event once, in arrival order, however the events fall into frames', async () => {
    fake.answer('deploy_targets_list', () => [SAVED]);
    fake.answer('deploy_history_list', () => []);
    let finish: (value: unknown) => void = () => {};
    let jobId = '';
    fake.answer('deploy_run', (args) => {
      jobId = args.jobId as string;
      return new Promise((resolve) => (finish = resolve));
    });
    await mount();
    click(button(container, 'Deploy to Shop host'));
    await until(() => calls('deploy_run').length === 1);
    const nextFrame = () => act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    const rows = () => [...container.querySelectorAll('.deploy-progress li')];
    // Frames of 3, 1 and 5 events, the last arriving two at a time.
    const frames = [[0, 1, 2], [3], [4, 5, 6, 7, 8]];
    const total = 9;
    let firstRows: Element[] = [];
    for (const frame of frames) {
      act(() => {
        for (const n of frame)
          fake.emit(`deploy-progress-${jobId}`, { path: `site/f${n}.png`, uploaded: n + 1, total });
      });
      await nextFrame();
      if (firstRows.length === 0) firstRows = rows();
    }
    expect(rows().map((li) => li.textContent)).toEqual(
      Array.from({ length: total }, (_, n) => `site/f${n}.png (${n + 1}/${total})`),
    );
    // The rows of earlier frames stay the very elements they were.
    expect(
      rows()
        .slice(0, 3)
        .every((li, i) => li === firstRows[i]),
    ).toBe(true);
    expect(container.querySelector('.deploy-percent')?.textContent).toBe('100 %');
    finish({ ok: true, uploadedCount: total, entries: [] });
    await until(() => text().includes(`Deployed ${total} file(s).`));
    expect(container.querySelector('.deploy-percent')?.textContent).toBe('100 %');
  });

  it('deploys with progress, shows the report and the history newest first, and records the delivery fact', async () => {
    fake.answer('deploy_targets_list', () => [SAVED]);
    let history: unknown[] = [
      {
        targetName: 'Old',
        protocol: 'sftp',
        timestampIso: '2026-01-01T00:00:00Z',
        fileCount: 3,
        ok: true,
        failures: [],
      },
    ];
    fake.answer('deploy_history_list', () => history);
    let finish: (value: unknown) => void = () => {};
    let jobId = '';
    fake.answer('deploy_run', (args) => {
      jobId = args.jobId as string;
      return new Promise((resolve) => (finish = resolve));
    });
    await mount();
    click(button(container, 'Deploy to Shop host'));
    await until(() => calls('deploy_run').length === 1);
    expect(text()).toContain('Uploading the site to the target…');
    expect(button(container, 'Deploy to Shop host').disabled).toBe(true);
    const sent = calls('deploy_run')[0]!.args;
    const paths = (sent.files as { path: string }[]).map((f) => f.path);
    expect(paths[0]).toBe('index.html');
    expect(jobId).toMatch(/^deploy-\d+-\d+$/);
    act(() => fake.emit(`deploy-progress-${jobId}`, { path: 'site/index.html', uploaded: 1, total: 2 }));
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
    expect(text()).toContain('site/index.html (1/2)');
    expect(text()).toContain('50 %');
    history = [
      ...history,
      {
        targetName: 'Shop host',
        protocol: 'sftp',
        timestampIso: '2026-02-02T00:00:00Z',
        fileCount: 2,
        ok: false,
        failures: ['a.html', 'b.html'],
      },
    ];
    finish({
      ok: false,
      uploadedCount: 1,
      entries: [
        { path: 'index.html', ok: true, error: null },
        { path: 'robots.txt', ok: false, error: null },
      ],
    });
    await until(() => container.querySelectorAll('.deploy-history li').length === 2);
    expect(text()).toContain('The deploy finished with failures.');
    expect(text()).toContain('robots.txt — failed: unknown reason');
    // The last progress stays beside the report, even when the run ended before a frame drew it.
    expect(container.querySelector('.deploy-percent')?.textContent).toBe('50 %');
    expect(text()).not.toContain('Uploading the site');
    const rows = [...container.querySelectorAll('.deploy-history li')].map((li) => li.textContent);
    expect(rows).toEqual([
      'Shop host (sftp) — 2026-02-02T00:00:00Z — 2 file(s) — failed: a.html, b.html',
      'Old (sftp) — 2026-01-01T00:00:00Z — 3 file(s) — ok',
    ]);
    expect(store.getState().site.delivery?.deployedAt).toBeUndefined();

    fake.answer('deploy_run', () => ({
      ok: true,
      uploadedCount: 2,
      entries: [{ path: 'index.html', ok: true, error: null }],
    }));
    click(button(container, 'Deploy to Shop host'));
    await until(() => text().includes('Deployed 2 file(s).'));
    expect(store.getState().site.delivery?.deployedAt).toMatch(/^\d{4}-\d\d-\d\dT/);
  });

  it('refuses the whole deploy when a page fails, sends nothing, and clears the earlier report', async () => {
    fake.answer('deploy_targets_list', () => [SAVED]);
    fake.answer('deploy_run', () => ({
      ok: true,
      uploadedCount: 1,
      entries: [{ path: 'index.html', ok: true, error: null }],
    }));
    await mount();
    click(button(container, 'Deploy to Shop host'));
    await until(() => text().includes('Deployed 1 file(s).'));
    act(() => store.setState({ synthesizedPages: [store.getState().activePageId] }));
    click(button(container, 'Deploy to Shop host'));
    await until(() => text().includes('failed the gate'));
    expect(calls('deploy_run')).toHaveLength(1);
    expect(text()).toMatch(
      /1 page\(s\) failed the gate and the deploy was refused: .+ \(index\)\. Fix them in the editor; deploy has no per-page skip\./,
    );
    expect(text()).not.toContain('Deployed 1 file(s).');
  });

  it('deletes only after the confirmation, and reports a refused delete', async () => {
    fake.answer('deploy_targets_list', () => [SAVED]);
    await mount();
    click(button(container, 'Delete'));
    expect(text()).toContain(
      'Delete the deploy target “Shop host”? This deletes its stored password and pinned host key from the keychain too, and cannot be undone.',
    );
    click(button(container, 'Keep it'));
    expect(calls('deploy_targets_delete')).toHaveLength(0);
    fake.refuse('deploy_targets_delete', 'The keychain is locked.');
    click(button(container, 'Delete'));
    click(button(container, 'Delete it'));
    await settle();
    expect(text()).toContain('The target could not be deleted: The keychain is locked.');
    fake.answer('deploy_targets_delete', () => []);
    click(button(container, 'Delete'));
    click(button(container, 'Delete it'));
    await settle();
    expect(text()).toContain('No deploy target is saved yet.');
  });

  it('tells a sentence that stopped every file once, with the count, and raises a refused key from the deploy itself', async () => {
    fake.answer('deploy_targets_list', () => [SAVED]);
    fake.answer('deploy_host_key_update', () => null);
    const login =
      'Could not connect to 127.0.0.1: 2121: the server refused the login for me (its reply: 530 Login incorrect). Check the username and the password saved for this target, then try again.';
    const failedWith = (error: string) => ({
      ok: false,
      uploadedCount: 0,
      entries: ['index.html', 'robots.txt', 'sitemap.xml'].map((path) => ({ path, ok: false, error })),
    });
    fake.answer('deploy_run', () => failedWith(login));
    await mount();
    click(button(container, 'Deploy to Shop host'));
    await until(() => text().includes('The deploy finished with failures.'));
    expect(text().split(login)).toHaveLength(2);
    expect(text()).toContain('It stopped 3 files; none of them was uploaded.');
    expect([...container.querySelectorAll('.deploy-shared details li')].map((li) => li.textContent)).toEqual([
      'index.html',
      'robots.txt',
      'sitemap.xml',
    ]);
    expect(container.querySelector('.deploy-hostkey')).toBeNull();

    // The key changed: one refusal with both fingerprints, and the trust button straight from the result.
    fake.answer('deploy_run', () => failedWith(REFUSAL));
    click(button(container, 'Deploy to Shop host'));
    await until(() => container.querySelector('.deploy-hostkey') !== null);
    expect(text().split('Presented key: SHA256:NewKey+/9')).toHaveLength(2);
    expect(text().split('Stored key: SHA256:old')).toHaveLength(2);
    expect(container.querySelector('.deploy-hostkey p')?.textContent).toBe(REFUSAL);
    expect(text()).toContain('It stopped 3 files; none of them was uploaded.');
    click(button(container, 'Trust the presented key'));
    await settle();
    expect(calls('deploy_host_key_update').map((c) => c.args)).toEqual([
      { projectId: 'default', targetId: 'target-1', fingerprint: 'SHA256:NewKey+/9' },
    ]);
    // Once trusted, the report shows the refusal it ran into, still once.
    expect(text().split('Presented key: SHA256:NewKey+/9')).toHaveLength(2);
  });

  it('asks for the password again once the destination is edited, and believes the host about a saved one', async () => {
    fake.answer('deploy_targets_list', () => [SAVED]);
    fake.answer('deploy_password_state', () => 'saved');
    await mount();
    click(button(container, 'Edit'));
    await settle();
    expect(calls('deploy_password_state').map((c) => c.args)).toEqual([{ projectId: 'default', targetId: 'target-1' }]);
    expect(text()).toContain('Password saved in the keychain');
    typeInto(field('Name'), 'Renamed');
    expect(text()).toContain('Password saved in the keychain');
    typeInto(field('Port'), '2200');
    const again =
      'The password must be entered again for the new destination sftp://me@127.0.0.1:2200: the saved one is only sent to the server it was saved for, and nothing is sent to sftp://me@127.0.0.1:2200 until it is entered.';
    expect(text()).toContain(again);
    expect(text()).not.toContain('Password saved in the keychain');
    typeInto(field('Password'), 'new-pw');
    expect(text()).toContain('The typed password will be saved for sftp://me@127.0.0.1:2200.');
    typeInto(field('Password'), '');
    typeInto(field('Port'), '2222');
    expect(text()).toContain('Password saved in the keychain');
    click(button(container, 'Cancel'));

    // Saved earlier without its password for a new destination: the host says so, and so does the form.
    fake.answer('deploy_password_state', () => 'other-destination');
    click(button(container, 'Edit'));
    await settle();
    expect(text()).toContain(
      'The password must be entered again for the new destination sftp://me@127.0.0.1:2222: the saved one',
    );
  });

  it('opens the export dialog at its Delivery section from the footer link', async () => {
    const opened: string[] = [];
    await mount(() => opened.push('delivery'));
    const link = [...container.querySelectorAll('a')].find((a) => a.textContent === 'Go to the Delivery section')!;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    act(() => void link.dispatchEvent(event));
    expect(opened).toEqual(['delivery']);
    expect(event.defaultPrevented).toBe(true);
  });
});
