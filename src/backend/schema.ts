// The vocabulary of a site's database schema and the checks on every piece of it. A user-built schema is
// renderer input for SQL: every name, type and default is held to a whitelist before a statement is
// built, and nothing is ever escaped afterwards.

import type { DbDriver, Schema } from '../ir/types';

export type { ColumnDescriptor, DbDriver, IndexDescriptor, Schema, TableDescriptor } from '../ir/types';

/** The closed set of column types: the common names both drivers accept, nothing with arguments. */
export const COLUMN_TYPES = ['TEXT', 'INTEGER', 'REAL', 'NUMERIC', 'BLOB'] as const;
export type ColumnType = (typeof COLUMN_TYPES)[number];

export type IdentifierKind = 'table' | 'column' | 'index';

const IDENTIFIER = /^[A-Za-z_][A-Za-z0-9_]*$/;
const PLAIN_NUMBER = /^[+-]?[0-9]+(?:\.[0-9]+)?$/;
// Every inner quote doubled. A backslash is refused outright: MySQL reads it as an escape by default, so
// 'x\'' ends the literal early there and the rest of the text would become SQL.
const QUOTED_TEXT = /^'(?:[^'\\]|'')*'$/;

const IDENTIFIER_RULE = 'use letters, digits and underscores, starting with a letter or an underscore.';

function jsonText(value: unknown): string {
  return JSON.stringify(value) ?? String(value);
}

export function emptySchema(): Schema {
  return { tables: [] };
}

/** A letter or underscore, then letters, digits or underscores, ASCII only. */
export function isValidIdentifier(name: unknown): name is string {
  return typeof name === 'string' && IDENTIFIER.test(name);
}

export function identifierIssue(kind: IdentifierKind, name: unknown): string | null {
  return isValidIdentifier(name)
    ? null
    : `The ${kind} name ${jsonText(name)} is not a valid identifier: ${IDENTIFIER_RULE}`;
}

export function isColumnType(type: unknown): type is ColumnType {
  return typeof type === 'string' && (COLUMN_TYPES as readonly string[]).includes(type);
}

/** Exact names only: "text" and "VARCHAR(255)" are refused, never rewritten. */
export function columnTypeIssue(type: unknown): string | null {
  return isColumnType(type)
    ? null
    : `The column type ${jsonText(type)} is not one of the supported types: ${COLUMN_TYPES.join(', ')}.`;
}

/** NULL (exactly), a plain number, or a single-quoted string with every inner quote doubled. */
export function isPlainLiteral(value: unknown): value is string {
  return typeof value === 'string' && (value === 'NULL' || PLAIN_NUMBER.test(value) || QUOTED_TEXT.test(value));
}

export function defaultLiteralIssue(value: unknown): string | null {
  return isPlainLiteral(value)
    ? null
    : `The default ${jsonText(value)} is not a plain literal: use NULL, a number, or a single-quoted string.`;
}

/**
 * The name quoted for the driver: backticks for MySQL, double quotes for SQLite, any embedded quote
 * character doubled. Throws the identifier sentence for a name outside the grammar.
 */
export function quoteIdentifier(name: string, driver: DbDriver): string {
  if (!isValidIdentifier(name)) {
    throw new Error(`The name ${jsonText(name)} is not a valid identifier: ${IDENTIFIER_RULE}`);
  }
  return driver === 'mysql' ? `\`${name.replaceAll('`', '``')}\`` : `"${name.replaceAll('"', '""')}"`;
}
