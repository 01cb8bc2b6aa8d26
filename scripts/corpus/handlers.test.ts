// @vitest-environment node
// The corpus's PHP handlers run in real PHP against a real SQLite database built from each record's own SQL,
// behind the four database functions the generated runtime gives every handler.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { SnippetV2 } from '../../src/corpus/snippetRecord';
import { needsService } from '../../src/util/needsService';
import { readCorpus } from './corpusFiles';

const php = spawnSync('php', ['-r', 'echo extension_loaded("pdo_sqlite") ? "yes" : "no";'], { encoding: 'utf8' });
const phpNeed = needsService(
  'PHP with pdo_sqlite',
  php.status === 0 && php.stdout === 'yes'
    ? null
    : `php -r answered ${php.status ?? php.error?.message} (${(php.stderr || php.stdout || '').trim() || 'no words'})`,
);
const records = new Map<string, SnippetV2>(readCorpus().map(({ record }) => [record.id, record]));
const work = mkdtempSync(join(tmpdir(), 'corpus-handlers-'));
afterAll(() => rmSync(work, { recursive: true, force: true }));

// The runtime's database layer, reduced to what a handler may call.
const RUNTIME = `<?php
function mx_db(): PDO {
    static $db = null;
    if ($db === null) {
        $db = new PDO('sqlite::memory:');
        $db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
        $db->setAttribute(PDO::ATTR_DEFAULT_FETCH_MODE, PDO::FETCH_ASSOC);
    }
    return $db;
}
function mx_db_insert(string $table, array $row): void {
    $columns = array_keys($row);
    $sql = 'INSERT INTO "' . $table . '" ("' . implode('", "', $columns) . '") VALUES (:' . implode(', :', $columns) . ')';
    mx_db()->prepare($sql)->execute($row);
}
function mx_db_query(string $sql, array $params = []): array {
    $statement = mx_db()->prepare($sql);
    $statement->execute($params);
    return $statement->fetchAll();
}
function mx_db_last_id(): int { return (int) mx_db()->lastInsertId(); }
`;

const DRIVER = `
$job = json_decode(stream_get_contents(STDIN), true);
mx_db()->exec($job['sql']);
foreach ($job['setup'] as $statement) { mx_db_query($statement[0], $statement[1]); }
$results = [];
foreach ($job['calls'] as $call) {
    $_FILES = $call['files'];
    $input = $call['input'];
    // Bytes JSON cannot carry (text that is not UTF-8) arrive in Base64.
    foreach ($call['raw'] as $key => $bytes) { $input[$key] = base64_decode($bytes); }
    $results[] = $job['fn']($input);
}
$tables = [];
foreach ($job['dump'] as $table) { $tables[$table] = mx_db_query('SELECT * FROM "' . $table . '" ORDER BY 1'); }
$columns = [];
foreach ($job['dump'] as $table) { $columns[$table] = array_column(mx_db_query('PRAGMA table_info("' . $table . '")'), 'name'); }
echo json_encode(['results' => $results, 'tables' => $tables, 'columns' => $columns, 'session' => $_SESSION ?? null]);
`;

interface Call {
  input: Record<string, unknown>;
  files?: Record<string, unknown>;
  raw?: Record<string, string>;
}
interface RunResult {
  results: Array<{ success: boolean; message: string }>;
  tables: Record<string, Array<Record<string, unknown>>>;
  columns: Record<string, string[]>;
  session: Record<string, unknown> | null;
}

function runHandler(id: string, calls: Call[], setup: Array<[string, Record<string, unknown>]> = []): RunResult {
  const record = records.get(id) as SnippetV2;
  const script = join(work, `${id}.php`);
  // The function as the site receives it: the compiler copies it unrendered.
  writeFileSync(script, RUNTIME + record.code_blocks.php_code + DRIVER);
  const job = {
    sql: record.code_blocks.sql_code,
    setup,
    calls: calls.map((c) => ({ input: c.input, files: c.files ?? {}, raw: c.raw ?? {} })),
    fn: `mx_handler_${id.replace(/-/g, '_')}`,
    dump: record.handler!.schema.map((t) => t.name),
  };
  const run = spawnSync('php', ['-d', 'display_errors=stderr', '-d', `session.save_path=${work}`, script], {
    input: JSON.stringify(job),
    encoding: 'utf8',
  });
  if (run.status !== 0 || run.stderr.trim() !== '') throw new Error(`php failed: ${run.stderr}${run.stdout}`);
  return JSON.parse(run.stdout) as RunResult;
}

const messages = (result: RunResult) => result.results.map((r) => [r.success, r.message]);

