// @vitest-environment node
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

import { afterAll, describe, expect, it } from 'vitest';

import { runPhpJson } from '../compiler/php/phpTestSupport';
import { mysqlDsn, dsnFor, connectionErrorDetail, driverLabel } from './connection';
import { createTableStatements, migrateStatements, migrationDdlPlan, tableDdlPlan } from './ddl';
import {
  columnTypeIssue,
  defaultLiteralIssue,
  emptySchema,
  identifierIssue,
  quoteIdentifier,
  type ColumnDescriptor,
  type Schema,
  type TableDescriptor,
} from './schema';
import { countIdentifierIssues, indexColumnsIssue, parseIndexColumns, tableNameClashIssue } from './schemaIssues';

const column = (name: string, type = 'TEXT', extra: Partial<ColumnDescriptor> = {}): ColumnDescriptor => ({
  name,
  type,
  nullable: true,
  default: null,
  primaryKey: false,
  ...extra,
});

const orders: TableDescriptor = {
  name: 'orders',
  columns: [
    column('id', 'INTEGER', { primaryKey: true, nullable: false }),
    column('total', 'REAL', { nullable: false, default: '0' }),
  ],
  indexes: [{ name: 'ux_total', columns: ['total'], unique: true }],
};

const IDENT = 'use letters, digits and underscores, starting with a letter or an underscore.';

