// The Deploy panel: the project's deploy targets with their tests, form and confirmed delete; the deploy of the
// whole site as the export would write it, refused whole when a page or a generated PHP file fails its check;
// live progress and the run's report; the history, newest first; trusting a changed SFTP host key; and the
// MySQL provisioning. Passwords pass through here once, typed into the form on their way to the keychain.
import { memo, useEffect, useRef, useState } from 'react';
import { collectSiteHandlers } from '../../compiler/php';
import { DEFAULT_PROJECT_ID } from '../../ipc/backend';
import {
  deleteDeployTarget,
  listDeployHistory,
  listDeployTargets,
  testDeployConnection,
  updateDeployHostKey,
} from '../../ipc/deployCommands';
import { provisionDatabase } from '../../ipc/serverCommands';
import type {
  DbProvisionReport,
  DeployConnectionTest,
  DeployHistoryEntry,
  DeployReport,
  DeployTargetConfig,
} from '../../ipc/types';
import { useStore } from 'zustand';
import { projectStore, type ProjectStore } from '../../store/projectStore';
import { ThinkingIndicator } from '../marks/ThinkingIndicator';
import { persistenceGate, type PersistenceGate } from '../../services/shell/persistenceGate';
import {
  connectionFacts,
  deployRefusalSentence,
  emptyTarget,
  hostKeyRefusalIn,
  isHostKeyRefusal,
  newDeployJobId,
  presentedHostKeyFrom,
  provisionStatements,
  reportRows,
} from '../../services/deploy/deployModel';
import {
  dropPreparedDeploy,
  plannedStoreDeploy,
  prepareStoreDeploy,
  runDeployJob,
  type DeployProgressEvent,
} from '../../services/deploy/deployRun';
import { TargetForm } from './TargetForm';
import { TargetRow } from './TargetRow';
import './deployPanel.css';

const NO_TARGETS =
  'No deploy target is saved yet. Add one below; the password goes into the OS keychain, never into the project.';
const NEEDS_DESKTOP =
  'Nothing was uploaded. Deploying needs the desktop application; open the app rather than a browser tab.';
const NO_FINGERPRINT =
  'The refusal named no presented fingerprint, so nothing can be pinned from it. Test the connection again for a full refusal sentence, or check the host key with your hosting provider.';
const PINNED = 'The presented key is now pinned for this target. Test the connection to continue.';
const PROVISION_INCOMPLETE =
  'Set the MySQL host, database and user in the Backend panel first; the password comes from the keychain.';
const PROVISION_NOTE =
  'Provisioning runs against the MySQL database the connection facts name, and it is create-only: a table the database already holds is left exactly as it is, so changing the schema here never rewrites a provisioned database.';

/** How long the site must stand still before the open panel plans its deploy ahead of the click. */
const PREPARE_SETTLE_MS = 400;

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

interface RunState {
  running: boolean;
  /** One list per drawn frame, in arrival order: a frame draws only the rows that arrived since the last. */
  progress: readonly (readonly DeployProgressEvent[])[];
  report: DeployReport | null;
  refusal: string | null;
  /** The run's last progress event, kept beside its report: a fast run may end before a frame shows any. */
  last: DeployProgressEvent | null;
}

const IDLE: RunState = { running: false, progress: [], report: null, refusal: null, last: null };

type Form = { seed: DeployTargetConfig; isNew: boolean } | null;

export function historyLine(entry: DeployHistoryEntry): string {
  const head = `${entry.targetName} (${entry.protocol}) — ${entry.timestampIso} — ${entry.fileCount} file(s)`;
  return entry.ok ? `${head} — ok` : `${head} — failed: ${entry.failures.join(', ')}`;
}

export interface DeployPanelProps {
  /** The user's own site script, which every page carries exactly as in the export. */
  customScript: string;
  store?: ProjectStore;
  /** Opens the export dialog at its Delivery section. */
  onOpenDelivery?: () => void;
  /** Moves once the site load has reported; the lists wait for it. */
  loadGate?: PersistenceGate;
}

