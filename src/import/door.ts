// The import's one door to the host: start a job with its progress subscription, cancel it, read the
// toolchain facts and run the two installs. The renderer opens no socket and starts no process.

import { subscribe } from '../ipc/events';
import { hasApplicationShell } from '../ipc/backend';
import {
  cancelImportExtraction as cancelCommand,
  fetchImportToolchainStatus,
  installBrowser,
  installDembrandt,
  startImportExtraction,
} from '../ipc/importCommands';
import { isPlainObject } from '../ipc/narrow';
import type { ImportStartRequest, ImportToolchainStatus, InstallReport } from '../ipc/types';
import {
  narrowOutcome,
  narrowProgress,
  narrowToolchain,
  type ImportJobOutcome,
  type ImportProgressEvent,
} from './model';

/**
 * Runs one extraction. The job's progress subscription is in place before the start is sent, so no line is
 * missed, and it is removed however the call settles; a refusal by the host rejects with its sentence.
 */
export async function runImportExtraction(
  request: ImportStartRequest,
  onProgress: (event: ImportProgressEvent) => void,
): Promise<ImportJobOutcome> {
  if (!hasApplicationShell()) return narrowOutcome(await startImportExtraction(request));
  const release = subscribe('import-progress-', request.jobId, (payload) => {
    const event = narrowProgress(payload);
    if (event !== null) onProgress(event);
  });
  try {
    return narrowOutcome(await startImportExtraction(request));
  } finally {
    release();
  }
}

/** True when a running job was told to stop. */
export async function cancelImportExtraction(): Promise<boolean> {
  return (await cancelCommand()) === true;
}

export async function importToolchainStatus(): Promise<ImportToolchainStatus> {
  return narrowToolchain(await fetchImportToolchainStatus());
}

function narrowReport(value: unknown): InstallReport {
  if (!isPlainObject(value)) return { ok: false, detail: 'The backend returned no readable install report.' };
  return { ok: value.ok === true, detail: typeof value.detail === 'string' ? value.detail : '' };
}

export async function dembrandtInstall(): Promise<InstallReport> {
  return narrowReport(await installDembrandt());
}

export async function browserInstall(): Promise<InstallReport> {
  return narrowReport(await installBrowser());
}

/** "import-", the time in milliseconds, "-", and a random integer below 100,000. */
export function newImportJobId(now: number = Date.now()): string {
  return `import-${now}-${Math.floor(Math.random() * 100_000)}`;
}
