// The sentences the schema grid shows under a row, and the issue count that blocks saving a schema.

import { isColumnType, isValidIdentifier, type IndexDescriptor, type Schema, type TableDescriptor } from './schema';

function jsonText(value: unknown): string {
  return JSON.stringify(value) ?? String(value);
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** Whether an index names no columns, or columns its table does not have; null when it is sound. */
export function indexColumnsIssue(table: TableDescriptor, index: IndexDescriptor): string | null {
  const covered = listOf<string>(index.columns);
  if (covered.length === 0) {
    return `The index ${jsonText(index.name)} names no columns; type the table's columns it covers before saving.`;
  }
  const known = new Set(listOf<{ name: string }>(table.columns).map((column) => column.name));
  const missing = covered.filter((column) => !known.has(column));
  if (missing.length === 0) return null;
  return `The index ${jsonText(index.name)} names columns ${missing.map(jsonText).join(', ')} that the table does not have.`;
}

/** The name as SQLite compares table names (and MySQL on a case-blind file system): ASCII case folded. */
function foldedName(name: unknown): unknown {
  return typeof name === 'string' ? name.replace(/[A-Z]/g, (letter) => letter.toLowerCase()) : name;
}

/** The first other table whose name is the same, ignoring case, or undefined. */
function clashingTable(schema: Schema, position: number): TableDescriptor | undefined {
  const tables = listOf<TableDescriptor>(schema.tables);
  const name = foldedName(tables[position]?.name);
  return tables.find((table, at) => at !== position && foldedName(table.name) === name);
}

function sharesName(schema: Schema, position: number): boolean {
  return clashingTable(schema, position) !== undefined;
}

/**
 * Two tables of one name would create one and silently skip the other, and SQLite takes names that differ
 * only in case for one name. Only a valid name gets this sentence; an invalid one already has its own.
 */
export function tableNameClashIssue(schema: Schema, position: number): string | null {
  const name = listOf<TableDescriptor>(schema.tables)[position]?.name;
  const other = isValidIdentifier(name) ? clashingTable(schema, position) : undefined;
  if (other === undefined) return null;
  if (other.name === name) {
    return `Another table is already named ${jsonText(name)}; table names must be unique before the schema can be saved.`;
  }
  return `Another table is named ${jsonText(other.name)}, which the database takes for the same name as ${jsonText(name)}; table names must differ in more than letter case before the schema can be saved.`;
}

/** The issues that block saving a schema. Defaults are not counted: they are refused when statements are built. */
export function countIdentifierIssues(schema: Schema): number {
  let count = 0;
  listOf<TableDescriptor>(schema.tables).forEach((table, position) => {
    if (!isValidIdentifier(table.name)) count += 1;
    if (sharesName(schema, position)) count += 1;
    for (const column of listOf<TableDescriptor['columns'][number]>(table.columns)) {
      if (!isValidIdentifier(column.name)) count += 1;
      if (!isColumnType(column.type)) count += 1;
    }
    for (const index of listOf<IndexDescriptor>(table.indexes)) {
      if (!isValidIdentifier(index.name)) count += 1;
      if (indexColumnsIssue(table, index) !== null) count += 1;
      count += listOf<unknown>(index.columns).filter((column) => !isValidIdentifier(column)).length;
    }
  });
  return count;
}

/** The columns field of the grid: split on commas, trimmed, empties dropped. */
export function parseIndexColumns(text: string): string[] {
  return text
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}
