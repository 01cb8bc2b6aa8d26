// @vitest-environment node
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { afterAll, describe, expect, it } from 'vitest';

import type { HandlerDeclaration, SnippetV2 } from '../../corpus/snippetRecord';
import { compile } from '../compile';
import { contactForm, messageCount, messagesTable, pagePlacing, registry } from './fixtureSite';
import {
  collectHandlers,
  collectSiteHandlers,
  emitBackendFiles,
  handlerFunctionName,
  hasRoute,
  phpRuntimeFiles,
  phpString,
  routeTable,
  type ResolvedHandler,
} from './index';
import { runPhp, runPhpJson } from './phpTestSupport';

const resolved = (snippetId: string, declaration: HandlerDeclaration, php = ''): ResolvedHandler => ({
  snippetId,
  declaration,
  php,
});

describe('the route table', () => {
  it('keeps one handler per route and method, the smallest id, in route order with GET first', () => {
    const page = pagePlacing([
      'hero-banner',
      'contact-form-zz',
      'message-count',
      'contact-form',
      'contact-form',
      'broken-save',
    ]);
    const handlers = collectHandlers(page, registry);
    expect(handlers.map((handler) => handler.snippetId)).toEqual(['broken-save', 'contact-form', 'message-count']);
    // The order of the tree does not matter.
    const reversed = collectHandlers(
      pagePlacing(['broken-save', 'contact-form', 'message-count', 'contact-form-zz']),
      registry,
    );
    expect(reversed).toEqual(handlers);
    expect(handlers[1].php).toBe(contactForm.code_blocks.php_code);
  });

  it('sorts by route, then GET before POST, then id', () => {
    const routes = routeTable([
      resolved('b-post', { route: '/b', method: 'POST', schema: [] }),
      resolved('a-post', { route: '/a', method: 'POST', schema: [] }),
      resolved('b-get', { route: '/b', method: 'GET', schema: [] }),
      resolved('a-get', { route: '/a', method: 'GET', schema: [] }),
    ]);
    expect(routes.map((entry) => `${entry.method} ${entry.route}`)).toEqual(['GET /a', 'POST /a', 'GET /b', 'POST /b']);
    expect(hasRoute(routes, '/a', 'post')).toBe(true);
    expect(hasRoute(routes, '/a/', 'POST')).toBe(false);
    expect(handlerFunctionName('save--the-row')).toBe('mx_handler_save__the_row');
  });

  it('collects across pages, each record once, and skips declarations no form could reach', () => {
    const odd = {
      ...messageCount,
      id: 'odd-one' as never,
      handler: { route: 'contact', method: 'POST', schema: [] } as never,
    };
    const put = {
      ...messageCount,
      id: 'put-one' as never,
      handler: { route: '/put', method: 'PUT', schema: [] } as never,
    };
    const handlers = collectSiteHandlers(
      [pagePlacing(['message-count', 'odd-one']), pagePlacing(['put-one', 'contact-form', 'message-count'])],
      {
        ...registry,
        'odd-one': odd,
        'put-one': put,
      },
    );
    expect(handlers.map((handler) => handler.snippetId)).toEqual(['contact-form', 'message-count']);
  });
});

