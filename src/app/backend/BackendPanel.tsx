// The Backend panel: the PHP runtime as a fact, the database configuration (a local draft saved whole), the
// handlers and the binding of a form to one, a local test of a placed handler and the local migration. Every
// host call is awaited off the render path, so the window keeps answering while a probe, a migration or a
// test runs; every failure becomes a sentence in its row.

import { useEffect, useMemo, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { countIdentifierIssues, emptySchema, migrateStatements } from '../../backend';
import { collectHandlers, phpRuntimeFiles } from '../../compiler/php';
import {
  DEFAULT_PROJECT_ID,
  fetchPhpRuntimeStatus,
  hasBackendSecret,
  installPhpRuntime,
  loadSnippet,
  migrateLocalDatabase,
  searchLibrary,
  setBackendSecret,
  testHandler,
} from '../../ipc/client';
import type { DbProvisionReport, HandlerTestReport, PhpRuntimeStatus } from '../../ipc/types';
import type { BackendConfig, DbDriver, MySqlConnection } from '../../ir/types';
import { commitBindingTree } from '../../store/commitBindingTree';
import { projectStore, type ProjectStore } from '../../store/projectStore';
import { useShownTree } from '../shared/shownTree';
import {
  bindFormToHandler,
  boundEndpoint,
  collectHandlerList,
  configToSave,
  formLabel,
  formsOf,
  handlerAnswer,
  handlerTestDatabaseNote,
  handlerLabel,
  migrationLine,
  MYSQL_PASSWORD_ACCOUNT,
  mysqlIssues,
  NO_MYSQL_DEFAULTS,
  requestBodyFor,
  routeLabel,
  runtimeSentence,
  seedRequestBody,
  toBase64Utf8,
  wholePort,
  withDriver,
  type HandlerEntry,
} from '../../services/backend/backendPanelModel';
import { SchemaEditor } from './SchemaEditor';
import './backendPanel.css';

const INSTALL_UNAVAILABLE =
  "Installation is unavailable in this build: the PHP archive's checksum is not recorded, so any download would be refused. The checksum is recorded in a maintainer build of the application; there is no setting to change.";
const INSTALL_RUNNING =
  'The install is running and cannot be cancelled: the download continues to the end, and the panel reports its outcome when it finishes.';
const PHP_DOWNLOAD_ADDRESS = 'https://windows.php.net/downloads/releases/';

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

export interface BackendPanelProps {
  store?: ProjectStore;
}

export function BackendPanel({ store = projectStore }: BackendPanelProps) {
  const stored = useStore(store, (state) => state.site.backend ?? null);
  const tree = useShownTree(store);
  const snippets = useStore(store, (state) => state.snippets);

  // ---- Runtime
  const [status, setStatus] = useState<PhpRuntimeStatus | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [installDetail, setInstallDetail] = useState<string | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const refreshStatus = () =>
    fetchPhpRuntimeStatus().then(
      (next) => live.current && setStatus(next),
      (reason: unknown) =>
        live.current &&
        setStatus({
          present: false,
          path: null,
          version: null,
          detail: errorText(reason),
          pin: '',
          installAvailable: false,
        }),
    );
  useEffect(() => {
    void refreshStatus();
  }, []);
  const runtimePresent = status?.present === true;

  const install = async () => {
    setInstalling(true);
    try {
      const report = await installPhpRuntime();
      if (live.current) setInstallDetail(report.detail);
    } catch (reason) {
      if (live.current) setInstallDetail(errorText(reason));
    }
    if (!live.current) return;
    setInstalling(false);
    setConfirming(false);
    void refreshStatus();
  };

  // ---- Configuration draft
  const [draft, setDraft] = useState<BackendConfig | null>(null);
  const [setupStarted, setSetupStarted] = useState(false);
  const [portText, setPortText] = useState(String(stored?.mysql?.port ?? 3306));
  const [password, setPassword] = useState('');
  const [passwordSaved, setPasswordSaved] = useState(false);
  const [saveNote, setSaveNote] = useState<string | null>(null);
  // A password field drops line breaks by itself, which would store another password than the one pasted:
  // a paste holding one is refused whole instead.
  const [pasteRefused, setPasteRefused] = useState(false);
  const saving = useRef(false);
  useEffect(() => {
    // The stored configuration changed (a save or a project switch): show exactly what is stored.
    if (saving.current) return;
    setDraft(null);
    setPortText(String(stored?.mysql?.port ?? 3306));
  }, [stored]);
  const refreshPasswordBadge = () =>
    hasBackendSecret(MYSQL_PASSWORD_ACCOUNT).then(
      (has) => live.current && setPasswordSaved(has),
      () => live.current && setPasswordSaved(false),
    );
  useEffect(() => {
    void refreshPasswordBadge();
  }, []);

  const shown = draft ?? stored;
  const schema = shown?.schema ?? emptySchema();
  const edit = (next: BackendConfig) => {
    setSetupStarted(true);
    setDraft(next);
  };
  const chooseDriver = (driver: DbDriver) => {
    edit(withDriver(shown, driver));
    if (driver === 'mysql') setPortText(String((shown?.mysql ?? NO_MYSQL_DEFAULTS).port));
  };
  const setFact = (fact: keyof MySqlConnection, value: string | number) => {
    const base = shown ?? withDriver(null, 'mysql');
    edit({ ...base, mysql: { ...(base.mysql ?? NO_MYSQL_DEFAULTS), [fact]: value } });
  };
  const typePort = (text: string) => {
    setPortText(text);
    const port = wholePort(text);
    if (port !== null) setFact('port', port);
    else setSetupStarted(true);
  };

  const issueCount = countIdentifierIssues(schema);
  const reasons: string[] = [];
  if (issueCount > 0)
    reasons.push(`${issueCount} identifier(s) are not valid yet — fix the named fields before saving.`);
  if (shown?.driver === 'mysql')
    reasons.push(...mysqlIssues(shown.mysql ?? NO_MYSQL_DEFAULTS, portText, pasteRefused ? `${password}\n` : password));

  const save = async () => {
    if (shown === null || reasons.length > 0) return;
    const config = configToSave(shown);
    const typed = config.driver === 'mysql' && password !== '';
    saving.current = typed;
    setSaveNote(null);
    store.getState().setBackendConfig(config);
    if (!typed) {
      setDraft(null);
      return;
    }
    try {
      await setBackendSecret(MYSQL_PASSWORD_ACCOUNT, password);
      if (!live.current) return;
      setPassword('');
      setPasswordSaved(true);
      setDraft(null);
    } catch (reason) {
      if (!live.current) return;
      setSaveNote(
        `The configuration saved, but the password did not reach the keychain: ${errorText(reason)} The password is still in the field — save again to retry.`,
      );
    } finally {
      saving.current = false;
    }
  };

  // ---- Handlers
  const [handlers, setHandlers] = useState<HandlerEntry[]>([]);
  useEffect(() => {
    let current = true;
    void collectHandlerList(snippets, {
      search: (query, filters, limit) => searchLibrary(query, filters, limit),
      load: (id) => loadSnippet(id),
    }).then((list) => current && setHandlers(list));
    return () => {
      current = false;
    };
  }, [snippets]);
  const forms = formsOf(tree);
  const [chosen, setChosen] = useState<Record<string, string>>({});
  // The selector follows the bound handler: an undo, a rebind or a restore drops what was picked.
  const boundKey = forms.map((form) => `${form.id}=${boundEndpoint(form)?.action ?? ''}`).join('|');
  useEffect(() => setChosen({}), [boundKey]);
  const [bindNotes, setBindNotes] = useState<Record<string, string>>({});
  const bind = (formId: string, handlerId: string) => {
    const outcome = bindFormToHandler(store.getState().tree, formId, handlerId, handlers);
    if (outcome.tree === null) {
      setBindNotes((notes) => ({ ...notes, [formId]: outcome.refused }));
      return;
    }
    setBindNotes((notes) => ({ ...notes, [formId]: '' }));
    try {
      commitBindingTree(outcome.tree, 'bind a form to a handler', store);
    } catch (reason) {
      setBindNotes((notes) => ({ ...notes, [formId]: errorText(reason) }));
    }
  };

  // ---- Handler test
  const placed = useMemo(() => collectHandlers(tree, snippets), [tree, snippets]);
  const [testKey, setTestKey] = useState('');
  const [body, setBody] = useState('');
  const [testing, setTesting] = useState(false);
  const [testReport, setTestReport] = useState<HandlerTestReport | null>(null);
  const chosenPlaced =
    placed.find((handler) => `${handler.declaration.method} ${handler.declaration.route}` === testKey) ?? null;
  const chooseTest = (key: string) => {
    setTestKey(key);
    setTestReport(null);
    const handler = placed.find((each) => `${each.declaration.method} ${each.declaration.route}` === key);
    setBody(handler === undefined ? '' : seedRequestBody(tree, handler.declaration));
  };
  const runTest = async () => {
    if (chosenPlaced === null) return;
    const request = requestBodyFor(body);
    if ('refused' in request) {
      setTestReport({ ok: false, detail: request.refused, response: null });
      return;
    }
    setTesting(true);
    let report: HandlerTestReport;
    try {
      const statements = migrateStatements(schema, 'sqlite');
      const files = phpRuntimeFiles({ backend: { driver: 'sqlite' } }, placed).map((file) => ({
        path: file.fileName,
        contentBase64: toBase64Utf8(file.content),
      }));
      report = await testHandler({
        files,
        entryRoute: chosenPlaced.declaration.route,
        entryMethod: chosenPlaced.declaration.method,
        payloadJson: request.payloadJson,
        sqlitePath: '',
        statements,
      });
    } catch (reason) {
      report = { ok: false, detail: errorText(reason), response: null };
    }
    if (!live.current) return;
    setTestReport(report);
    setTesting(false);
  };

  // ---- Local migration
  const [migrating, setMigrating] = useState(false);
  const [migration, setMigration] = useState<DbProvisionReport | null>(null);
  const migrate = async () => {
    setMigrating(true);
    let report: DbProvisionReport;
    try {
      report = await migrateLocalDatabase(DEFAULT_PROJECT_ID, migrateStatements(schema, 'sqlite'));
    } catch (reason) {
      report = { ok: false, detail: errorText(reason), created: [], existing: [] };
    }
    if (!live.current) return;
    setMigration(report);
    setMigrating(false);
  };

  const showBody = shown !== null || setupStarted || placed.length > 0;
  const answer = testReport === null ? null : handlerAnswer(testReport.response);

  return (
    <div className="backend-panel" aria-label="Backend">
      <section className="backend-row backend-runtime" aria-label="PHP runtime">
        <p className="backend-runtime-status">{runtimeSentence(status)}</p>
        <button
          type="button"
          disabled={runtimePresent || installing || status?.installAvailable !== true}
          onClick={() => setConfirming(true)}
        >
          Install PHP runtime
        </button>
        {status !== null && !status.present && !status.installAvailable && (
          <p className="backend-note">{INSTALL_UNAVAILABLE}</p>
        )}
        {confirming && (
          <div className="backend-confirm" role="group" aria-label="Before the install">
            <h4>Before the install</h4>
            <p>
              {`Downloads PHP ${status?.pin ?? ''} (approximately 30 MB) from ${PHP_DOWNLOAD_ADDRESS} into the managed tools directory. The size is approximate — it is not measured before the download starts. Before anything is extracted, the archive is checked against the recorded SHA-256 checksum, and a mismatch refuses the install. Nothing downloads until you confirm.`}
            </p>
            <button type="button" disabled={installing} onClick={() => void install()}>
              Install now
            </button>
            <button type="button" disabled={installing} onClick={() => setConfirming(false)}>
              Cancel
            </button>
            {installing && <p className="backend-note">{INSTALL_RUNNING}</p>}
          </div>
        )}
        {installDetail !== null && <p className="backend-note">{installDetail}</p>}
      </section>

      {!showBody ? (
        <section className="backend-row backend-empty">
          <p>
            No schema or handler is configured yet. Set up a backend configuration to add tables, or place a handler
            snippet on the page.
          </p>
          <button type="button" onClick={() => setSetupStarted(true)}>
            Set up a backend configuration
          </button>
        </section>
      ) : (
        <>
          <section className="backend-row backend-driver" aria-label="Database driver">
            <fieldset>
              <legend>Database driver</legend>
              {(
                [
                  ['sqlite', 'SQLite (local)'],
                  ['mysql', 'MySQL (production)'],
                ] as const
              ).map(([driver, label]) => (
                <label key={driver}>
                  <input
                    type="radio"
                    name="backend-driver"
                    checked={(shown?.driver ?? 'sqlite') === driver}
                    onChange={() => chooseDriver(driver)}
                  />
                  {label}
                </label>
              ))}
            </fieldset>
            {shown?.driver === 'mysql' && (
              <div className="backend-mysql">
                <label>
                  Host
                  <input value={shown.mysql?.host ?? ''} onChange={(event) => setFact('host', event.target.value)} />
                </label>
                <label>
                  Port
                  <input inputMode="numeric" value={portText} onChange={(event) => typePort(event.target.value)} />
                </label>
                <label>
                  Database
                  <input
                    value={shown.mysql?.database ?? ''}
                    onChange={(event) => setFact('database', event.target.value)}
                  />
                </label>
                <label>
                  User
                  <input value={shown.mysql?.user ?? ''} onChange={(event) => setFact('user', event.target.value)} />
                </label>
                <label>
                  Password
                  <input
                    type="password"
                    autoComplete="off"
                    value={password}
                    onPaste={(event) => {
                      const pasted = event.clipboardData.getData('text');
                      if (!/[\r\n]/.test(pasted)) return;
                      event.preventDefault();
                      setPasteRefused(true);
                    }}
                    onChange={(event) => {
                      setPasteRefused(false);
                      setSetupStarted(true);
                      setPassword(event.target.value);
                      if (draft === null && shown !== null) setDraft(shown);
                    }}
                  />
                </label>
                <span className="backend-badge">
                  {passwordSaved ? 'Password saved in the keychain' : 'Password not set'}
                </span>
              </div>
            )}
            <SchemaEditor
              schema={schema}
              onChange={(next) => edit({ ...(shown ?? withDriver(null, 'sqlite')), schema: next })}
            />
            <div className="backend-save">
              <button type="button" disabled={reasons.length > 0 || shown === null} onClick={() => void save()}>
                Save backend configuration
              </button>
              {reasons.map((reason) => (
                <p key={reason} className="backend-issue">
                  {reason}
                </p>
              ))}
              {saveNote !== null && <p className="backend-issue">{saveNote}</p>}
            </div>
          </section>

          {(handlers.length > 0 || forms.length > 0) && (
            <section className="backend-row backend-handlers" aria-label="Handlers">
              <h3>Handlers</h3>
              {handlers.length === 0 ? (
                <p>No handler snippet found in the library.</p>
              ) : (
                <ul>
                  {handlers.map((entry) => (
                    <li key={entry.id}>{handlerLabel(entry)}</li>
                  ))}
                </ul>
              )}
              {forms.map((form) => {
                const bound = boundEndpoint(form);
                const over = bound?.action ?? '';
                const value = chosen[form.id] ?? over;
                return (
                  <div key={form.id} className="backend-form" data-form={form.id}>
                    <span>{formLabel(form)}</span>
                    <select
                      aria-label="Choose a handler"
                      value={value}
                      onChange={(event) => setChosen((all) => ({ ...all, [form.id]: event.target.value }))}
                    >
                      <option value="">Choose a handler</option>
                      {handlers.map((entry) => (
                        <option key={entry.id} value={entry.id}>
                          {routeLabel(entry)}
                        </option>
                      ))}
                    </select>
                    {bound !== null && <span className="backend-badge">bound</span>}
                    <button type="button" disabled={value === ''} onClick={() => bind(form.id, value)}>
                      Bind handler
                    </button>
                    {bindNotes[form.id] ? <p className="backend-issue">{bindNotes[form.id]}</p> : null}
                  </div>
                );
              })}
            </section>
          )}

          <section className="backend-row backend-test" aria-label="Test a handler">
            <h3>Test a handler</h3>
            <select
              aria-label="Choose a placed handler"
              value={testKey}
              onChange={(event) => chooseTest(event.target.value)}
            >
              <option value="">Choose a placed handler</option>
              {placed.map((handler) => {
                const key = `${handler.declaration.method} ${handler.declaration.route}`;
                return (
                  <option key={key} value={key}>
                    {`${handler.declaration.route} (${handler.declaration.method})`}
                  </option>
                );
              })}
            </select>
            <label>
              Request body (JSON)
              <textarea rows={3} value={body} onChange={(event) => setBody(event.target.value)} />
            </label>
            <button
              type="button"
              disabled={!runtimePresent || chosenPlaced === null || testing}
              onClick={() => void runTest()}
            >
              Test with PHP runtime
            </button>
            {!runtimePresent && (
              <p className="backend-note">
                The test needs the managed PHP runtime, which is not installed. Install it above; schema and handler
                authoring work unchanged.
              </p>
            )}
            {runtimePresent && placed.length === 0 && (
              <p className="backend-note">
                No handler snippet is placed on this page yet, so there is nothing to test.
              </p>
            )}
            {testReport !== null && (
              <div className="backend-report" role="status">
                <p>{testReport.ok ? 'The handler ran.' : 'The handler did not run cleanly.'}</p>
                <p>{testReport.detail}</p>
                <p>{handlerTestDatabaseNote(shown?.driver)}</p>
                {answer !== null ? <p>{answer}</p> : testReport.response ? <pre>{testReport.response}</pre> : null}
              </div>
            )}
          </section>

          <section className="backend-row backend-migration" aria-label="Local migration">
            <h3>Local migration</h3>
            <button type="button" disabled={!runtimePresent || migrating} onClick={() => void migrate()}>
              Run migration locally
            </button>
            {!runtimePresent && (
              <p className="backend-note">
                The migration runs through the managed PHP runtime, which is not installed. Install it above.
              </p>
            )}
            <p className="backend-note">
              The migration is create-only, and the database is the one the app keeps inside this project&apos;s
              directory: a table it already holds is left exactly as it is, so changing the schema here never rewrites
              an existing database.
            </p>
            <p className="backend-migration-state" role="status">
              {migrationLine(migration)}
            </p>
          </section>
        </>
      )}
    </div>
  );
}
