// Connection facts turned into PDO data source names. A `ConnectionSpec` carries facts, never syntax;
// this is the one place a DSN is composed, so the rest of the system never names a driver's syntax.

import type { DbDriver } from '../ir/types';

export interface ConnectionSpec {
  driver: DbDriver;
  /** MySQL only. */
  host?: string;
  /** MySQL only; 3306 when absent. */
  port?: number;
  /** SQLite: the database file (":memory:" for a throwaway). MySQL: the database name. */
  database: string;
  user?: string;
}

export function sqliteDsn(path: string): string {
  return `sqlite:${path}`;
}

/**
 * The host is never left out: a hostless MySQL DSN falls back to whatever the server's PHP configuration
 * says, which is not what the user configured.
 */
export function mysqlDsn(spec: ConnectionSpec): string {
  const host = spec.host === undefined || spec.host.trim() === '' ? 'localhost' : spec.host;
  const port = spec.port ?? 3306;
  return `mysql:host=${host};port=${port};dbname=${spec.database};charset=utf8mb4`;
}

export function dsnFor(spec: ConnectionSpec): string {
  return spec.driver === 'mysql' ? mysqlDsn(spec) : sqliteDsn(spec.database);
}

export function driverLabel(driver: DbDriver): string {
  return driver === 'mysql' ? 'MySQL' : 'SQLite';
}

/** A production failure names the database it came from. */
export function connectionErrorDetail(driver: DbDriver, raw: string): string {
  return `[${driver}] ${raw}`;
}