describe('emitBackendFiles', () => {
  const handlers = collectHandlers(
    pagePlacing(['message-count', 'contact-form', 'broken-save', 'contact-form-zz']),
    registry,
  );

  it('writes nothing for a page without handlers', () => {
    expect(emitBackendFiles([], { driver: 'sqlite' }).size).toBe(0);
    expect(phpRuntimeFiles({}, collectHandlers(pagePlacing(['hero-banner']), registry))).toEqual([]);
  });

  it('writes the four files in order, and the same bytes for the same input', () => {
    const files = phpRuntimeFiles({}, handlers);
    expect(files.map((file) => file.fileName)).toEqual([
      'mx-config.php',
      'mx-pdo.php',
      'mx-handlers.php',
      'mx-routes.php',
    ]);
    expect(phpRuntimeFiles({}, [...handlers].reverse())).toEqual(files);
    const routes = files[3].content;
    expect(routes).toContain(
      [
        "        ['route' => '/broken', 'method' => 'POST', 'handler' => 'mx_handler_broken_save'],",
        "        ['route' => '/contact', 'method' => 'POST', 'handler' => 'mx_handler_contact_form'],",
        "        ['route' => '/messages/count', 'method' => 'GET', 'handler' => 'mx_handler_message_count'],",
      ].join('\n'),
    );
    expect(files[2].content).not.toContain('contact_form_zz');
    expect(files[2].content.endsWith('}\n')).toBe(true);
  });

  it('refuses a table whose name differs from an earlier one only in case, which SQLite would skip', () => {
    const shouting = {
      ...handlers[0],
      snippetId: 'shouting',
      declaration: { route: '/shout', method: 'POST', schema: [{ ...messagesTable, name: 'MESSAGES' }] },
    } as ResolvedHandler;
    const config = emitBackendFiles([...handlers, shouting], { driver: 'sqlite' }).get('mx-config.php') ?? '';
    expect(config).toContain(
      '// The table MESSAGES was not created: another handler declares messages, which the database takes for the same name.\n',
    );
    expect(config).not.toContain("'name' => 'MESSAGES'");
  });

  it('merges a table declared twice and names a table it cannot create, leaving it out', () => {
    const config = emitBackendFiles(handlers, { driver: 'sqlite' }).get('mx-config.php') ?? '';
    expect(config).toContain(
      '// The table audit was not created: The default "now()" is not a plain literal: use NULL, a number, or a single-quoted string.\n',
    );
    expect(config).not.toContain("'name' => 'audit'");
    expect(config).toContain(
      [
        "      ['name' => 'status', 'type' => 'TEXT', 'nullable' => false, 'default' => '\\'new\\'', 'primary_key' => false],",
        "      ['name' => 'read_at', 'type' => 'TEXT', 'nullable' => true, 'default' => null, 'primary_key' => false],",
        '    ],',
        "    'indexes' => [",
        "      ['name' => 'ix_messages_email', 'columns' => ['email'], 'unique' => false],",
      ].join('\n'),
    );
  });

  it('keeps credentials and paths out of the MySQL configuration, and guessable folder names out of both', () => {
    const mysql = phpRuntimeFiles({ backend: { driver: 'mysql', schema: { tables: [] } } }, handlers)[0].content;
    expect(mysql).toContain("define('MX_DB_DRIVER', 'mysql');");
    expect(mysql).not.toContain('MX_DB_PATH');
    for (const name of ['HOST', 'PORT', 'NAME', 'USER', 'PASSWORD'])
      expect(mysql).toContain(`define('MX_DB_${name}', mx_config_env('MX_DB_${name}'`);
    const sqlite = phpRuntimeFiles({}, handlers)[0].content;
    // No name a visitor could ask for: the file sits in the private folder the runtime names at random.
    expect(sqlite).toContain("define('MX_DB_PATH', mx_config_env('QUINDEL_SQLITE_PATH', ''));");
    for (const config of [sqlite, mysql]) {
      expect(config).toContain("define('MX_PRIVATE_DIR', mx_config_env('MX_PRIVATE_DIR', ''));");
      expect(config).toContain("define('MX_RATE_DIR', mx_config_env('MX_RATE_DIR', ''));");
      expect(config).not.toMatch(/mx-data|mx-rate/);
    }
    const given = phpRuntimeFiles({}, handlers, { sqlitePath: "/srv/o'neil\\db.sqlite" })[0].content;
    expect(given).toContain(
      "define('MX_DB_PATH', mx_config_env('QUINDEL_SQLITE_PATH', '/srv/o\\'neil\\\\db.sqlite'));",
    );
  });

  it('writes literals that cannot end early', () => {
    expect(phpString("a'b\\c")).toBe("'a\\'b\\\\c'");
  });
});