describe('tableDdlPlan', () => {
  it('builds the table, then its indexes, quoted for each driver', () => {
    expect(tableDdlPlan(orders, 'sqlite')).toEqual({
      statements: [
        'CREATE TABLE IF NOT EXISTS "orders" ("id" INTEGER PRIMARY KEY NOT NULL, "total" REAL NOT NULL DEFAULT 0)',
        'CREATE UNIQUE INDEX IF NOT EXISTS "ux_total" ON "orders" ("total")',
      ],
      refused: '',
    });
    expect(tableDdlPlan(orders, 'mysql')).toEqual({
      statements: [
        'CREATE TABLE IF NOT EXISTS `orders` (`id` INTEGER PRIMARY KEY NOT NULL AUTO_INCREMENT, `total` REAL NOT NULL DEFAULT 0) DEFAULT CHARACTER SET utf8mb4',
        'CREATE UNIQUE INDEX IF NOT EXISTS `ux_total` ON `orders` (`total`)',
      ],
      refused: '',
    });
  });

  it('writes the default of TEXT and BLOB columns as an expression on MySQL only', () => {
    const notes: TableDescriptor = {
      name: 'notes',
      columns: [column('body', 'TEXT', { default: "'none'" }), column('n', 'BLOB', { default: 'NULL' })],
      indexes: [],
    };
    expect(createTableStatements(notes, 'mysql')).toEqual([
      `CREATE TABLE IF NOT EXISTS \`notes\` (\`body\` TEXT DEFAULT ('none'), \`n\` BLOB DEFAULT (NULL)) DEFAULT CHARACTER SET utf8mb4`,
    ]);
    expect(createTableStatements(notes, 'sqlite')).toEqual([
      `CREATE TABLE IF NOT EXISTS "notes" ("body" TEXT DEFAULT 'none', "n" BLOB DEFAULT NULL)`,
    ]);
  });

  it('keys text on MySQL by a bounded length: a TEXT or BLOB primary key, and an index over a TEXT column', () => {
    const slugs: TableDescriptor = {
      name: 'slugs',
      columns: [column('slug', 'TEXT', { primaryKey: true, nullable: false }), column('title'), column('raw', 'BLOB')],
      indexes: [{ name: 'ix_title', columns: ['title', 'slug'], unique: true }],
    };
    expect(createTableStatements(slugs, 'mysql')).toEqual([
      'CREATE TABLE IF NOT EXISTS `slugs` (`slug` VARCHAR(191) PRIMARY KEY NOT NULL, `title` TEXT, `raw` BLOB) DEFAULT CHARACTER SET utf8mb4',
      'CREATE UNIQUE INDEX IF NOT EXISTS `ix_title` ON `slugs` (`title`(191), `slug`)',
    ]);
    expect(
      createTableStatements({ ...slugs, columns: [column('k', 'BLOB', { primaryKey: true })], indexes: [] }, 'mysql'),
    ).toEqual(['CREATE TABLE IF NOT EXISTS `slugs` (`k` VARBINARY(191) PRIMARY KEY) DEFAULT CHARACTER SET utf8mb4']);
    expect(createTableStatements(slugs, 'sqlite')).toEqual([
      'CREATE TABLE IF NOT EXISTS "slugs" ("slug" TEXT PRIMARY KEY NOT NULL, "title" TEXT, "raw" BLOB)',
      'CREATE UNIQUE INDEX IF NOT EXISTS "ix_title" ON "slugs" ("title", "slug")',
    ]);
  });

  // Each row: a table with one thing wrong, and the one sentence it is refused with. No statement is built.
  it.each<[string, TableDescriptor, string]>([
    [
      'a table name with a hyphen',
      { ...orders, name: 'order-lines' },
      `The table name "order-lines" is not a valid identifier: ${IDENT}`,
    ],
    [
      'a table name that closes the quote',
      { ...orders, name: 'x"; DROP TABLE users; --' },
      `The table name "x\\"; DROP TABLE users; --" is not a valid identifier: ${IDENT}`,
    ],
    [
      'a backquoted table name',
      { ...orders, name: 'a`b' },
      `The table name "a\`b" is not a valid identifier: ${IDENT}`,
    ],
    [
      'a name with a trailing newline',
      { ...orders, name: 'orders\n' },
      `The table name "orders\\n" is not a valid identifier: ${IDENT}`,
    ],
    [
      'a name outside ASCII',
      { ...orders, name: 'naïve' },
      `The table name "naïve" is not a valid identifier: ${IDENT}`,
    ],
    [
      'a name that is not text',
      { ...orders, name: 5 as never },
      `The table name 5 is not a valid identifier: ${IDENT}`,
    ],
    [
      'a column name starting with a digit',
      { ...orders, columns: [column('1st')] },
      `The column name "1st" is not a valid identifier: ${IDENT}`,
    ],
    [
      'a type with arguments',
      { ...orders, columns: [column('a', 'VARCHAR(255)')] },
      'The column type "VARCHAR(255)" is not one of the supported types: TEXT, INTEGER, REAL, NUMERIC, BLOB.',
    ],
    [
      'a known type in lower case',
      { ...orders, columns: [column('a', 'text')] },
      'The column type "text" is not one of the supported types: TEXT, INTEGER, REAL, NUMERIC, BLOB.',
    ],
    [
      'a type that smuggles a clause',
      { ...orders, columns: [column('a', 'TEXT, evil TEXT')] },
      'The column type "TEXT, evil TEXT" is not one of the supported types: TEXT, INTEGER, REAL, NUMERIC, BLOB.',
    ],
    [
      'a function call as default',
      { ...orders, columns: [column('a', 'TEXT', { default: 'now()' })] },
      'The default "now()" is not a plain literal: use NULL, a number, or a single-quoted string.',
    ],
    [
      'a default that ends the statement',
      { ...orders, columns: [column('a', 'INTEGER', { default: '0); DROP TABLE orders; --' })] },
      'The default "0); DROP TABLE orders; --" is not a plain literal: use NULL, a number, or a single-quoted string.',
    ],
    [
      'a default with a lone inner quote',
      { ...orders, columns: [column('a', 'TEXT', { default: "'a' || (SELECT 1) || 'b'" })] },
      `The default "'a' || (SELECT 1) || 'b'" is not a plain literal: use NULL, a number, or a single-quoted string.`,
    ],
    [
      'a default whose backslash would end it early on MySQL',
      { ...orders, columns: [column('a', 'TEXT', { default: "'\\''); DROP TABLE orders; -- '" })] },
      `The default "'\\\\''); DROP TABLE orders; -- '" is not a plain literal: use NULL, a number, or a single-quoted string.`,
    ],
    [
      'an index name with a space',
      { ...orders, indexes: [{ name: 'by total', columns: ['total'], unique: false }] },
      `The index name "by total" is not a valid identifier: ${IDENT}`,
    ],
    [
      'an index column that closes the quote',
      { ...orders, indexes: [{ name: 'ix', columns: ['total")'], unique: false }] },
      `The column name "total\\")" is not a valid identifier: ${IDENT}`,
    ],
  ])('refuses %s', (_, table, sentence) => {
    expect(tableDdlPlan(table, 'sqlite')).toEqual({ refused: sentence });
    expect(tableDdlPlan(table, 'mysql')).toEqual({ refused: sentence });
  });

  it('reports the first problem in reading order: the table, its columns, then its indexes', () => {
    const table: TableDescriptor = {
      name: 't',
      columns: [column('ok'), column('b', 'TEXT', { default: 'bad' }), column('c-d')],
      indexes: [{ name: 'bad-index', columns: [], unique: false }],
    };
    expect(tableDdlPlan(table, 'sqlite').refused).toBe(
      'The default "bad" is not a plain literal: use NULL, a number, or a single-quoted string.',
    );
  });
});

