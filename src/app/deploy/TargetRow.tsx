// One saved deploy target: its facts, the connection test and its verdict, edit, a confirmed delete, the
// deploy button, and the changed host key with the one way to trust it.
import { useState } from 'react';
import type { DeployConnectionTest, DeployTargetConfig } from '../../ipc/types';

export interface TargetRowProps {
  target: DeployTargetConfig;
  /** A deploy runs (to any target). */
  busy: boolean;
  verdict: DeployConnectionTest | null;
  testing: boolean;
  hostKeyIssue: string | null;
  hostKeyNote: string | null;
  deleteNote: string | null;
  onTest: () => void;
  onEdit: () => void;
  onDelete: () => void;
  onDeploy: () => void;
  onAcceptHostKey: () => void;
}

export function targetSummary(t: DeployTargetConfig): string {
  return `${t.name} — ${t.protocol}://${t.host}:${t.port} — ${t.username} — ${t.remotePath}`;
}

export function TargetRow(props: TargetRowProps) {
  const { target, busy, verdict, testing, hostKeyIssue, hostKeyNote, deleteNote } = props;
  const [confirming, setConfirming] = useState(false);
  return (
    <li className="deploy-target" data-target={target.id}>
      <p className="deploy-target-facts">{targetSummary(target)}</p>
      <div className="deploy-actions">
        <button type="button" disabled={testing} onClick={props.onTest}>
          {testing ? 'Testing…' : 'Test connection'}
        </button>
        <button type="button" onClick={props.onEdit}>
          Edit
        </button>
        <button type="button" onClick={() => setConfirming(true)}>
          Delete
        </button>
        <button type="button" className="primary" disabled={busy} onClick={props.onDeploy}>
          Deploy to {target.name}
        </button>
      </div>
      {confirming && (
        <div className="deploy-confirm" role="alert">
          <p>
            Delete the deploy target “{target.name}”? This deletes its stored password and pinned host key from the
            keychain too, and cannot be undone.
          </p>
          <div className="deploy-actions">
            <button
              type="button"
              className="danger"
              onClick={() => {
                setConfirming(false);
                props.onDelete();
              }}
            >
              Delete it
            </button>
            <button type="button" onClick={() => setConfirming(false)}>
              Keep it
            </button>
          </div>
        </div>
      )}
      {testing && <p className="deploy-note">Testing the connection…</p>}
      {!testing && verdict !== null && (
        <p className={verdict.ok ? 'deploy-verdict deploy-ok' : 'deploy-verdict deploy-error'}>
          {verdict.ok ? 'Connection ok. ' : 'Connection failed. '}
          {/* A refused host key's sentence is shown once, in the box that offers to trust the key. */}
          {hostKeyIssue !== null && hostKeyIssue === verdict.detail
            ? 'The server presented another host key:'
            : verdict.detail}
        </p>
      )}
      {hostKeyIssue !== null && (
        <div className="deploy-hostkey" role="alert">
          <p>{hostKeyIssue}</p>
          <button type="button" onClick={props.onAcceptHostKey}>
            Trust the presented key
          </button>
        </div>
      )}
      {hostKeyNote !== null && <p className="deploy-note">{hostKeyNote}</p>}
      {deleteNote !== null && <p className="deploy-error">{deleteNote}</p>}
    </li>
  );
}
