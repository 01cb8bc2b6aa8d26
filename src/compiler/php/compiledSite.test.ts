// @vitest-environment node
// A page compiled end to end with `compile`, written with the runtime it carries and served by PHP's own
// web server on 127.0.0.1: submissions sent the way the page's script sends them land as rows, and every
// defence refuses without writing one. Once with SQLite, once with a MariaDB the test starts itself; a
// database the runtime cannot reach is logged on the server, never named to the visitor.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { createTableStatements } from '../../backend/ddl';
import { needsService, type ServiceNeed } from '../../util/needsService';
import type { DbDriver } from '../../ir/types';
import { contactPage, NEWSLETTER_SIGNUP, SCRIPT_REGISTRY } from '../scriptSite';
import { FORM_STAMP_ROUTE, HONEYPOT_FIELD, phpString, TIMING_FIELD } from './index';
import { runPhpJson } from './phpTestSupport';
import {
  mariaDbEnv,
  mariaDbMissing,
  siteDatabase,
  sleep,
  startMariaDb,
  startPhpServer,
  writeCompiledSite,
  type CompiledSite,
  type MariaDb,
  type PhpServer,
} from './serverSupport';

interface Envelope {
  success: boolean;
  message: string;
  stamp?: string;
}

interface Store {
  env: Record<string, string>;
  messages: () => Array<{ email: string; body: string; status: string }>;
  subscribers: () => string[];
  stop: () => Promise<void>;
}

function sqliteStore(site: CompiledSite): Store {
  const query = <T>(sql: string) =>
    runPhpJson<T[]>(
      `$db = new PDO('sqlite:' . ${phpString(siteDatabase(site.folder))});
       echo json_encode($db->query(${phpString(sql)})->fetchAll(PDO::FETCH_ASSOC));`,
      null,
    );
  return {
    env: {},
    messages: () =>
      query<{ email: string; body: string; status: string }>('SELECT email, body, status FROM messages ORDER BY id'),
    subscribers: () => query<{ email: string }>('SELECT email FROM subscribers ORDER BY email').map((row) => row.email),
    stop: async () => {},
  };
}

function mariaStore(db: MariaDb): Store {
  return {
    env: mariaDbEnv(db),
    messages: () =>
      db
        .sql('SELECT email, body, status FROM site.messages ORDER BY id')
        .map(([email, body, status]) => ({ email, body, status })),
    subscribers: () => db.sql('SELECT email FROM site.subscribers ORDER BY email').map(([email]) => email),
    stop: () => db.stop(),
  };
}

// Generous: these start servers and run PHP children, on a machine that may be busy with other work.
const SLOW = 30_000;
const drivers: Array<[DbDriver, ServiceNeed]> = [
  ['sqlite', needsService('MariaDB', null)],
  ['mysql', needsService('MariaDB', mariaDbMissing())],
];