describe('the literal and identifier whitelists', () => {
  it.each([
    ['NULL', true],
    ['0', true],
    ['-1.5', true],
    ['+3', true],
    ["'O''Brien'", true],
    ["''", true],
    ['null', false],
    ["'abc", false],
    ["'''", false],
    ['1e5', false],
    ['.5', false],
    ["'a\\b'", false],
    ['TRUE', false],
    ['', false],
  ])('the default %j passes: %s', (value, passes) => {
    expect(defaultLiteralIssue(value) === null).toBe(passes);
  });

  it('passes names in the grammar, and quotes them for each driver', () => {
    expect(identifierIssue('column', '_a1')).toBeNull();
    expect(columnTypeIssue('NUMERIC')).toBeNull();
    expect(quoteIdentifier('_a1', 'mysql')).toBe('`_a1`');
    expect(quoteIdentifier('_a1', 'sqlite')).toBe('"_a1"');
    expect(() => quoteIdentifier('a"b', 'sqlite')).toThrow(`The name "a\\"b" is not a valid identifier: ${IDENT}`);
  });
});

describe('migrationDdlPlan and migrateStatements', () => {
  it('concatenates the tables in order; the first refusal ends the plan with no statements', () => {
    const second: TableDescriptor = { name: 'notes', columns: [column('body')], indexes: [] };
    expect(migrationDdlPlan(emptySchema(), 'sqlite')).toEqual({ statements: [], refused: '' });
    expect(migrateStatements({ tables: [orders, second] }, 'sqlite')).toHaveLength(3);
    const broken = { tables: [orders, { ...second, name: 'no tes' }, second] };
    expect(migrationDdlPlan(broken, 'mysql')).toEqual({
      refused: `The table name "no tes" is not a valid identifier: ${IDENT}`,
    });
    expect(() => migrateStatements(broken, 'mysql')).toThrow(
      `The table name "no tes" is not a valid identifier: ${IDENT}`,
    );
  });
});

describe('the statements on a real SQLite database', () => {
  const folder = mkdtempSync(join(tmpdir(), 'marlix-ddl-'));
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('create the tables once, change nothing the second time, and count the key up on insert', () => {
    const notes: TableDescriptor = {
      name: 'notes',
      columns: [
        column('id', 'INTEGER', { primaryKey: true, nullable: false }),
        column('who', 'TEXT', { nullable: false, default: "'O''Brien'" }),
      ],
      indexes: [{ name: 'ix_who', columns: ['who'], unique: false }],
    };
    const statements = migrateStatements({ tables: [orders, notes] }, 'sqlite');
    const answer = runPhpJson<{ tables: string[]; rows: unknown[] }>(
      `$in = json_decode(stream_get_contents(STDIN), true);
       $db = new PDO('sqlite:' . $in['path']);
       $db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
       foreach ([1, 2] as $round) { foreach ($in['statements'] as $s) { $db->exec($s); } }
       $db->exec('INSERT INTO notes DEFAULT VALUES');
       $db->exec("INSERT INTO notes (who) VALUES ('Ann')");
       echo json_encode([
         'tables' => $db->query("SELECT name FROM sqlite_master ORDER BY name")->fetchAll(PDO::FETCH_COLUMN),
         'rows' => $db->query('SELECT id, who FROM notes ORDER BY id')->fetchAll(PDO::FETCH_ASSOC),
       ]);`,
      { path: join(folder, 'site.sqlite'), statements },
    );
    expect(answer.tables).toEqual(['ix_who', 'notes', 'orders', 'ux_total']);
    expect(answer.rows).toEqual([
      { id: 1, who: "O'Brien" },
      { id: 2, who: 'Ann' },
    ]);
  });
});