export function DeployPanel({
  customScript,
  store = projectStore,
  onOpenDelivery,
  loadGate = persistenceGate,
}: DeployPanelProps) {
  const backend = useStore(store, (s) => s.site.backend);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const [targets, setTargets] = useState<DeployTargetConfig[]>([]);
  const [form, setForm] = useState<Form>(null);
  const [verdicts, setVerdicts] = useState<Record<string, DeployConnectionTest>>({});
  const verdictFacts = useRef<Record<string, string>>({});
  const [testing, setTesting] = useState<Record<string, boolean>>({});
  const testingNow = useRef(new Set<string>());
  const [hostKeyIssue, setHostKeyIssue] = useState<{ targetId: string; message: string } | null>(null);
  const [hostKeyNotes, setHostKeyNotes] = useState<Record<string, string>>({});
  const [deleteNotes, setDeleteNotes] = useState<Record<string, string>>({});
  const [run, setRun] = useState<RunState>(IDLE);
  const runningNow = useRef(false);
  const [history, setHistory] = useState<DeployHistoryEntry[]>([]);
  const [historyError, setHistoryError] = useState<string | null>(null);
  const [provision, setProvision] = useState<DbProvisionReport | null>(null);
  const [provisioning, setProvisioning] = useState(false);

  const refreshHistory = () =>
    listDeployHistory(DEFAULT_PROJECT_ID).then(
      (list) => {
        if (!live.current) return;
        setHistory(list);
        setHistoryError(null);
      },
      (reason: unknown) => live.current && setHistoryError(errorText(reason)),
    );

  // The site load registers the project with the host: a list asked for before it reports is refused as
  // unknown, and a new user would read that refusal instead of an empty history.
  useEffect(() => {
    const list = () => {
      listDeployTargets(DEFAULT_PROJECT_ID).then(
        (targets) => live.current && setTargets(targets),
        () => live.current && setTargets([]),
      );
      void refreshHistory();
    };
    if (loadGate.state() !== 'held-awaiting-load') {
      list();
      return undefined;
    }
    const unsubscribe = loadGate.subscribe(() => {
      unsubscribe();
      list();
    });
    return unsubscribe;
  }, [loadGate]);

  // The deploy is planned while the panel is shown, so a click starts the upload instead of compiling every page
  // first; each change of the site plans again once edits pause. The panel stays mounted behind other tabs:
  // hidden, it plans nothing and drops its plan.
  const section = useRef<HTMLElement | null>(null);
  const [shown, setShown] = useState(typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const element = section.current;
    if (element === null || typeof IntersectionObserver === 'undefined') return undefined;
    const observer = new IntersectionObserver((entries) => setShown(entries.some((entry) => entry.isIntersecting)));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  useEffect(() => {
    if (!shown) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = undefined;
        if (!runningNow.current) prepareStoreDeploy(store, customScript);
      }, PREPARE_SETTLE_MS);
    };
    schedule();
    const off = store.subscribe(schedule);
    return () => {
      off();
      if (timer !== undefined) clearTimeout(timer);
      dropPreparedDeploy();
    };
  }, [store, customScript, shown]);

  const adopt = (list: DeployTargetConfig[]) => {
    setTargets(list);
    setVerdicts((all) => {
      const next: Record<string, DeployConnectionTest> = {};
      for (const [id, verdict] of Object.entries(all)) {
        const target = list.find((t) => t.id === id);
        if (target !== undefined && connectionFacts(target) === verdictFacts.current[id]) next[id] = verdict;
      }
      return next;
    });
  };

  async function onTest(target: DeployTargetConfig) {
    if (testingNow.current.has(target.id)) return;
    testingNow.current.add(target.id);
    setTesting((all) => ({ ...all, [target.id]: true }));
    let verdict: DeployConnectionTest;
    try {
      verdict = await testDeployConnection(DEFAULT_PROJECT_ID, target.id);
    } catch (reason) {
      verdict = { ok: false, detail: errorText(reason) };
    }
    testingNow.current.delete(target.id);
    if (!live.current) return;
    verdictFacts.current[target.id] = connectionFacts(target);
    setVerdicts((all) => ({ ...all, [target.id]: verdict }));
    if (!verdict.ok && isHostKeyRefusal(verdict.detail))
      setHostKeyIssue({ targetId: target.id, message: verdict.detail });
    setTesting((all) => ({ ...all, [target.id]: false }));
  }

  async function onAcceptHostKey(targetId: string) {
    if (hostKeyIssue === null || hostKeyIssue.targetId !== targetId) return;
    const note = (text: string) => setHostKeyNotes((all) => ({ ...all, [targetId]: text }));
    const fingerprint = presentedHostKeyFrom(hostKeyIssue.message);
    if (fingerprint === null) {
      note(NO_FINGERPRINT);
      return;
    }
    try {
      await updateDeployHostKey(DEFAULT_PROJECT_ID, targetId, fingerprint);
      if (!live.current) return;
      setHostKeyIssue(null);
      note(PINNED);
    } catch (reason) {
      if (live.current) note(errorText(reason));
    }
  }

  async function onDelete(target: DeployTargetConfig) {
    try {
      const list = await deleteDeployTarget(DEFAULT_PROJECT_ID, target.id);
      if (!live.current) return;
      adopt(list);
      setDeleteNotes((all) => {
        const { [target.id]: _gone, ...rest } = all;
        return rest;
      });
    } catch (reason) {
      if (live.current)
        setDeleteNotes((all) => ({ ...all, [target.id]: `The target could not be deleted: ${errorText(reason)}` }));
    }
  }

  // Progress arrives one event per file; the list is drawn once per frame however many arrived.
  const pending = useRef<DeployProgressEvent[]>([]);
  const lastEvent = useRef<DeployProgressEvent | null>(null);
  const frame = useRef<number | null>(null);
  const flushProgress = () => {
    frame.current = null;
    const arrived = pending.current;
    pending.current = [];
    if (arrived.length > 0 && live.current)
      setRun((r) => (r.running ? { ...r, progress: [...r.progress, arrived] } : r));
  };
  const onProgress = (event: DeployProgressEvent) => {
    lastEvent.current = event;
    pending.current.push(event);
    if (frame.current === null) frame.current = requestAnimationFrame(flushProgress);
  };

  async function onDeploy(target: DeployTargetConfig) {
    if (runningNow.current) return;
    runningNow.current = true;
    lastEvent.current = null;
    setRun({ ...IDLE, running: true });
    try {
      const plan = await plannedStoreDeploy(store, customScript);
      const refusal = deployRefusalSentence(plan.assembly);
      if (refusal !== null) {
        if (live.current) setRun({ ...IDLE, refusal });
        return;
      }
      const request = {
        projectId: DEFAULT_PROJECT_ID,
        targetId: target.id,
        files: plan.assembly.files,
        fontFiles: plan.fontFiles,
        ...(plan.projectAssets.length > 0 ? { projectAssets: plan.projectAssets } : {}),
        jobId: newDeployJobId(),
      };
      let report: DeployReport;
      try {
        report = await runDeployJob(request, onProgress);
      } finally {
        if (frame.current !== null) cancelAnimationFrame(frame.current);
        frame.current = null;
        pending.current = [];
      }
      if (!live.current) return;
      setRun({ ...IDLE, report, last: lastEvent.current });
      // A refused host key found by the deploy itself is raised as by a test, with its one way to trust it.
      const keyRefusal = hostKeyRefusalIn(report);
      if (keyRefusal !== null) setHostKeyIssue({ targetId: target.id, message: keyRefusal });
      if (report.ok) store.getState().setDelivery({ deployedAt: new Date().toISOString() });
      void refreshHistory();
    } catch (reason) {
      if (live.current) setRun({ ...IDLE, refusal: errorText(reason) });
    } finally {
      runningNow.current = false;
    }
  }

  const mysql = backend?.mysql;
  const provisionReady = mysql !== undefined && [mysql.host, mysql.database, mysql.user].every((v) => v.trim() !== '');
  async function onProvision() {
    if (!provisionReady || provisioning || backend === undefined || mysql === undefined) return;
    setProvisioning(true);
    let report: DbProvisionReport;
    try {
      const state = store.getState();
      const handlers = collectSiteHandlers(Object.values(state.pages), state.snippets);
      const statements = provisionStatements(backend.schema, handlers);
      report = await provisionDatabase(
        DEFAULT_PROJECT_ID,
        { host: mysql.host, port: mysql.port, database: mysql.database, user: mysql.user },
        statements,
      );
    } catch (reason) {
      report = { ok: false, detail: errorText(reason), created: [], existing: [] };
    }
    if (!live.current) return;
    setProvision(report);
    setProvisioning(false);
    if (report.ok) store.getState().setDelivery({ databaseProvisioned: true });
  }

  const lastFrame = run.progress.length > 0 ? run.progress[run.progress.length - 1]! : null;
  const last = run.running ? (lastFrame !== null ? lastFrame[lastFrame.length - 1]! : null) : run.last;
  const percent = last === null || last.total === 0 ? 0 : Math.floor((last.uploaded / last.total) * 100);
  const progressLine = (
    <div className="deploy-progress-line">
      <progress max={100} value={percent} aria-label="Upload progress" />
      <span className="deploy-percent">{percent} %</span>
    </div>
  );

  return (
    <section ref={section} className="deploy-panel" aria-label="Deploy">
      <h2 className="panel-header">Deploy</h2>

      <section className="deploy-section" aria-label="Deploy targets">
        {targets.length === 0 ? (
          <p className="deploy-note">{NO_TARGETS}</p>
        ) : (
          <ul className="deploy-targets">
            {targets.map((target) => (
              <TargetRow
                key={target.id}
                target={target}
                busy={run.running}
                verdict={verdicts[target.id] ?? null}
                testing={testing[target.id] === true}
                hostKeyIssue={
                  hostKeyIssue !== null && hostKeyIssue.targetId === target.id ? hostKeyIssue.message : null
                }
                hostKeyNote={hostKeyNotes[target.id] ?? null}
                deleteNote={deleteNotes[target.id] ?? null}
                onTest={() => void onTest(target)}
                onEdit={() => setForm({ seed: target, isNew: false })}
                onDelete={() => void onDelete(target)}
                onDeploy={() => void onDeploy(target)}
                onAcceptHostKey={() => void onAcceptHostKey(target.id)}
              />
            ))}
          </ul>
        )}
        {form === null ? (
          <button type="button" onClick={() => setForm({ seed: emptyTarget(), isNew: true })}>
            Add deploy target
          </button>
        ) : (
          <TargetForm
            key={form.seed.id}
            seed={form.seed}
            isNew={form.isNew}
            onSaved={(list) => {
              adopt(list);
              setForm(null);
            }}
            onTargetSaved={adopt}
            onCancel={() => setForm(null)}
          />
        )}
      </section>

      {(run.running || run.report !== null || run.refusal !== null) && (
        <section className="deploy-section deploy-run" aria-label="Deploy run">
          {run.running && (
            <>
              <ThinkingIndicator label="Uploading the site to the target…" />
              {progressLine}
              <ol className="deploy-progress" aria-label="Uploaded files">
                {run.progress.map((events, i) => (
                  <ProgressRows key={i} events={events} />
                ))}
              </ol>
            </>
          )}
          {run.refusal !== null && (
            <p className="deploy-error" role="alert">
              {run.refusal}
            </p>
          )}
          {run.report !== null && run.last !== null && progressLine}
          {run.report !== null && (
            <ReportView report={run.report} hostKeyIssue={hostKeyIssue === null ? null : hostKeyIssue.message} />
          )}
        </section>
      )}

      <section className="deploy-section" aria-label="History">
        <h3>History</h3>
        {historyError !== null && <p className="deploy-error">{historyError}</p>}
        {history.length === 0 ? (
          <p className="deploy-note">No deploy has run yet.</p>
        ) : (
          <ul className="deploy-history">
            {[...history].reverse().map((entry, i) => (
              <li key={i} className={entry.ok ? undefined : 'deploy-error'}>
                {historyLine(entry)}
              </li>
            ))}
          </ul>
        )}
      </section>

      {backend?.driver === 'mysql' && (
        <section className="deploy-section" aria-label="Provision database">
          <h3>Provision database</h3>
          <button type="button" disabled={!provisionReady || provisioning} onClick={() => void onProvision()}>
            Provision the MySQL database
          </button>
          {!provisionReady && <p className="deploy-note">{PROVISION_INCOMPLETE}</p>}
          <p className="deploy-note">{PROVISION_NOTE}</p>
          {provision !== null && (
            <div className={provision.ok ? 'deploy-report' : 'deploy-report deploy-error'}>
              <p>{provision.detail}</p>
              <ul>
                {provision.created.map((table) => (
                  <li key={`c-${table}`}>created {table}</li>
                ))}
                {provision.existing.map((table) => (
                  <li key={`e-${table}`}>already existed and was left as it was: {table}</li>
                ))}
              </ul>
            </div>
          )}
        </section>
      )}

      <footer className="deploy-footer">
        <p>
          The public address, the folder on the host, the delivery files and the checklist are in the export panel's
          Delivery section.{' '}
          <a
            href="#delivery-section"
            onClick={(event) => {
              // The section lives in the export dialog, which is closed: open it there.
              if (onOpenDelivery === undefined) return;
              event.preventDefault();
              onOpenDelivery();
            }}
          >
            Go to the Delivery section
          </a>
        </p>
      </footer>
    </section>
  );
}

