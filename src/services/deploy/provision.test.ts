// @vitest-environment node
// Provisioning a MariaDB the test starts on 127.0.0.1 for a site whose only tables are the ones its placed
// handler declares: the statements create them, so a site account that may only read and insert (a host
// that grants no right to create tables) receives a visitor's message; with the server gone mid-way the
// visitor reads a sentence that names no database detail, and nothing is half-stored.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { FORM_STAMP_ROUTE, HONEYPOT_FIELD, collectSiteHandlers, TIMING_FIELD } from '../../compiler/php';
import {
  freePort,
  mariaDbEnv,
  mariaDbMissing,
  sleep,
  startMariaDb,
  startPhpServer,
  writeCompiledSite,
  type CompiledSite,
  type MariaDb,
  type PhpServer,
} from '../../compiler/php/serverSupport';
import { contactFormCorpus } from '../../corpus/testSupport';
import { createProjectStore } from '../../store/createProjectStore';
import { NOTHING_TO_PROVISION, provisionStatements } from './deployModel';

const { FORM, HANDLER, REGISTRY } = contactFormCorpus();

function sitePage() {
  const store = createProjectStore();
  store.getState().placeSnippet({ snippet: FORM, parentId: store.getState().tree.root, companions: [HANDLER] });
  return store.getState().tree;
}

describe.skipIf(mariaDbMissing() !== null)('provisioning MariaDB for the handlers a site places', () => {
  let db: MariaDb;
  let site: CompiledSite;
  let server: PhpServer;

  beforeAll(async () => {
    db = await startMariaDb();
    // The site's account may read and insert, never create: the tables must come from provisioning.
    db.sql(
      "REVOKE ALL PRIVILEGES ON site.* FROM 'site'@'127.0.0.1'; GRANT SELECT, INSERT ON site.* TO 'site'@'127.0.0.1';",
    );
    site = writeCompiledSite(sitePage(), { snippets: REGISTRY, backendDriver: 'mysql' });
    server = await startPhpServer(site.folder, { ...mariaDbEnv(db), MX_FORM_MIN_SECONDS: '1', MX_RATE_MAX: '100' });
  }, 180_000);

  afterAll(async () => {
    await server?.stop();
    await db?.stop();
    site?.remove();
  }, 120_000);

  const post = async (fields: Record<string, string>, to = server) => {
    const body = new FormData();
    for (const [key, value] of Object.entries(fields)) body.set(key, value);
    const response = await fetch(`${to.url}/contact`, { method: 'POST', body });
    return (await response.json()) as { success: boolean; message: string };
  };
  const stamp = async (from = server) =>
    ((await (await fetch(`${from.url}${FORM_STAMP_ROUTE}`)).json()) as { stamp: string }).stamp;
  const message = async (name: string) => ({
    name,
    email: `${name.toLowerCase()}@example.com`,
    message: `Hello from ${name}.`,
    privacy: 'yes',
    [HONEYPOT_FIELD]: '',
    [TIMING_FIELD]: await stamp(),
  });
  const rows = () => db.sql('SELECT name, email FROM site.contact_messages ORDER BY id');

  it('refuses to provision a site that declares no table, in words', () => {
    expect(() => provisionStatements({ tables: [] }, [])).toThrow(NOTHING_TO_PROVISION);
  });

  it('creates the tables the placed handlers declare, and the visitor’s message lands in them', async () => {
    const handlers = collectSiteHandlers([sitePage()], REGISTRY);
    const statements = provisionStatements({ tables: [] }, handlers);
    expect(statements[0]).toMatch(/^CREATE TABLE IF NOT EXISTS `contact_messages` \(/);
    db.sql(`USE site; ${statements.join('; ')};`);
    expect(db.sql("SHOW TABLES FROM site LIKE 'contact_messages'")).toEqual([['contact_messages']]);

    const fields = await message('Ada');
    await sleep(1100);
    expect(await post(fields)).toEqual({
      success: true,
      message: 'Thank you. We have your message and will answer within one working day.',
    });
    expect(rows()).toEqual([['Ada', 'ada@example.com']]);
  }, 120_000);

  it('tells the visitor a plain sentence when the database cannot be reached, and stores nothing', async () => {
    // The same site, its database server gone: nothing listens on the port it names.
    const gone = await startPhpServer(site.folder, {
      ...mariaDbEnv(db),
      MX_DB_PORT: String(await freePort()),
      MX_FORM_MIN_SECONDS: '1',
      MX_RATE_MAX: '100',
    });
    try {
      const before = rows();
      const fields = { ...(await message('Grace')), [TIMING_FIELD]: await stamp(gone) };
      await sleep(1100);
      const answer = await post(fields, gone);
      expect(answer).toEqual({
        success: false,
        message: 'Your message could not be saved. Please try again later, or call us.',
      });
      expect(rows()).toEqual(before);
    } finally {
      await gone.stop();
    }
  }, 120_000);
});
