import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { contactForm } from '../../compiler/php/fixtureSite';
import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { withElements } from '../../ir/insert';
import { buildTree, snippetRecord } from '../../ir/testSupport';
import type { Element, ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { createProjectStore, type ProjectStore } from '../../store/projectStore';
import { BackendPanel } from './BackendPanel';
import { bindFormToHandler, MYSQL_FACTS_SENTENCE, PORT_SENTENCE } from '../../services/backend/backendPanelModel';
import { button, click, sentences, settle, typeInto } from './domTestSupport';

const PRESENT = {
  present: true,
  path: '/usr/bin/php',
  version: 'PHP 8.2.29',
  detail: '',
  pin: '8.5.12',
  installAvailable: false,
};
const FORGED_HOST =
  'The host must not be empty and must not contain ; = or control characters, because they would forge the database connection string.';

let root: Root | null = null;
let container: HTMLElement;
let fake: FakeShell;
let store: ProjectStore;

/** A page with a contact form (posting email and message to /contact) and the placed contact handler. */
function contactPage(): ElementTree {
  const tree = buildTree(['form', 'snippet']);
  const [formId, snippetId] = findElement(tree, tree.root)?.children ?? [];
  const form = findElement(tree, formId as string) as Element;
  const snippet = findElement(tree, snippetId as string) as Element;
  return withElements(tree, [
    {
      ...form,
      name: 'Contact',
      props: { action: '/contact', method: 'post' },
      schema: [
        { name: 'email', type: 'email', required: true, dbColumn: 'email' },
        { name: 'message', type: 'textarea', required: true, dbColumn: 'body' },
        { name: 'consent', type: 'checkbox', required: false },
        { name: 'source', type: 'hidden', required: false, value: 'site' },
      ],
    } as Element,
    { ...snippet, snippetId: contactForm.id } as Element,
  ]);
}

async function mount(tree: ElementTree | null = contactPage()): Promise<void> {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  store = createProjectStore();
  if (tree !== null) {
    store.getState().registerSnippet(contactForm);
    store.getState().loadTree(tree);
  }
  container = document.body.appendChild(document.createElement('div'));
  root = createRoot(container);
  act(() => root?.render(<BackendPanel store={store} />));
  await settle();
}

const field = (label: string) =>
  [...container.querySelectorAll('label')]
    .find((each) => each.firstChild?.textContent === label)
    ?.querySelector('input, textarea') as HTMLInputElement;
const calls = (name: string) => fake.invocations.filter((each) => each.name === name);

beforeEach(() => {
  fake = installFakeShell();
  fake.answer('php_runtime_status', () => PRESENT);
  fake.answer('backend_secret_has', () => false);
  fake.answer('search_library', () => []);
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  fake.uninstall();
  document.body.innerHTML = '';
});

describe('BackendPanel', () => {
  it('starts empty with the setup button when nothing is configured or placed', async () => {
    fake.answer('php_runtime_status', () => ({ ...PRESENT, present: false, path: null, version: null, detail: '' }));
    await mount(null);
    expect(sentences(container)).toEqual([
      'The managed PHP runtime is not installed.',
      "Installation is unavailable in this build: the PHP archive's checksum is not recorded, so any download would be refused. The checksum is recorded in a maintainer build of the application; there is no setting to change.",
      'No schema or handler is configured yet. Set up a backend configuration to add tables, or place a handler snippet on the page.',
    ]);
    expect(button(container, 'Install PHP runtime').disabled).toBe(true);
    click(button(container, 'Set up a backend configuration'));
    expect(container.textContent).toContain('Database driver');
  });

  it('shows the install behind its consent text and reports the outcome', async () => {
    fake.answer('php_runtime_status', () => ({
      ...PRESENT,
      present: false,
      detail: 'Not here.',
      installAvailable: true,
    }));
    let finish: (value: unknown) => void = () => {};
    fake.answer('php_runtime_install', () => new Promise((resolve) => (finish = resolve)));
    await mount();
    click(button(container, 'Install PHP runtime'));
    expect(container.querySelector('[aria-label="Before the install"]')?.textContent).toContain(
      'Downloads PHP 8.5.12 (approximately 30 MB) from https://windows.php.net/downloads/releases/ into the managed tools directory.',
    );
    expect(calls('php_runtime_install')).toHaveLength(0);
    click(button(container, 'Install now'));
    expect(button(container, 'Cancel').disabled).toBe(true);
    expect(container.textContent).toContain('The install is running and cannot be cancelled');
    finish({ ok: false, detail: 'The download failed.' });
    await settle();
    expect(container.textContent).toContain('The download failed.');
    expect(calls('php_runtime_status')).toHaveLength(2);
  });

  it('saves MySQL facts whole and sends the password to the keychain once', async () => {
    fake.answer('backend_secret_set', () => null);
    await mount();
    click(container.querySelectorAll('input[name="backend-driver"]')[1]);
    const save = button(container, 'Save backend configuration');
    expect(save.disabled).toBe(true);
    expect(sentences(container)).toContain(MYSQL_FACTS_SENTENCE);
    typeInto(field('Host'), ' db.example ');
    typeInto(field('Database'), 'shop');
    typeInto(field('User'), 'site');
    typeInto(field('Password'), 's3cret');
    expect(container.textContent).toContain('Password not set');
    expect(save.disabled).toBe(false);
    click(save);
    await settle();
    expect(store.getState().site.backend).toEqual({
      driver: 'mysql',
      schema: { tables: [] },
      mysql: { host: 'db.example', port: 3306, database: 'shop', user: 'site' },
    });
    expect(calls('backend_secret_set').map((each) => each.args)).toEqual([
      { account: 'mysql-default', value: 's3cret' },
    ]);
    expect(field('Password').value).toBe('');
    expect(container.textContent).toContain('Password saved in the keychain');
    // Back to SQLite: the facts leave the record (the stored password stays).
    click(container.querySelectorAll('input[name="backend-driver"]')[0]);
    click(button(container, 'Save backend configuration'));
    expect(store.getState().site.backend).toEqual({ driver: 'sqlite', schema: { tables: [] } });
    expect(calls('backend_secret_delete')).toHaveLength(0);
  });

  it('keeps the draft and the password when the keychain refuses', async () => {
    fake.refuse(
      'backend_secret_set',
      'Could not store the secret for mysql-default in the OS keychain: locked. The secret never leaves the keychain; try again.',
    );
    await mount();
    click(container.querySelectorAll('input[name="backend-driver"]')[1]);
    typeInto(field('Host'), 'h');
    typeInto(field('Database'), 'd');
    typeInto(field('User'), 'u');
    typeInto(field('Password'), 'pw');
    click(button(container, 'Save backend configuration'));
    await settle();
    expect(store.getState().site.backend?.driver).toBe('mysql');
    expect(sentences(container)).toContain(
      'The configuration saved, but the password did not reach the keychain: Could not store the secret for mysql-default in the OS keychain: locked. The secret never leaves the keychain; try again. The password is still in the field — save again to retry.',
    );
    expect(field('Password').value).toBe('pw');
  });

  // Bad input: each row leaves the save disabled with its sentence, and nothing reaches the record or the keychain.
  it.each<[string, Record<string, string>, string[]]>([
    ['a port of 0', { Port: '0' }, [MYSQL_FACTS_SENTENCE]],
    ['a port of 65536', { Port: '65536' }, [MYSQL_FACTS_SENTENCE]],
    ['a port of "x"', { Port: 'x' }, [PORT_SENTENCE]],
    ['an empty port', { Port: '' }, [PORT_SENTENCE]],
    ['a host with ";"', { Host: 'db;x' }, [FORGED_HOST]],
    [
      'a database name of 200 characters',
      { Database: 'd'.repeat(200) },
      ['The database name must be at most 64 characters long, the longest name MySQL accepts.'],
    ],
  ])('refuses %s', async (_, typed, expected) => {
    await mount();
    click(container.querySelectorAll('input[name="backend-driver"]')[1]);
    for (const [label, value] of Object.entries({ Host: 'h', Database: 'd', User: 'u', ...typed }))
      typeInto(field(label), value);
    expect(button(container, 'Save backend configuration').disabled).toBe(true);
    for (const sentence of expected) expect(sentences(container)).toContain(sentence);
    click(button(container, 'Save backend configuration'));
    expect(store.getState().site.backend).toBeUndefined();
    expect(calls('backend_secret_set')).toHaveLength(0);
  });

  it('refuses a pasted password with a line break whole, and saves nothing', async () => {
    await mount();
    click(container.querySelectorAll('input[name="backend-driver"]')[1]);
    for (const [label, value] of Object.entries({ Host: 'h', Database: 'd', User: 'u', Password: 'typed' }))
      typeInto(field(label), value);
    const clipboard = new DataTransfer();
    clipboard.setData('text/plain', 'pw\nnext');
    const paste = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: clipboard });
    act(() => {
      field('Password').dispatchEvent(paste);
    });
    expect(paste.defaultPrevented).toBe(true);
    expect(field('Password').value).toBe('typed');
    expect(sentences(container)).toContain(
      'The password must not contain a line break; type or paste it again without one.',
    );
    expect(button(container, 'Save backend configuration').disabled).toBe(true);
    click(button(container, 'Save backend configuration'));
    expect(store.getState().site.backend).toBeUndefined();
    expect(calls('backend_secret_set')).toHaveLength(0);
    // Typing again clears the refusal.
    typeInto(field('Password'), 'typed2');
    expect(button(container, 'Save backend configuration').disabled).toBe(false);
  });

  it('keeps the last whole port in the draft while the field holds none', async () => {
    await mount();
    click(container.querySelectorAll('input[name="backend-driver"]')[1]);
    for (const [label, value] of Object.entries({ Host: 'h', Database: 'd', User: 'u', Port: '3307' }))
      typeInto(field(label), value);
    typeInto(field('Port'), '');
    expect(button(container, 'Save backend configuration').disabled).toBe(true);
    typeInto(field('Port'), '3307');
    click(button(container, 'Save backend configuration'));
    expect(store.getState().site.backend?.mysql?.port).toBe(3307);
  });

  it('binds the form to a handler as one undo step, keeping the binding id on a rebind', async () => {
    await mount();
    expect(container.textContent).toContain('Snippet contact-form — /contact (POST)');
    expect(container.textContent).toContain('Contact — posts to /contact (POST)');
    const select = container.querySelector('select[aria-label="Choose a handler"]') as HTMLSelectElement;
    expect(button(container, 'Bind handler').disabled).toBe(true);
    typeInto(select, 'contact-form');
    const steps = store.getState().past.length;
    click(button(container, 'Bind handler'));
    expect(store.getState().past.length).toBe(steps + 1);
    const formId = (findElement(store.getState().tree, store.getState().tree.root) as Element).children[0] as string;
    const bound = (findElement(store.getState().tree, formId) as Element).bindings;
    expect(bound).toHaveLength(1);
    expect(bound[0]).toMatchObject({
      action: 'contact-form',
      targets: [],
      params: { origin: 'library' },
      endpoint: { method: 'POST', url: '/contact', contentType: 'multipart/form-data' },
      isManual: false,
    });
    expect(container.textContent).toContain('bound');
    click(button(container, 'Bind handler'));
    expect((findElement(store.getState().tree, formId) as Element).bindings.map((each) => each.id)).toEqual([
      bound[0]?.id,
    ]);
    // Undo takes the binding away and the selector follows.
    act(() => store.getState().undo());
    act(() => store.getState().undo());
    expect((findElement(store.getState().tree, formId) as Element).bindings).toEqual([]);
    expect((container.querySelector('select[aria-label="Choose a handler"]') as HTMLSelectElement).value).toBe('');
  });

  it('refuses to bind a handler that left the list or declares no route, and writes nothing', async () => {
    await mount();
    const tree = store.getState().tree;
    const formId = (findElement(tree, tree.root) as Element).children[0] as string;
    const entry = { id: 'contact-form', name: 'Contact', record: contactForm };
    expect(bindFormToHandler(tree, formId, 'gone', [entry])).toEqual({
      tree: null,
      refused: 'That handler is no longer in the library, so it cannot be bound to a form.',
    });
    const bare = { ...entry, record: snippetRecord('contact-form') };
    expect(bindFormToHandler(tree, formId, 'contact-form', [bare])).toEqual({
      tree: null,
      refused: 'This handler declares no route and method, so it cannot be bound to a form.',
    });
    const badId = { ...entry, id: 'Contact Form' };
    expect(bindFormToHandler(tree, formId, 'Contact Form', [badId])).toEqual({
      tree: null,
      refused: 'This handler declares no route and method, so it cannot be bound to a form.',
    });
    // A trigger that is not on the page: the binding checks refuse with their own sentence.
    const missing = bindFormToHandler(tree, 'FORM-404', 'contact-form', [entry]);
    expect(missing).toEqual({ tree: null, refused: expect.stringContaining('FORM-404') });
  });

  it('seeds the body from the matching form, refuses a body that is not JSON, and reports the answer', async () => {
    fake.answer('handler_test', () => ({
      ok: true,
      detail: 'The handler answered.',
      response: '{"success":false,"message":"Please write a message."}',
    }));
    await mount();
    typeInto(container.querySelector('select[aria-label="Choose a placed handler"]'), 'POST /contact');
    const body = field('Request body (JSON)');
    expect(JSON.parse(body.value)).toEqual({ email: '', message: '', consent: false, source: 'site' });
    typeInto(body, '{');
    click(button(container, 'Test with PHP runtime'));
    await settle();
    expect(sentences(container)).toContain('The request body is not valid JSON; fix it before running the test.');
    expect(calls('handler_test')).toHaveLength(0);
    typeInto(body, '   ');
    click(button(container, 'Test with PHP runtime'));
    await settle();
    const sent = calls('handler_test')[0]?.args as Record<string, unknown>;
    expect(sent).toMatchObject({
      entryRoute: '/contact',
      entryMethod: 'POST',
      payloadJson: '',
      sqlitePath: '',
      statements: [],
      timeoutMs: null,
    });
    expect((sent.files as { path: string }[]).map((file) => file.path)).toEqual([
      'mx-config.php',
      'mx-pdo.php',
      'mx-handlers.php',
      'mx-routes.php',
    ]);
    expect(sentences(container)).toEqual(
      expect.arrayContaining(['The handler ran.', 'Handler answered: success=false, message=Please write a message.']),
    );
  });

  it('reports a default that is not a plain literal from the test and the migration', async () => {
    await mount();
    act(() =>
      store.getState().setBackendConfig({
        driver: 'sqlite',
        schema: {
          tables: [
            {
              name: 't',
              columns: [{ name: 'a', type: 'TEXT', nullable: true, default: 'now()', primaryKey: false }],
              indexes: [],
            },
          ],
        },
      }),
    );
    await settle();
    const refusal = 'The default "now()" is not a plain literal: use NULL, a number, or a single-quoted string.';
    click(button(container, 'Run migration locally'));
    await settle();
    expect(sentences(container)).toContain(`Local migration (SQLite) failed: ${refusal}`);
    typeInto(container.querySelector('select[aria-label="Choose a placed handler"]'), 'POST /contact');
    click(button(container, 'Test with PHP runtime'));
    await settle();
    expect(sentences(container)).toEqual(expect.arrayContaining(['The handler did not run cleanly.', refusal]));
    expect(calls('db_migrate_local')).toHaveLength(0);
    expect(calls('handler_test')).toHaveLength(0);
  });

  it('runs the migration with the shown schema and disables the button while it runs', async () => {
    let finish: (value: unknown) => void = () => {};
    fake.answer('db_migrate_local', () => new Promise((resolve) => (finish = resolve)));
    await mount();
    expect(sentences(container)).toContain('No local migration has run in this session.');
    click(button(container, 'Add table'));
    typeInto(container.querySelector('.schema-row input'), 'notes');
    typeInto(container.querySelector('input[aria-label="Column name"]'), 'body');
    click(button(container, 'Run migration locally'));
    expect(button(container, 'Run migration locally').disabled).toBe(true);
    expect(calls('db_migrate_local')[0]?.args).toEqual({
      projectId: 'default',
      statements: ['CREATE TABLE IF NOT EXISTS "notes" ("body" TEXT)'],
    });
    finish({ ok: true, detail: 'done', created: ['notes'], existing: [] });
    await settle();
    expect(sentences(container)).toContain(
      'Local migration (SQLite): created 1 table(s), 0 already existed and were left as they were.',
    );
  });
});
