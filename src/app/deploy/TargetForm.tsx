// The deploy target form: the connection facts and, once, the password on its way to the keychain. The port is
// held as text so it can be emptied; a protocol switch moves a default port to the other default only.
import { useEffect, useRef, useState } from 'react';
import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import {
  deployPasswordState,
  listDeployTargets,
  saveDeployTarget,
  type DeployPasswordState,
} from '../../ipc/deployCommands';
import type { DeployProtocol, DeployTargetConfig } from '../../ipc/types';
import {
  FTP_WARNING,
  PORT_SENTENCE,
  destinationChanged,
  destinationText,
  passwordBadge,
  portAfterSwitch,
  wholePort,
} from '../../services/deploy/deployModel';

export { emptyTarget } from '../../services/deploy/deployModel';

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export interface TargetFormProps {
  seed: DeployTargetConfig;
  isNew: boolean;
  /** The saved list; the form closes. */
  onSaved: (targets: DeployTargetConfig[]) => void;
  /** The list after a save that wrote the target but not its password; the form stays open. */
  onTargetSaved: (targets: DeployTargetConfig[]) => void;
  onCancel: () => void;
}

export function TargetForm({ seed, isNew, onSaved, onTargetSaved, onCancel }: TargetFormProps) {
  const [draft, setDraft] = useState<DeployTargetConfig>(seed);
  const [portText, setPortText] = useState(String(seed.port));
  const [password, setPassword] = useState('');
  const [stored, setStored] = useState<DeployPasswordState>('missing');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  // Asked of the host for the saved target: a password saved for where the target pointed before is never sent.
  useEffect(() => {
    if (isNew) return;
    deployPasswordState(DEFAULT_PROJECT_ID, seed.id).then(
      (state) => live.current && setStored(state),
      () => live.current && setStored('missing'),
    );
  }, [seed.id, isNew]);
  // The text follows every change of the draft's port (a protocol switch).
  useEffect(() => {
    setPortText((text) => (wholePort(text) === draft.port ? text : String(draft.port)));
  }, [draft.port]);

  const set = <K extends keyof DeployTargetConfig>(key: K, value: DeployTargetConfig[K]) =>
    setDraft((d) => ({ ...d, [key]: value }));
  const typePort = (text: string) => {
    setPortText(text);
    const port = wholePort(text);
    if (port !== null) set('port', port);
  };
  const switchProtocol = (protocol: DeployProtocol) =>
    setDraft((d) =>
      d.protocol === protocol ? d : { ...d, protocol, port: portAfterSwitch(d.port, d.protocol, protocol) },
    );

  const filled = [draft.name, draft.host, draft.username, draft.remotePath].every((v) => v.trim() !== '');
  const typedPort = wholePort(portText);
  const shownDraft = typedPort === null ? draft : { ...draft, port: typedPort };
  const badge = passwordBadge(
    stored,
    !isNew && destinationChanged(seed, shownDraft),
    password !== '',
    destinationText(shownDraft),
  );

  async function save() {
    if (saving) return;
    const port = wholePort(portText);
    if (port === null) {
      setError(PORT_SENTENCE);
      return;
    }
    const target = { ...draft, port };
    setSaving(true);
    setError(null);
    try {
      const list = await saveDeployTarget(DEFAULT_PROJECT_ID, target, password === '' ? null : password);
      if (!live.current) return;
      setPassword('');
      onSaved(list);
    } catch (reason) {
      const list = await listDeployTargets(DEFAULT_PROJECT_ID).catch(() => [] as DeployTargetConfig[]);
      if (!live.current) return;
      if (list.some((t) => t.id === target.id)) onTargetSaved(list);
      // The typed password stays in the field for another try.
      setError(errorText(reason));
    } finally {
      if (live.current) setSaving(false);
    }
  }

  const field = (label: string, key: 'name' | 'host' | 'username' | 'remotePath', placeholder: string) => (
    <label>
      {label}
      <input type="text" value={draft[key]} placeholder={placeholder} onChange={(e) => set(key, e.target.value)} />
    </label>
  );

  return (
    <form
      className="deploy-form"
      aria-label={isNew ? 'New deploy target' : `Edit ${seed.name}`}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <h3>{isNew ? 'New deploy target' : `Edit ${seed.name}`}</h3>
      {field('Name', 'name', 'My host')}
      <fieldset className="deploy-protocol">
        <legend>Protocol</legend>
        {(
          [
            ['ftp', 'FTP'],
            ['sftp', 'SFTP'],
          ] as const
        ).map(([protocol, label]) => (
          <label key={protocol}>
            <input
              type="radio"
              name={`deploy-protocol-${seed.id}`}
              checked={draft.protocol === protocol}
              onChange={() => switchProtocol(protocol)}
            />
            {label}
          </label>
        ))}
      </fieldset>
      {field('Host', 'host', 'sftp.example-host.com')}
      <label>
        Port
        <input type="text" inputMode="numeric" value={portText} onChange={(e) => typePort(e.target.value)} />
      </label>
      {draft.protocol === 'ftp' && <p className="deploy-warning">{FTP_WARNING}</p>}
      {field('Username', 'username', '')}
      {field('Remote path', 'remotePath', 'my-site')}
      <label>
        Password
        <input type="password" autoComplete="off" value={password} onChange={(e) => setPassword(e.target.value)} />
      </label>
      <span
        className={badge.retype ? 'deploy-badge deploy-badge-retype' : 'deploy-badge'}
        role={badge.retype ? 'status' : undefined}
      >
        {badge.text}
      </span>
      <div className="deploy-actions">
        <button type="submit" className="primary" disabled={!filled || saving}>
          Save target
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
      {error !== null && (
        <p className="deploy-error" role="alert">
          {error}
        </p>
      )}
    </form>
  );
}