describe('the MySQL plan held to the shared provisioning vector', () => {
  // The host's provisioning test runs these very statements against a MariaDB and checks what rows do there.
  const vector = JSON.parse(
    readFileSync(resolve(process.cwd(), 'testdata/shared/mysql-provisioning.json'), 'utf8'),
  ) as {
    schema: Schema;
    mysql: string[];
  };

  it('plans exactly the statements the server was shown to accept', () => {
    expect(migrateStatements(vector.schema, 'mysql')).toEqual(vector.mysql);
  });
});

describe('schema issues', () => {
  const named = (name: string): TableDescriptor => ({ name, columns: [column('a')], indexes: [] });

  it('counts a duplicated name once per table carrying it, an empty name twice', () => {
    expect(countIdentifierIssues({ tables: [named('posts'), named('posts')] })).toBe(2);
    expect(countIdentifierIssues({ tables: [named(''), named('')] })).toBe(4);
    expect(tableNameClashIssue({ tables: [named('posts'), named('posts')] }, 1)).toBe(
      'Another table is already named "posts"; table names must be unique before the schema can be saved.',
    );
    expect(tableNameClashIssue({ tables: [named(''), named('')] }, 0)).toBeNull();
  });

  it('refuses names that differ only in letter case, which SQLite takes for one table', () => {
    const schema = { tables: [named('Posts'), named('posts'), named('posts_2')] };
    expect(countIdentifierIssues(schema)).toBe(2);
    expect(tableNameClashIssue(schema, 1)).toBe(
      'Another table is named "Posts", which the database takes for the same name as "posts"; table names must differ in more than letter case before the schema can be saved.',
    );
    expect(tableNameClashIssue(schema, 2)).toBeNull();
  });

  it('counts per column and per index, one for a columns sentence whatever it names', () => {
    const table: TableDescriptor = {
      name: 'posts',
      columns: [column('a'), column('b-c', 'varchar')],
      indexes: [{ name: 'ix-1', columns: ['x', 'y z'], unique: false }],
    };
    // b-c: name and type; ix-1: name, the columns sentence, and "y z" outside the grammar.
    expect(countIdentifierIssues({ tables: [table] })).toBe(5);
  });

  it('says which index columns are missing', () => {
    const table = named('posts');
    expect(indexColumnsIssue(table, { name: 'ix', columns: [], unique: false })).toBe(
      `The index "ix" names no columns; type the table's columns it covers before saving.`,
    );
    expect(indexColumnsIssue(table, { name: 'ix', columns: ['a', 'b', 'c'], unique: false })).toBe(
      'The index "ix" names columns "b", "c" that the table does not have.',
    );
    expect(indexColumnsIssue(table, { name: 'ix', columns: parseIndexColumns(' a, , a ,'), unique: false })).toBeNull();
    expect(parseIndexColumns('a, , b ')).toEqual(['a', 'b']);
  });
});

describe('connection strings', () => {
  it('never leaves the host out of a MySQL DSN', () => {
    expect(mysqlDsn({ driver: 'mysql', database: 'shop' })).toBe(
      'mysql:host=localhost;port=3306;dbname=shop;charset=utf8mb4',
    );
    expect(dsnFor({ driver: 'mysql', host: 'db.example', port: 3307, database: 'shop', user: 'u' })).toBe(
      'mysql:host=db.example;port=3307;dbname=shop;charset=utf8mb4',
    );
    expect(dsnFor({ driver: 'sqlite', database: ':memory:' })).toBe('sqlite::memory:');
    expect([driverLabel('mysql'), driverLabel('sqlite')]).toEqual(['MySQL', 'SQLite']);
    expect(connectionErrorDetail('mysql', 'Connection refused')).toBe('[mysql] Connection refused');
  });
});
