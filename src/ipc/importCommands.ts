// Client functions of the managed tools and the brand import.

import { callBackend, hasApplicationShell, invokeCommand } from './backend';
import {
  COMMANDS,
  type ImportStartRequest,
  type ImportToolchainStatus,
  type InstallReport,
  type ToolchainStatus,
} from './types';

/**
 * The extraction package's version the host installs (the newest the registry serves); the host's constant
 * of the same name says the same, and a test holds the two together.
 */
export const DEMBRANDT_PIN = '0.18.0';

function offlineInstallReport(): InstallReport {
  return { ok: false, detail: 'No desktop backend is running, so nothing can be installed.' };
}

export function fetchToolchainStatus(): Promise<ToolchainStatus> {
  return callBackend<ToolchainStatus>(COMMANDS.toolchainStatus, {}, () => ({
    directory: '',
    present: false,
    bytes: 0,
    probes: [],
  }));
}

export function fetchImportToolchainStatus(): Promise<ImportToolchainStatus> {
  return callBackend<ImportToolchainStatus>(COMMANDS.importToolchainStatus, {}, () => ({
    node: { name: 'node', found: false, path: null, version: null },
    dembrandt: {
      name: 'dembrandt',
      found: false,
      path: null,
      version: null,
      detail: 'No desktop backend is running, so the managed tools directory cannot be inspected.',
    },
    browser: {
      name: 'browser',
      found: false,
      path: null,
      version: null,
      detail: 'No desktop backend is running, so the managed browser directory cannot be inspected.',
    },
    dembrandtPin: DEMBRANDT_PIN,
  }));
}

export function installDembrandt(): Promise<InstallReport> {
  return callBackend(COMMANDS.importInstallDembrandt, {}, offlineInstallReport);
}

export function installBrowser(): Promise<InstallReport> {
  return callBackend(COMMANDS.importInstallBrowser, {}, offlineInstallReport);
}

export function installPhpRuntime(): Promise<InstallReport> {
  return callBackend(COMMANDS.phpRuntimeInstall, {}, offlineInstallReport);
}

/**
 * Starts one brand extraction and answers the job's outcome as the host sent
 * it; the import model narrows it. Subscribe to the job's progress first.
 */
export async function startImportExtraction(request: ImportStartRequest): Promise<unknown> {
  if (!hasApplicationShell()) {
    return {
      status: 'failed',
      error: { code: 'internal', message: 'No desktop backend is running, so no page can be extracted.' },
    };
  }
  return invokeCommand(COMMANDS.importExtractStart, { request });
}

/** True when a running extraction was told to stop. */
export function cancelImportExtraction(): Promise<boolean> {
  return callBackend(COMMANDS.importExtractCancel, {}, () => false);
}
