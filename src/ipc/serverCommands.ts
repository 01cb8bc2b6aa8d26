// Client functions of the server-side features: PHP checks and runtime,
// backend secrets, database provisioning and the handler test.

import { callBackend } from './backend';
import { isPlainObject, textOr } from './narrow';
import {
  COMMANDS,
  type DbConnectionInput,
  type DbProvisionReport,
  type HandlerTestReport,
  type HandlerTestRequest,
  type PhpLintError,
  type PhpLintReport,
  type PhpRuntimeStatus,
} from './types';

function offlineLintReport(): PhpLintReport {
  return {
    available: false,
    detail: 'No desktop backend is running, so PHP syntax cannot be checked.',
    errors: [],
    phpstanAvailable: false,
    phpstanDetail: 'PHPStan was not checked because there is no desktop backend.',
    phpstanErrors: [],
  };
}

function offlineProvisionReport(): DbProvisionReport {
  return {
    ok: false,
    detail: 'No desktop backend is running, so no database could be reached.',
    created: [],
    existing: [],
  };
}

/** Checks PHP source with the managed runtime (and PHPStan when present). */
export async function lintPhp(source: string): Promise<PhpLintReport> {
  const answer = await callBackend<unknown>(COMMANDS.phpLint, { source }, offlineLintReport);
  return narrowLintReport(answer);
}

export function narrowLintReport(answer: unknown): PhpLintReport {
  if (!isPlainObject(answer)) return offlineLintReport();
  return {
    available: answer.available === true,
    detail: textOr(answer.detail, ''),
    errors: lintFindings(answer.errors),
    phpstanAvailable: answer.phpstanAvailable === true,
    phpstanDetail: textOr(answer.phpstanDetail, ''),
    phpstanErrors: lintFindings(answer.phpstanErrors),
  };
}

function lintFindings(value: unknown): PhpLintError[] {
  if (!Array.isArray(value)) return [];
  const findings: PhpLintError[] = [];
  for (const entry of value) {
    if (!isPlainObject(entry)) continue;
    if (typeof entry.line !== 'number' || !Number.isFinite(entry.line) || typeof entry.message !== 'string') continue;
    findings.push({ line: entry.line, message: entry.message });
  }
  return findings;
}

export function fetchPhpRuntimeStatus(): Promise<PhpRuntimeStatus> {
  return callBackend<PhpRuntimeStatus>(COMMANDS.phpRuntimeStatus, {}, () => ({
    present: false,
    path: null,
    version: null,
    detail: 'No desktop backend is running, so the managed PHP runtime cannot be probed.',
    pin: '8.5.12',
    installAvailable: false,
  }));
}

// ---- Backend secrets ------------------------------------------------------

export async function setBackendSecret(account: string, value: string): Promise<void> {
  await callBackend(COMMANDS.backendSecretSet, { account, value }, () => undefined);
}

export async function deleteBackendSecret(account: string): Promise<void> {
  await callBackend(COMMANDS.backendSecretDelete, { account }, () => undefined);
}

export function hasBackendSecret(account: string): Promise<boolean> {
  return callBackend(COMMANDS.backendSecretHas, { account }, () => false);
}

// ---- Databases and handlers -----------------------------------------------

/** Creates the schema's tables on a MySQL server; the password comes from the keychain. */
export function provisionDatabase(
  projectId: string,
  connection: DbConnectionInput,
  statements: string[],
): Promise<DbProvisionReport> {
  const { host, port, database, user } = connection;
  return callBackend<DbProvisionReport>(
    COMMANDS.dbProvision,
    { projectId, driver: 'mysql', host, port: port ?? null, database, user, statements },
    offlineProvisionReport,
  );
}

export function migrateLocalDatabase(projectId: string, statements: string[]): Promise<DbProvisionReport> {
  return callBackend<DbProvisionReport>(COMMANDS.dbMigrateLocal, { projectId, statements }, offlineProvisionReport);
}

export function testHandler(request: HandlerTestRequest): Promise<HandlerTestReport> {
  const { files, entryRoute, entryMethod, payloadJson, sqlitePath, statements, timeoutMs } = request;
  return callBackend<HandlerTestReport>(
    COMMANDS.handlerTest,
    { files, entryRoute, entryMethod, payloadJson, sqlitePath, statements, timeoutMs: timeoutMs ?? null },
    () => ({
      ok: false,
      detail: 'No desktop backend is running, so the handler cannot be tested.',
      response: null,
    }),
  );
}