/** The rows of one frame's progress events; drawn once, as the list only grows while a deploy runs. */
const ProgressRows = memo(function ProgressRows({ events }: { events: readonly DeployProgressEvent[] }) {
  return (
    <>
      {events.map((event, i) => (
        <li key={i}>
          {event.path} ({event.uploaded}/{event.total})
        </li>
      ))}
    </>
  );
});

/** A refusal already shown with the target's trust button is not shown a second time in the report. */
const KEY_SHOWN_ABOVE =
  "The server's host key has changed, so nothing was sent to it. The refusal with both keys, and the button to trust the presented key, are with the target above.";

function stoppedSentence(count: number): string {
  return count === 1 ? 'It stopped 1 file.' : `It stopped ${count} files; none of them was uploaded.`;
}

function ReportView({ report, hostKeyIssue }: { report: DeployReport; hostKeyIssue: string | null }) {
  const shown = (error: string) => (error === hostKeyIssue ? KEY_SHOWN_ABOVE : error);
  if (!report.ok && report.entries.length === 0) {
    return (
      <div className="deploy-report deploy-error" data-testid="deploy-report">
        <p>The deploy finished with failures.</p>
        <p>{NEEDS_DESKTOP}</p>
      </div>
    );
  }
  return (
    <div className="deploy-report" data-testid="deploy-report">
      <p className={report.ok ? 'deploy-headline' : 'deploy-headline deploy-error'}>
        {report.ok ? `Deployed ${report.uploadedCount} file(s).` : 'The deploy finished with failures.'}
      </p>
      <ul>
        {reportRows(report).map((row, i) =>
          row.kind === 'ok' ? (
            <li key={i}>{row.path}</li>
          ) : row.kind === 'failed' ? (
            <li key={i} className="deploy-error">{`${row.path} — failed: ${shown(row.error)}`}</li>
          ) : (
            <li key={i} className="deploy-error deploy-shared" role="alert">
              <p>{shown(row.error)}</p>
              <p>{stoppedSentence(row.paths.length)}</p>
              <details>
                <summary>The files it stopped</summary>
                <ul>
                  {row.paths.map((path, k) => (
                    <li key={k}>{path}</li>
                  ))}
                </ul>
              </details>
            </li>
          ),
        )}
      </ul>
    </div>
  );
}
