// Client functions of deployment over SFTP and FTP. Progress of a run arrives
// as "deploy-progress-" events (./events); subscribe before `runDeploy`.

import { callBackend } from './backend';
import {
  COMMANDS,
  type DeployConnectionTest,
  type DeployFile,
  type DeployHistoryEntry,
  type DeployReport,
  type DeployTargetConfig,
  type ProjectAssetRef,
} from './types';

export function listDeployTargets(projectId: string): Promise<DeployTargetConfig[]> {
  return callBackend<DeployTargetConfig[]>(COMMANDS.deployTargetsList, { projectId }, () => []);
}

/** Saves the target (and its password in the keychain when given); answers the saved list. */
export function saveDeployTarget(
  projectId: string,
  target: DeployTargetConfig,
  password?: string | null,
): Promise<DeployTargetConfig[]> {
  return callBackend<DeployTargetConfig[]>(
    COMMANDS.deployTargetsSave,
    { projectId, target, password: password ?? null },
    () => [],
  );
}

export function deleteDeployTarget(projectId: string, targetId: string): Promise<DeployTargetConfig[]> {
  return callBackend<DeployTargetConfig[]>(COMMANDS.deployTargetsDelete, { projectId, targetId }, () => []);
}

export function testDeployConnection(projectId: string, targetId: string): Promise<DeployConnectionTest> {
  return callBackend<DeployConnectionTest>(COMMANDS.deployTestConnection, { projectId, targetId }, () => ({
    ok: false,
    detail: 'No desktop backend is running, so the connection cannot be tested.',
  }));
}

export function runDeploy(
  projectId: string,
  targetId: string,
  files: DeployFile[],
  fontFiles: string[] | null,
  jobId: string,
  projectAssets?: ProjectAssetRef[] | null,
): Promise<DeployReport> {
  return callBackend<DeployReport>(
    COMMANDS.deployRun,
    { projectId, targetId, files, fontFiles, projectAssets: projectAssets ?? [], jobId },
    () => ({ ok: false, uploadedCount: 0, entries: [] }),
  );
}

/** Pins the host key the user confirmed for the target. */
export async function updateDeployHostKey(projectId: string, targetId: string, fingerprint: string): Promise<void> {
  await callBackend(COMMANDS.deployHostKeyUpdate, { projectId, targetId, fingerprint }, () => undefined);
}

/** The project's deploy history, oldest first. */
export function listDeployHistory(projectId: string): Promise<DeployHistoryEntry[]> {
  return callBackend<DeployHistoryEntry[]>(COMMANDS.deployHistoryList, { projectId }, () => []);
}

/**
 * What the keychain holds for a saved target: "saved" (a password its destination gets), "other-destination" (one
 * saved for where the target pointed before, which the host never sends there) or "missing". Never the password.
 */
export type DeployPasswordState = 'saved' | 'other-destination' | 'missing';

export function deployPasswordState(projectId: string, targetId: string): Promise<DeployPasswordState> {
  return callBackend<DeployPasswordState>(COMMANDS.deployPasswordState, { projectId, targetId }, () => 'missing');
}