describe.skipIf(phpNeed.skip)('corpus handlers in PHP', () => {
  beforeAll(phpNeed.check);
  it('declare exactly the tables and columns their SQL creates', () => {
    for (const record of records.values()) {
      if (!record.handler) continue;
      const result = runHandler(record.id, []);
      for (const table of record.handler.schema) {
        expect(result.columns[table.name], `${record.id}: ${table.name}`).toEqual(table.columns.map((c) => c.name));
      }
    }
  });

  it('contact handler stores a good message and refuses bad ones without storing them', () => {
    const good = {
      name: ' Ana Ruiz ',
      email: 'ana@example.com',
      phone: '',
      message: 'Do you cater weddings?',
      privacy: 'yes',
    };
    const result = runHandler('contact-form-handler', [
      { input: good },
      { input: { ...good, name: '' } },
      { input: { ...good, email: 'not-an-address' } },
      { input: { ...good, message: 'x'.repeat(4001) } },
      { input: good, raw: { message: Buffer.from([0x63, 0x61, 0x66, 0xe9]).toString('base64') } },
      { input: { ...good, message: ['array', 'not text'] } },
    ]);
    expect(messages(result)).toEqual([
      [true, 'Thank you. We have your message and will answer within one working day.'],
      [false, 'Please fill in your name, email address and message.'],
      [false, 'Please check your email address.'],
      [false, 'Your message is too long. Please shorten it and try again.'],
      [false, 'Your message is too long. Please shorten it and try again.'],
      [false, 'Please fill in your name, email address and message.'],
    ]);
    expect(result.tables.contact_messages).toHaveLength(1);
    expect(result.tables.contact_messages[0]).toMatchObject({
      name: 'Ana Ruiz',
      email: 'ana@example.com',
      phone: null,
    });
  });

  it('newsletter handler keeps each address once, whatever its case', () => {
    const result = runHandler('newsletter-signup-handler', [
      { input: { email: 'Sam@Example.com' } },
      { input: { email: 'sam@example.com ' } },
      { input: { email: 'nobody' } },
    ]);
    expect(messages(result)).toEqual([
      [true, 'Thank you for subscribing. The next letter comes at the start of the month.'],
      [true, 'You are already on the list. Thank you!'],
      [false, 'Please enter a valid email address.'],
    ]);
    expect(result.tables.newsletter_subscribers.map((r) => r.email)).toEqual(['sam@example.com']);
  });

  it('sign-in handler accepts the right password only, answers alike for unknown addresses, and upgrades weak hashes', () => {
    const weak = spawnSync(
      'php',
      ['-r', "echo password_hash('correct horse battery', PASSWORD_BCRYPT, ['cost' => 4]);"],
      { encoding: 'utf8' },
    ).stdout;
    const insert: [string, Record<string, unknown>] = [
      'INSERT INTO site_users (email, password_hash, created_at) VALUES (:email, :hash, :at)',
      { email: 'member@example.com', hash: weak, at: '2026-01-01 00:00:00' },
    ];
    const refused = [false, 'That email address and password do not match an account.'];
    const failed = runHandler(
      'login-handler',
      [
        { input: { email: 'member@example.com', password: 'wrong' } },
        { input: { email: 'stranger@example.com', password: 'correct horse battery' } },
        { input: { email: 'member@example.com' } },
      ],
      [insert],
    );
    expect(messages(failed)).toEqual([refused, refused, refused]);
    expect(failed.session).toBeNull();

    const signedIn = runHandler(
      'login-handler',
      [{ input: { email: ' MEMBER@example.com', password: 'correct horse battery' } }],
      [insert],
    );
    // The apostrophe of the welcome is escaped inside its PHP literal.
    expect(messages(signedIn)).toEqual([[true, "Welcome back. Taking you to the members' area\u2026"]]);
    expect(signedIn.session).toMatchObject({ mx_user_id: 1 });
    const stored = String(signedIn.tables.site_users[0].password_hash);
    expect(stored).not.toBe(weak);
    expect(stored.startsWith('$2y$10$') || stored.startsWith('$argon')).toBe(true);
  });

  it('booking handler takes only listed services and dates from today on', () => {
    const later = new Date(Date.now() + 14 * 86400000).toISOString().slice(0, 10);
    const good = {
      name: 'Jordan',
      email: 'jordan@example.com',
      services: ['Haircut', 'Beard trim'],
      preferred_date: later,
      notes: '',
    };
    const result = runHandler('booking-request-handler', [
      { input: good },
      { input: { ...good, services: ['Haircut', 'Tattoo'] } },
      { input: { ...good, services: ['Haircut', 'Colour', 'Beard trim', 'Wash and blow-dry'] } },
      { input: { ...good, services: [] } },
      { input: { ...good, preferred_date: '2020-01-01' } },
      { input: { ...good, preferred_date: '2026-02-30' } },
      { input: { ...good, services: 'Colour' } },
    ]);
    const services = [false, 'Please choose between one and 3 of the services listed.'];
    expect(messages(result)).toEqual([
      [true, 'Thank you. We will confirm a time by email within a day.'],
      services,
      services,
      services,
      [false, 'Please pick a date from today onwards.'],
      [false, 'Please pick a date from today onwards.'],
      [true, 'Thank you. We will confirm a time by email within a day.'],
    ]);
    expect(result.tables.booking_requests.map((r) => [r.services, r.status, r.notes])).toEqual([
      ['Haircut, Beard trim', 'new', null],
      ['Colour', 'new', null],
    ]);
  });

  it('upload action refuses what is not one picture of an allowed size and type', () => {
    const text = join(work, 'not-a-picture.txt');
    writeFileSync(text, 'plain text, not a picture');
    const png = join(work, 'tiny.png');
    writeFileSync(
      png,
      Buffer.from(
        'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
        'base64',
      ),
    );
    const file = (path: string, size: number, error = 0) => ({
      picture: { name: 'photo.png', type: 'image/png', tmp_name: path, error, size },
    });
    const result = runHandler('file-upload-endpoint', [
      { input: {} },
      { input: {}, files: file(png, 70, 1) },
      { input: {}, files: file(png, 5 * 1024 * 1024) },
      { input: {}, files: file(text, 26) },
      // A real picture that did not come through an HTTP upload is not moved anywhere.
      { input: {}, files: file(png, 70) },
    ]);
    expect(messages(result)).toEqual([
      [false, 'Choose one picture to upload.'],
      [false, 'That picture is too large.'],
      [false, 'That picture is too large.'],
      [false, 'Only JPEG, PNG, GIF and WebP pictures can be uploaded.'],
      [false, 'The picture did not arrive. Please try again.'],
    ]);
    expect(result.tables.uploads).toEqual([]);
  });
});
