// Real servers for the tests, on 127.0.0.1 only: PHP's own web server over a folder holding pages and the
// generated runtime, and a throw-away MariaDB. Each is started by its own path, its pid kept, and stopped by
// that pid. Not part of the application.

import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { buildDocumentHtml } from '../document';
import { compile } from '../compile';
import type { CompileOptions, DocumentOptions } from '../types';
import type { ElementTree } from '../../ir/types';

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      const port = typeof address === 'object' && address !== null ? address.port : 0;
      probe.close(() => resolve(port));
    });
  });
}

/** Stops the child by its own pid: TERM, then KILL after 3 s. */
export function stopChild(child: ChildProcess): Promise<void> {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      resolve();
      return;
    }
    const force = setTimeout(() => child.kill('SIGKILL'), 3000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    process.kill(child.pid as number, 'SIGTERM');
  });
}

/**
 * Every file in the folder is served as it is and every ".php" file runs, as on a host whose server ignores
 * ".htaccess"; every other request goes to the runtime, as the site's rewrite rules hand it over.
 */
export const ROUTER = `<?php
$path = parse_url((string) ($_SERVER['REQUEST_URI'] ?? '/'), PHP_URL_PATH);
if (is_string($path) && $path !== '/' && is_file(__DIR__ . $path)) {
    return false;
}
require __DIR__ . '/mx-routes.php';
`;

export interface PhpServer {
  url: string;
  folder: string;
  /** What the server wrote to its error log (standard error) so far, the last 64 KiB. */
  log: () => string;
  stop: () => Promise<void>;
}

/**
 * PHP's web server over the folder (which must hold an "index.html"), with the router above; `phpArgs`
 * go before "-S" (such as "-d", "display_errors=1").
 */
