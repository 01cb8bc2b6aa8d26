// The create-only statement plan of a schema. Migration only ever creates what is missing: every statement
// carries IF NOT EXISTS and nothing is dropped or altered, so running it again on a database that has the
// tables changes nothing and a re-deploy is never a data-loss event.

import { isRefused, NOT_REFUSED, type Refusable } from '../ir/refusal';
import {
  columnTypeIssue,
  defaultLiteralIssue,
  identifierIssue,
  quoteIdentifier,
  type ColumnDescriptor,
  type DbDriver,
  type Schema,
  type TableDescriptor,
} from './schema';

export interface DdlPlan extends Refusable {
  /** Present only when nothing was refused. */
  statements?: string[];
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/**
 * One column's definition. On MySQL an INTEGER primary key counts itself up (AUTO_INCREMENT, which MySQL
 * must be told and SQLite's row id does by itself), so a handler's insert that leaves the key out works on
 * both; and the default of a TEXT or BLOB column is written in parentheses, the only form MySQL accepts
 * there, so a row inserted without the column gets the same value on both.
 */
/**
 * The characters of a key over text on MySQL, which keys no TEXT or BLOB column whole: 191 four-byte
 * characters stay inside the smallest index limit any of its row formats sets (767 bytes).
 */
export const MYSQL_KEY_LENGTH = 191;

function isLongType(type: string): boolean {
  return type === 'TEXT' || type === 'BLOB';
}

/**
 * The type as written. On MySQL a TEXT or BLOB primary key is a bounded text or byte string, and NUMERIC is a
 * DOUBLE: MySQL reads a bare NUMERIC as DECIMAL(10,0) and rounds every fraction away with no more than a
 * note, where SQLite keeps 3.75 as 3.75.
 */
function writtenType(column: ColumnDescriptor, driver: DbDriver): string {
  if (driver !== 'mysql') return column.type;
  if (column.type === 'NUMERIC') return 'DOUBLE';
  if (!column.primaryKey || !isLongType(column.type)) return column.type;
  return `${column.type === 'TEXT' ? 'VARCHAR' : 'VARBINARY'}(${MYSQL_KEY_LENGTH})`;
}

function columnDefinition(column: ColumnDescriptor, driver: DbDriver): string {
  const counts = driver === 'mysql' && column.primaryKey && column.type === 'INTEGER';
  let definition = `${quoteIdentifier(column.name, driver)} ${writtenType(column, driver)}`;
  if (column.primaryKey) definition += ' PRIMARY KEY';
  if (!column.nullable) definition += ' NOT NULL';
  if (counts) return `${definition} AUTO_INCREMENT`;
  if (column.default === null || column.default === undefined) return definition;
  const expression = driver === 'mysql' && (column.type === 'TEXT' || column.type === 'BLOB');
  return `${definition} DEFAULT ${expression ? `(${column.default})` : column.default}`;
}

/**
 * The statements of one table, unchecked: the table, then one per index. Throws the identifier sentence
 * for a name outside the grammar; types and defaults are the caller's to have checked (`tableDdlPlan`).
 */
export function createTableStatements(table: TableDescriptor, driver: DbDriver): string[] {
  const name = quoteIdentifier(table.name, driver);
  const declared = listOf<ColumnDescriptor>(table.columns);
  const columns = declared.map((column) => columnDefinition(column, driver));
  // MySQL gives a new table the database's character set, which may hold no more than Latin-1; the
  // connection speaks utf8mb4, so the table is told to as well.
  const charset = driver === 'mysql' ? ' DEFAULT CHARACTER SET utf8mb4' : '';
  const statements = [`CREATE TABLE IF NOT EXISTS ${name} (${columns.join(', ')})${charset}`];
  // MySQL indexes a TEXT or BLOB column only by a leading part of it.
  const long = new Set(
    declared.filter((column) => isLongType(column.type) && !column.primaryKey).map((column) => column.name),
  );
  const keyPart = (column: string) => (driver === 'mysql' && long.has(column) ? `(${MYSQL_KEY_LENGTH})` : '');
  for (const index of listOf<TableDescriptor['indexes'][number]>(table.indexes)) {
    const covered = listOf<string>(index.columns).map(
      (column) => `${quoteIdentifier(column, driver)}${keyPart(column)}`,
    );
    statements.push(
      `CREATE ${index.unique ? 'UNIQUE ' : ''}INDEX IF NOT EXISTS ${quoteIdentifier(index.name, driver)} ON ${name} (${covered.join(', ')})`,
    );
  }
  return statements;
}

/** The first problem of a table, in the order a reader of the schema meets them, or null. */
export function tableIssue(table: TableDescriptor): string | null {
  const own = identifierIssue('table', table?.name);
  if (own !== null) return own;
  for (const column of listOf<ColumnDescriptor>(table.columns)) {
    const issue =
      identifierIssue('column', column?.name) ??
      columnTypeIssue(column?.type) ??
      (column.default === null || column.default === undefined ? null : defaultLiteralIssue(column.default));
    if (issue !== null) return issue;
  }
  for (const index of listOf<TableDescriptor['indexes'][number]>(table.indexes)) {
    const issue =
      identifierIssue('index', index?.name) ??
      listOf<unknown>(index.columns)
        .map((column) => identifierIssue('column', column))
        .find((each) => each !== null) ??
      null;
    if (issue !== null) return issue;
  }
  return null;
}

/** The checked path for one table; never throws. */
export function tableDdlPlan(table: TableDescriptor, driver: DbDriver): DdlPlan {
  const refused = tableIssue(table);
  if (refused !== null) return { refused };
  return { statements: createTableStatements(table, driver), refused: NOT_REFUSED };
}

/** The checked path for a whole schema: the first refusal of any table ends the plan with no statements. */
export function migrationDdlPlan(schema: Schema, driver: DbDriver): DdlPlan {
  const statements: string[] = [];
  for (const table of listOf<TableDescriptor>(schema?.tables)) {
    const plan = tableDdlPlan(table, driver);
    if (isRefused(plan)) return { refused: plan.refused };
    statements.push(...(plan.statements ?? []));
  }
  return { statements, refused: NOT_REFUSED };
}

/** The statements of a whole schema; throws the refusal sentence as an error. */
export function migrateStatements(schema: Schema, driver: DbDriver): string[] {
  const plan = migrationDdlPlan(schema, driver);
  if (isRefused(plan)) throw new Error(plan.refused);
  return plan.statements ?? [];
}
