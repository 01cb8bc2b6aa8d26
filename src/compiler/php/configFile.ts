// "mx-config.php": the one generated file that names the database driver, the schema and the defence
// settings. Every value but the driver and the schema is read from the environment first, so a host or a
// test overrides it without editing the file; credentials are never written into it.

import { indexColumnsIssue } from '../../backend/schemaIssues';
import { tableDdlPlan } from '../../backend/ddl';
import type { SnippetTableDescriptor } from '../../corpus/snippetRecord';
import { isRefused } from '../../ir/refusal';
import type { DbDriver } from '../../ir/types';
import type { ResolvedHandler } from './handlers';
import { phpBool, phpCommentLine, phpString } from './phpText';

export const HONEYPOT_FIELD = 'mx_website';
export const TIMING_FIELD = 'mx_rendered_at';
/** The route the form asks for its server-issued time stamp (GET), answered by the runtime itself. */
export const FORM_STAMP_ROUTE = '/mx-form-stamp';

export interface BackendFileOptions {
  driver: DbDriver;
  /** The SQLite database file; absent means "site.sqlite" in the runtime's private folder. */
  sqlitePath?: string;
}

export interface DeclaredSchema {
  tables: SnippetTableDescriptor[];
  /** One sentence per table left out, "The table {name} was not created: {reason}". */
  refusals: string[];
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

// What the runtime cannot create safely, or cannot create at all: the statement plan's refusal, then a
// table with no column and an index over nothing or over columns the table lacks, either of which would
// fail the submission that first opens the database.
function tableRefusal(table: SnippetTableDescriptor, driver: DbDriver): string | null {
  const planned = tableDdlPlan(table, driver);
  if (isRefused(planned)) return planned.refused;
  if (listOf(table.columns).length === 0) return `The table ${table.name} declares no column.`;
  for (const index of listOf<SnippetTableDescriptor['indexes'][number]>(table.indexes)) {
    if (listOf(index.columns).length === 0) return `The index ${index.name} covers no column.`;
    const issue = indexColumnsIssue(table, index);
    if (issue !== null) return issue;
  }
  return null;
}

/**
 * The tables the handlers declare, in handler order: the first declaration of a name adds the table, a
 * later one adds only its columns and indexes whose names are new. A refused table is left out and named.
 */
export function declaredSchema(handlers: readonly ResolvedHandler[], driver: DbDriver): DeclaredSchema {
  const tables: SnippetTableDescriptor[] = [];
  const refusals: string[] = [];
  for (const handler of handlers) {
    for (const table of listOf<SnippetTableDescriptor>(handler.declaration.schema)) {
      const refused = tableRefusal(table, driver);
      if (refused !== null) {
        refusals.push(`The table ${String(table?.name)} was not created: ${refused}`);
        continue;
      }
      // SQLite takes names that differ only in case for one table, and would skip the second silently.
      const twin = tables.find(
        (each) => each.name !== table.name && each.name.toLowerCase() === String(table.name).toLowerCase(),
      );
      if (twin !== undefined) {
        refusals.push(
          `The table ${String(table.name)} was not created: another handler declares ${twin.name}, which the database takes for the same name.`,
        );
        continue;
      }
      const known = tables.findIndex((each) => each.name === table.name);
      if (known < 0) {
        tables.push({
          name: table.name,
          columns: [...table.columns],
          indexes: [...listOf<SnippetTableDescriptor['indexes'][number]>(table.indexes)],
        });
        continue;
      }
      const merged = tables[known];
      const columnNames = new Set(merged.columns.map((column) => column.name));
      const indexNames = new Set(merged.indexes.map((index) => index.name));
      tables[known] = {
        name: merged.name,
        columns: [...merged.columns, ...table.columns.filter((column) => !columnNames.has(column.name))],
        indexes: [
          ...merged.indexes,
          ...listOf<SnippetTableDescriptor['indexes'][number]>(table.indexes).filter(
            (index) => !indexNames.has(index.name),
          ),
        ],
      };
    }
  }
  return { tables, refusals };
}

function schemaLines(tables: readonly SnippetTableDescriptor[]): string[] {
  const lines = ["define('MX_DB_SCHEMA', ["];
  for (const table of tables) {
    lines.push('  [', `    'name' => ${phpString(table.name)},`, "    'columns' => [");
    for (const column of table.columns) {
      const fallback = column.default === null || column.default === undefined ? 'null' : phpString(column.default);
      lines.push(
        `      ['name' => ${phpString(column.name)}, 'type' => ${phpString(column.type)}, 'nullable' => ${phpBool(column.nullable)}, 'default' => ${fallback}, 'primary_key' => ${phpBool(column.primaryKey)}],`,
      );
    }
    lines.push('    ],', "    'indexes' => [");
    for (const index of table.indexes) {
      const covered = index.columns.map(phpString).join(', ');
      lines.push(
        `      ['name' => ${phpString(index.name)}, 'columns' => [${covered}], 'unique' => ${phpBool(index.unique)}],`,
      );
    }
    lines.push('    ],', '  ],');
  }
  lines.push(']);');
  return lines;
}

export function configFile(handlers: readonly ResolvedHandler[], options: BackendFileOptions): string {
  const { tables, refusals } = declaredSchema(handlers, options.driver);
  const lines = [
    '<?php',
    "// Generated by Marlix!. Database and form-defence configuration for this site's handlers.",
    "// This is the only generated file that names the storage engine and the defences' values.",
    '',
    '// A value from the environment when it is set and not empty, so a host or a test overrides',
    '// it without editing this file.',
    'function mx_config_env(string $name, string $fallback): string',
    '{',
    '    $value = getenv($name);',
    "    return is_string($value) && $value !== '' ? $value : $fallback;",
    '}',
    '',
    `define('MX_DB_DRIVER', ${phpString(options.driver)});`,
    '',
  ];
  lines.push(
    "// The database and the defences' state live in a private folder: the environment's",
    '// MX_PRIVATE_DIR (best outside the web root), else a folder beside the runtime whose name',
    '// the runtime draws at random on its first request and keeps in "mx-private.php". Nobody',
    '// can ask the web server for a name they cannot guess, even where ".htaccess" is ignored.',
    "define('MX_PRIVATE_DIR', mx_config_env('MX_PRIVATE_DIR', ''));",
    '',
  );
  if (options.driver === 'mysql') {
    lines.push(
      '// MySQL credentials come from the environment at run time, never from this file.',
      "define('MX_DB_HOST', mx_config_env('MX_DB_HOST', 'localhost'));",
      "define('MX_DB_PORT', mx_config_env('MX_DB_PORT', '3306'));",
      "define('MX_DB_NAME', mx_config_env('MX_DB_NAME', ''));",
      "define('MX_DB_USER', mx_config_env('MX_DB_USER', ''));",
      "define('MX_DB_PASSWORD', mx_config_env('MX_DB_PASSWORD', ''));",
    );
  } else {
    // Empty means "site.sqlite" in the private folder, which the runtime resolves when it opens the
    // database: beside the pages under a known name it would be one request away from anyone.
    const fallback = options.sqlitePath === undefined ? "''" : phpString(options.sqlitePath);
    lines.push(
      '// The SQLite file; empty means "site.sqlite" in the private folder.',
      `define('MX_DB_PATH', mx_config_env('QUINDEL_SQLITE_PATH', ${fallback}));`,
    );
  }
  lines.push(
    '',
    '// The form defences. The browser plants a honeypot field and a render timestamp in',
    '// every declared form; on a POST dispatch the runtime refuses a submission whose',
    '// honeypot arrived filled, whose dwell is under MX_FORM_MIN_SECONDS seconds, or whose',
    '// address has already sent MX_RATE_MAX submissions inside MX_RATE_WINDOW seconds.',
    '// Every refusal answers the same success/message envelope a handler answers.',
    `define('MX_HONEYPOT_FIELD', ${phpString(HONEYPOT_FIELD)});`,
    `define('MX_TIMING_FIELD', ${phpString(TIMING_FIELD)});`,
    "define('MX_FORM_MIN_SECONDS', (int) mx_config_env('MX_FORM_MIN_SECONDS', '3'));",
    "define('MX_RATE_DIR', mx_config_env('MX_RATE_DIR', ''));",
    "define('MX_RATE_MAX', (int) mx_config_env('MX_RATE_MAX', '5'));",
    "define('MX_RATE_WINDOW', (int) mx_config_env('MX_RATE_WINDOW', '3600'));",
    "// MX_RATE_DIR empty keeps the defences' state in the private folder.",
    "// The dwell is measured on the server's clock alone: the form asks MX_FORM_STAMP_ROUTE for",
    "// a stamp of the server's time, signed with MX_FORM_KEY (generated and kept beside the",
    "// defences' state when the environment gives none), so a visitor whose clock is off is",
    '// judged like any other. A POST needs a stamp: one this server issued, at most',
    "// MX_FORM_MAX_SECONDS old and never used before. The same key signs the rate limit's file",
    '// names, so an address cannot be read back from them.',
    `define('MX_FORM_STAMP_ROUTE', ${phpString(FORM_STAMP_ROUTE)});`,
    "define('MX_FORM_KEY', mx_config_env('MX_FORM_KEY', ''));",
    "define('MX_FORM_MAX_SECONDS', (int) mx_config_env('MX_FORM_MAX_SECONDS', '86400'));",
    "// A visitor's field is a text of at most MX_FIELD_MAX_LENGTH characters.",
    "define('MX_FIELD_MAX_LENGTH', (int) mx_config_env('MX_FIELD_MAX_LENGTH', '10000'));",
    '',
  );
  for (const refusal of refusals) lines.push(phpCommentLine(refusal));
  lines.push(
    "// The tables the site's handlers declared. The database layer creates the ones the",
    '// database does not have yet, so an exported site can receive a submission on a',
    '// host that has never seen its schema.',
    ...schemaLines(tables),
  );
  return `${lines.join('\n')}\n`;
}