export async function startPhpServer(
  folder: string,
  env: Record<string, string>,
  phpArgs: readonly string[] = [],
): Promise<PhpServer> {
  writeFileSync(join(folder, 'router.php'), ROUTER);
  for (let attempt = 0; attempt < 3; attempt += 1) {
    const port = await freePort();
    const child = spawn('php', [...phpArgs, '-S', `127.0.0.1:${port}`, 'router.php'], {
      cwd: folder,
      env: { ...process.env, ...env },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let log = '';
    child.stderr?.on('data', (chunk: Buffer) => {
      log = (log + chunk.toString()).slice(-65_536);
    });
    const url = `http://127.0.0.1:${port}`;
    for (let waited = 0; waited < 20_000 && child.exitCode === null; waited += 50) {
      const ready = await fetch(`${url}/index.html`).then(
        (response) => response.ok,
        () => false,
      );
      if (ready) return { url, folder, log: () => log, stop: () => stopChild(child) };
      await sleep(50);
    }
    await stopChild(child);
    if (attempt === 2) throw new Error(`php -S did not start: ${log}`);
  }
  throw new Error('php -S did not start.');
}

/** The private folder the runtime drew for the site in `folder`, read from "mx-private.php"; null before it drew one. */
export function privateFolder(folder: string): string | null {
  const pointer = join(folder, 'mx-private.php');
  if (!existsSync(pointer)) return null;
  const name = /'(mx-private-[0-9a-f]{32})'/.exec(readFileSync(pointer, 'utf8'))?.[1];
  return name === undefined ? null : join(folder, name);
}

/** The SQLite file of the site in `folder`, in its private folder. */
export function siteDatabase(folder: string): string {
  const found = privateFolder(folder);
  if (found === null) throw new Error('The runtime has drawn no private folder yet.');
  return join(found, 'site.sqlite');
}

export interface CompiledSite {
  folder: string;
  /** The files written, by name. */
  files: string[];
  remove: () => void;
}

/** Compiles the page with `compile`, writes it as "index.html" with the runtime it carries into a temp folder. */
export function writeCompiledSite(
  tree: ElementTree,
  options: CompileOptions,
  document: DocumentOptions = {},
): CompiledSite {
  const result = compile(tree, options);
  const folder = mkdtempSync(join(tmpdir(), 'marlix-site-'));
  writeFileSync(join(folder, 'index.html'), buildDocumentHtml(result, { title: 'Contact', ...document }));
  for (const file of result.phpFiles) writeFileSync(join(folder, file.fileName), file.content);
  return {
    folder,
    files: ['index.html', ...result.phpFiles.map((file) => file.fileName)],
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

// ---- MariaDB -------------------------------------------------------------------------------------------

export const MARIADBD = '/usr/sbin/mariadbd';

export interface MariaDb {
  port: number;
  socket: string;
  database: string;
  user: string;
  password: string;
  /** Runs SQL as root over the socket; answers the tab-separated rows. */
  sql: (statement: string) => string[][];
  stop: () => Promise<void>;
}

/** Why the MariaDB tests cannot run here, or null when they can. */
export function mariaDbMissing(): string | null {
  return existsSync(MARIADBD) ? null : `${MARIADBD} is not installed, so the tests against MariaDB cannot run.`;
}

function run(command: string, args: string[]): string {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 60_000 });
  if (result.error !== undefined) throw result.error;
  if (result.status !== 0) throw new Error(`${command} exited with ${result.status}: ${result.stderr}${result.stdout}`);
  return result.stdout;
}

/** The last lines of a server's log, on one line, for a sentence that says why it stopped. */
function logTail(path: string, lines = 3): string {
  if (!existsSync(path)) return 'it left no log';
  const kept = readFileSync(path, 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .slice(-lines);
  return kept.length === 0 ? 'its log is empty' : `its log ends: ${kept.join(' | ')}`;
}

/** A throw-away server on 127.0.0.1 with one database and one account for the site. */
export async function startMariaDb(): Promise<MariaDb> {
  const base = mkdtempSync(join(tmpdir(), 'mx-maria-'));
  const data = join(base, 'data');
  const socket = join(base, 'mysqld.sock');
  run('mariadb-install-db', [
    '--no-defaults',
    `--datadir=${data}`,
    '--user=root',
    '--auth-root-authentication-method=socket',
    '--skip-test-db',
  ]);
  const port = await freePort();
  const child = spawn(
    MARIADBD,
    [
      '--no-defaults',
      `--datadir=${data}`,
      `--socket=${socket}`,
      `--port=${port}`,
      '--bind-address=127.0.0.1',
      '--user=root',
      `--pid-file=${join(base, 'mysqld.pid')}`,
      `--log-error=${join(base, 'error.log')}`,
      '--skip-name-resolve',
      '--innodb-buffer-pool-size=64M',
    ],
    { stdio: 'ignore' },
  );
  const stop = async () => {
    await stopChild(child);
    rmSync(base, { recursive: true, force: true });
  };
  const sql = (statement: string): string[][] =>
    run('mariadb', [
      '--no-defaults',
      `--socket=${socket}`,
      '--default-character-set=utf8mb4',
      '-u',
      'root',
      '-N',
      '-B',
      '-e',
      statement,
    ])
      .split('\n')
      .filter((line) => line !== '')
      .map((line) => line.split('\t'));
  try {
    for (let waited = 0; ; waited += 100) {
      if (child.exitCode !== null || child.signalCode !== null) {
        const how =
          child.exitCode !== null ? `exited with status ${child.exitCode}` : `was killed by ${child.signalCode}`;
        throw new Error(`mariadbd ${how} at start; ${logTail(join(base, 'error.log'))}`);
      }
      const ping = spawnSync('mariadb-admin', ['--no-defaults', `--socket=${socket}`, '-u', 'root', 'ping'], {
        encoding: 'utf8',
      });
      if (ping.status === 0) break;
      if (waited > 30_000) throw new Error(`mariadbd did not answer within 30 s; ${logTail(join(base, 'error.log'))}`);
      await sleep(100);
    }
    const database = 'site';
    const user = 'site';
    const password = `pw-${process.pid}-${port}`;
    sql(
      `CREATE DATABASE ${database}; CREATE USER '${user}'@'127.0.0.1' IDENTIFIED BY '${password}'; GRANT ALL ON ${database}.* TO '${user}'@'127.0.0.1';`,
    );
    return { port, socket, database, user, password, sql, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** The environment the generated runtime reads its MySQL connection from. */
export function mariaDbEnv(db: MariaDb): Record<string, string> {
  return {
    MX_DB_HOST: '127.0.0.1',
    MX_DB_PORT: String(db.port),
    MX_DB_NAME: db.database,
    MX_DB_USER: db.user,
    MX_DB_PASSWORD: db.password,
  };
}