describe('the generated files under real PHP', () => {
  const folder = mkdtempSync(join(tmpdir(), 'marlix-php-lint-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  // A table whose name would end the comment that names it, or leave PHP, if written as it stands.
  const hostile = resolved(
    'hostile-table',
    {
      route: '/hostile',
      method: 'POST',
      schema: [{ name: "x ?> <?php echo 'leak';\nsystem('id'); //", columns: messagesTable.columns, indexes: [] }],
    },
    "function mx_handler_hostile_table(array $input): array { return ['success' => true, 'message' => 'ok']; }",
  );
  const all = [...collectHandlers(pagePlacing(['message-count', 'contact-form', 'broken-save']), registry), hostile];

  it.each(['sqlite', 'mysql'] as const)(
    'every %s file passes the syntax check',
    (driver) => {
      for (const [name, content] of emitBackendFiles(all, { driver })) {
        const path = join(folder, `${driver}-${name}`);
        writeFileSync(path, content);
        const lint = runPhp(['-l', path]);
        expect(lint.stderr + lint.stdout, name).toContain('No syntax errors detected');
        expect(lint.status, name).toBe(0);
      }
      // Generous: four PHP children, on a machine that may be busy with other work.
    },
    60_000,
  );

  it('keeps a hostile table name inside its comment', () => {
    const config = emitBackendFiles(all, { driver: 'sqlite' }).get('mx-config.php') ?? '';
    const line = config.split('\n').find((each) => each.startsWith('// The table x'));
    expect(line).toBe(
      "// The table x ? > <?php echo 'leak';\\x0asystem('id'); // was not created: The table name \"x ? > <?php echo 'leak';\\nsystem('id'); //\" is not a valid identifier: use letters, digits and underscores, starting with a letter or an underscore.",
    );
    // Run as a program, the configuration prints nothing: no text escaped the comment.
    const dir = mkdtempSync(join(folder, 'run-'));
    writeFileSync(join(dir, 'mx-config.php'), config);
    const run = runPhp([join(dir, 'mx-config.php')]);
    expect(run.stdout).toBe('');
    expect(run.status).toBe(0);
  });

  it('builds the MySQL statements the runtime would run, from the configuration alone', () => {
    const dir = mkdtempSync(join(folder, 'mysql-'));
    for (const [name, content] of emitBackendFiles(all, { driver: 'mysql' })) writeFileSync(join(dir, name), content);
    const statements = runPhpJson<string[]>(
      `require ${phpString(join(dir, 'mx-pdo.php'))};
       $out = [];
       foreach (mx_db_schema_tables() as $table) {
         $out[] = mx_create_table_statement($table);
         foreach ($table['indexes'] as $index) { $out[] = mx_create_index_statement($index, $table['name'], $table['columns']); }
       }
       // A text key, which MySQL refuses unless it has a length.
       $out[] = mx_create_table_statement(['name' => 'slugs', 'columns' => [
         ['name' => 'slug', 'type' => 'TEXT', 'nullable' => false, 'default' => null, 'primary_key' => true],
         ['name' => 'raw', 'type' => 'blob', 'nullable' => true, 'default' => null, 'primary_key' => false],
         ['name' => 'share', 'type' => 'NUMERIC', 'nullable' => true, 'default' => '1.5', 'primary_key' => false],
       ]]);
       $out[] = mx_create_index_statement(['name' => 'ix', 'columns' => ['raw', 'slug'], 'unique' => true], 'slugs', [
         ['name' => 'slug', 'type' => 'TEXT', 'primary_key' => true], ['name' => 'raw', 'type' => 'blob', 'primary_key' => false],
       ]);
       echo json_encode($out);`,
      null,
    );
    expect(statements).toEqual([
      "CREATE TABLE IF NOT EXISTS `messages` (`id` INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY, `email` TEXT NOT NULL, `body` TEXT NOT NULL, `status` TEXT NOT NULL DEFAULT ('new'), `read_at` TEXT) DEFAULT CHARACTER SET utf8mb4",
      'CREATE INDEX `ix_messages_email` ON `messages` (`email`(191))',
      // A bare NUMERIC would be DECIMAL(10,0) there, which rounds 3.75 to 4.
      'CREATE TABLE IF NOT EXISTS `slugs` (`slug` VARCHAR(191) NOT NULL PRIMARY KEY, `raw` BLOB, `share` DOUBLE DEFAULT 1.5) DEFAULT CHARACTER SET utf8mb4',
      'CREATE UNIQUE INDEX `ix` ON `slugs` (`raw`(191), `slug`)',
    ]);
  });

  it('holds the runtime to the same identifier and literal whitelists as the model', () => {
    const dir = mkdtempSync(join(folder, 'lists-'));
    for (const [name, content] of emitBackendFiles(all, { driver: 'mysql' })) writeFileSync(join(dir, name), content);
    const values = [
      'NULL',
      '-1.5',
      "'O''Brien'",
      'null',
      'now()',
      "'a' || 'b'",
      "'\\''); DROP TABLE t; -- '",
      '0); DROP TABLE t; --',
      "'\u00e9'",
    ];
    const names = ['orders', '_a1', 'a-b', 'a`b', 'x"; DROP TABLE y; --', 'tab\n', ''];
    const answer = runPhpJson<{ defaults: boolean[]; names: boolean[] }>(
      `require ${phpString(join(dir, 'mx-pdo.php'))};
       $in = json_decode(stream_get_contents(STDIN), true);
       $passes = function (callable $check, $value) { try { $check($value); return true; } catch (InvalidArgumentException $e) { return false; } };
       echo json_encode([
         'defaults' => array_map(fn ($v) => $passes('mx_default_literal', $v), $in['defaults']),
         'names' => array_map(fn ($v) => $passes('mx_quote_identifier', $v), $in['names']),
       ]);`,
      { defaults: values, names },
    );
    expect(answer.defaults).toEqual([true, true, true, false, false, false, false, false, true]);
    expect(answer.names).toEqual([true, true, false, false, false, false, false]);
  });
});

describe("the corpus's handlers compiled into a page", () => {
  const corpus = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'resources', 'corpus', 'v2');
  const folder = mkdtempSync(join(tmpdir(), 'marlix-corpus-handlers-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  // The file ships as the compiler writes it, with each record's function copied in unrendered.
  it.each([
    'contact-form-handler',
    'login-handler',
    'file-upload-endpoint',
    'newsletter-signup-handler',
    'booking-request-handler',
  ])(
    '%s gives a handlers file without placeholders that passes the syntax check',
    (id) => {
      const record = JSON.parse(readFileSync(join(corpus, `${id}.json`), 'utf8')) as SnippetV2;
      // Placed twice: the file still holds the one function.
      const result = compile(pagePlacing([id, id]), { snippets: { [id]: record } });
      const handlers = result.phpFiles.find((file) => file.fileName === 'mx-handlers.php');
      expect(handlers, id).toBeDefined();
      expect(handlers!.content).toContain(`function ${handlerFunctionName(id)}(array $input)`);
      expect(handlers!.content).not.toMatch(/\{\{/);
      const path = join(folder, `${id}.php`);
      writeFileSync(path, handlers!.content);
      const lint = runPhp(['-l', path]);
      expect(lint.stderr + lint.stdout, id).toContain('No syntax errors detected');
      expect(lint.status, id).toBe(0);
    },
    60_000,
  );
});