describe.each(drivers)('a compiled page answered by the runtime on %s', (driver, need) => {
  const skipReason = need.skip ? 'MariaDB is missing' : null;
  let site: CompiledSite;
  let db: MariaDb | null = null;
  let store: Store;
  let server: PhpServer;
  // Stamps fetched at the start and left to age past the dwell minimum: each is good for one submission.
  const aged: string[] = [];

  const post = async (
    fields: Record<string, string>,
    route = '/contact',
    method = 'POST',
    to = server,
  ): Promise<Envelope> => {
    const response = await fetch(`${to.url}${route}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(fields),
    });
    return (await response.json()) as Envelope;
  };
  const stamp = async (from = server): Promise<string> => {
    const answer = (await (await fetch(`${from.url}${FORM_STAMP_ROUTE}`, { cache: 'no-store' })).json()) as Envelope;
    return answer.stamp ?? '';
  };
  const agedStamp = () => aged.shift() ?? '';
  const form = (extra: Record<string, string> = {}): Record<string, string> => ({
    email: 'ann@example.com',
    message: 'Hello there.',
    [HONEYPOT_FIELD]: '',
    [TIMING_FIELD]: agedStamp(),
    ...extra,
  });

  beforeAll(async () => {
    if (skipReason !== null) return;
    need.check();
    site = writeCompiledSite(contactPage({ alsoPlace: ['newsletter-signup'] }), {
      snippets: SCRIPT_REGISTRY,
      backendDriver: driver,
    });
    if (driver === 'mysql') db = await startMariaDb();
    store = db === null ? sqliteStore(site) : mariaStore(db);
    server = await startPhpServer(site.folder, { ...store.env, MX_FORM_MIN_SECONDS: '1', MX_RATE_MAX: '100' });
    for (let i = 0; i < 12; i += 1) aged.push(await stamp());
    // The one wait of the suite: the stamps are then older than the dwell minimum.
    await sleep(1100);
  }, 180_000);

  afterAll(async () => {
    await server?.stop();
    await store?.stop();
    site?.remove();
  }, 120_000);

  it.skipIf(skipReason !== null)(
    'writes the page and the runtime it carries, and serves the page',
    async () => {
      expect(site.files).toEqual(['index.html', 'mx-config.php', 'mx-pdo.php', 'mx-handlers.php', 'mx-routes.php']);
      const page = await (await fetch(`${server.url}/index.html`)).text();
      expect(page).toContain('action="/contact" method="post" novalidate>');
      expect(page).toContain('const renewStamp = mxPlantDefences(form, defenceNames, stampUrl);');
      expect(aged[0]).toMatch(/^\d+\.[0-9a-f]{16}\.[0-9a-f]{64}$/);
    },
    SLOW,
  );

  it.skipIf(skipReason !== null)(
    'stores a valid submission as a row, creating the tables on first use',
    async () => {
      expect(await post(form())).toEqual({ success: true, message: 'Thank you, message 1 arrived.' });
      expect(store.messages()).toEqual([{ email: 'ann@example.com', body: 'Hello there.', status: 'new' }]);
      // Text outside ASCII and outside the basic plane arrives whole.
      expect((await post(form({ message: 'Grüße aus Köln 😀' }))).success).toBe(true);
      expect(store.messages().at(-1)?.body).toBe('Grüße aus Köln 😀');
    },
    SLOW,
  );

  it.skipIf(skipReason !== null).each<[string, () => Promise<Record<string, string>>, string, string, string]>([
    [
      'a filled honeypot',
      async () => form({ [HONEYPOT_FIELD]: 'https://spam.example' }),
      '/contact',
      'POST',
      'The submission was refused as automated.',
    ],
    [
      'a submission sooner than the dwell allows',
      async () => form({ [TIMING_FIELD]: await stamp() }),
      '/contact',
      'POST',
      'The form was submitted too quickly. Please review it and try again.',
    ],
    [
      'a missing required field',
      async () => {
        const fields = form();
        delete fields.message;
        return fields;
      },
      '/contact',
      'POST',
      'Please write a message.',
    ],
    ['a GET to a POST route', async () => form(), '/contact', 'GET', 'No handler is registered for GET /contact.'],
    ['a PUT to a POST route', async () => form(), '/contact', 'PUT', 'No handler is registered for PUT /contact.'],
  ])(
    'refuses %s and writes no row',
    async (_, fields, route, method, message) => {
      const before = store.messages();
      const sent = await fields();
      const answer =
        method === 'GET'
          ? ((await (await fetch(`${server.url}${route}?${new URLSearchParams(sent).toString()}`)).json()) as Envelope)
          : await post(sent, route, method);
      expect(answer).toEqual({ success: false, message });
      expect(store.messages()).toEqual(before);
    },
    SLOW,
  );

  it.skipIf(skipReason !== null)(
    'refuses a submission over the rate limit and writes no row',
    async () => {
      const rateDir = mkdtempSync(join(tmpdir(), 'mx-rate-'));
      const limited = await startPhpServer(site.folder, {
        ...store.env,
        MX_FORM_MIN_SECONDS: '0',
        MX_RATE_MAX: '2',
        MX_RATE_DIR: rateDir,
      });
      try {
        const before = store.messages().length;
        // Its own state folder holds its own key: the stamps come from it.
        expect((await post(form({ [TIMING_FIELD]: await stamp(limited) }), '/contact', 'POST', limited)).success).toBe(
          true,
        );
        expect((await post(form({ [TIMING_FIELD]: await stamp(limited) }), '/contact', 'POST', limited)).success).toBe(
          true,
        );
        expect(
          await post(form({ [TIMING_FIELD]: await stamp(limited), message: 'Third.' }), '/contact', 'POST', limited),
        ).toEqual({
          success: false,
          message: 'Too many submissions have arrived from this address. Please try again later.',
        });
        expect(store.messages()).toHaveLength(before + 2);
        expect(store.messages().some((row) => row.body === 'Third.')).toBe(false);
      } finally {
        await limited.stop();
        rmSync(rateDir, { recursive: true, force: true });
      }
    },
    SLOW,
  );

  it.skipIf(skipReason !== null)(
    'keeps a table keyed by text, one row per key',
    async () => {
      const signUp = (name: string) =>
        post({ email: 'bo@example.com', name, [TIMING_FIELD]: agedStamp() }, '/subscribe');
      expect(await signUp('Bo')).toEqual({ success: true, message: 'Subscribed.' });
      expect(await signUp('Bo again')).toEqual({ success: false, message: 'That address is already subscribed.' });
      expect(store.subscribers()).toEqual(['bo@example.com']);
    },
    SLOW,
  );

  it.skipIf(skipReason !== null)(
    'tells the visitor a plain sentence when the database cannot be opened, and logs the cause',
    async () => {
      // MySQL refuses the wrong password; SQLite cannot open a file in a folder that is not there.
      const broken: Record<string, string> =
        driver === 'mysql'
          ? { ...store.env, MX_DB_PASSWORD: 'wrong' }
          : { QUINDEL_SQLITE_PATH: '/proc/no-such-folder/site.sqlite' };
      const failing = await startPhpServer(site.folder, { ...broken, MX_FORM_MIN_SECONDS: '0', MX_RATE_MAX: '100' });
      try {
        const answer = await post(form({ [TIMING_FIELD]: await stamp(failing) }), '/contact', 'POST', failing);
        expect(answer).toEqual({
          success: false,
          message: 'The handler failed: the server could not complete the request. Please try again later.',
        });
        const cause =
          driver === 'mysql'
            ? `[mysql] SQLSTATE[HY000] [1045] Access denied for user '${(db as MariaDb).user}'@'127.0.0.1'`
            : '[sqlite] SQLSTATE[HY000] [14] unable to open database file';
        for (let waited = 0; !failing.log().includes(cause) && waited < 10_000; waited += 100) await sleep(100);
        expect(failing.log()).toContain(cause);
      } finally {
        await failing.stop();
      }
    },
    SLOW,
  );

  // MariaDB only: not a skip on SQLite, simply not one of its tests.
  if (driver === 'mysql')
    it.skipIf(skipReason !== null)(
      "runs the backend model's own schema statements on MariaDB",
      () => {
        const db2 = db as MariaDb;
        const table = NEWSLETTER_SIGNUP.handler?.schema[0];
        if (table === undefined) throw new Error('The fixture declares no table.');
        db2.sql(`CREATE DATABASE model; USE model; ${createTableStatements(table, 'mysql').join('; ')};`);
        db2.sql("INSERT INTO model.subscribers (email, name) VALUES ('a@example.com', 'Zoë 😀')");
        expect(db2.sql('SELECT email, name, joined FROM model.subscribers')).toEqual([
          ['a@example.com', 'Zoë 😀', '0'],
        ]);
      },
      SLOW,
    );

  if (skipReason !== null) it.skip(`needs MariaDB: ${mariaDbMissing()}`, () => {});
});
