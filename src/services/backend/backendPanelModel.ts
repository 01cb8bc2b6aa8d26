// What the Backend panel decides, as pure functions: the runtime sentence, the checks on the MySQL facts,
// the configuration a save writes, the handler list, the form-to-handler binding and the seeded request
// body. The panel component only wires these to the store and the host.

import { bindingErrorsFor } from '../../bindings/checks';
import { addBinding, pageElements, updateBinding } from '../../bindings/bindingOps';
import { HANDLER_CONTENT_TYPE, ORIGIN_PARAM, type BindingDraft } from '../../bindings/types';
import type { HandlerDeclaration, SnippetV2 } from '../../corpus/snippetRecord';
import { asSnippetId } from '../../ir/ids';
import { NOT_REFUSED, type Answer } from '../../ir/refusal';
import type { BackendConfig, DbDriver, Element, ElementTree, FieldDescriptor, MySqlConnection } from '../../ir/types';
import { walkTree } from '../../ir/walk';
import type { PhpRuntimeStatus } from '../../ipc/types';
import { emptySchema } from '../../backend';

export const MYSQL_FACTS_SENTENCE =
  'The MySQL connection needs a host, a database, a user, and a whole port between 1 and 65535 before the configuration can be saved.';
export const PORT_SENTENCE = 'The port must be a whole number between 1 and 65535.';
export const HANDLER_HOOK = 'php.handler';
export const MYSQL_PASSWORD_ACCOUNT = 'mysql-default';
/** MySQL names no database longer than this. */
export const MYSQL_NAME_LIMIT = 64;
export const BODY_NOT_JSON = 'The request body is not valid JSON; fix it before running the test.';

export const NO_MYSQL_DEFAULTS: MySqlConnection = { host: '', port: 3306, database: '', user: '' };

export function runtimeSentence(status: PhpRuntimeStatus | null): string {
  if (status === null) return 'Checking the managed PHP runtime…';
  if (!status.present) return status.detail.trim() === '' ? 'The managed PHP runtime is not installed.' : status.detail;
  const version = status.version ? ` (${status.version})` : '';
  const where = status.path ? ` at ${status.path}` : '';
  if (status.source === 'system') {
    return `The system's PHP runs the PHP jobs${version}${where}. The managed PHP runtime is not installed.`;
  }
  if (status.source === 'managed') return `The managed PHP runtime runs the PHP jobs${version}${where}.`;
  // A host that does not say which PHP it found words it in the detail.
  return status.detail.trim() === '' ? `A PHP runtime runs the PHP jobs${version}${where}.` : status.detail;
}

/** The port field's text as a whole number, or null (empty, blank, fraction, letters). */
export function wholePort(text: string): number | null {
  const trimmed = text.trim();
  if (!/^[0-9]+$/.test(trimmed)) return null;
  return Number(trimmed);
}

/**
 * The sentence for a host or database name that would forge the connection string: the same rule and words
 * the host applies before it provisions, so the panel never saves what the deploy would refuse.
 */
function forgedConnectionValue(label: string, value: string): string | null {
  if (!/[;=\0\n\r]/.test(value)) return null;
  return `The ${label} must not be empty and must not contain ; = or control characters, because they would forge the database connection string.`;
}

/** Every reason the save is blocked besides the schema's, in the order the panel shows them. */
export function mysqlIssues(mysql: MySqlConnection, portText: string, password: string): string[] {
  const issues: string[] = [];
  const complete =
    mysql.host.trim() !== '' &&
    mysql.database.trim() !== '' &&
    mysql.user.trim() !== '' &&
    Number.isInteger(mysql.port) &&
    mysql.port >= 1 &&
    mysql.port <= 65535;
  if (!complete) issues.push(MYSQL_FACTS_SENTENCE);
  if (wholePort(portText) === null) issues.push(PORT_SENTENCE);
  for (const [label, value] of [
    ['host', mysql.host],
    ['database name', mysql.database],
  ] as const) {
    const forged = forgedConnectionValue(label, value);
    if (forged !== null) issues.push(forged);
  }
  if (mysql.database.trim().length > MYSQL_NAME_LIMIT) {
    issues.push(
      `The database name must be at most ${MYSQL_NAME_LIMIT} characters long, the longest name MySQL accepts.`,
    );
  }
  if (/[\r\n]/.test(password)) {
    issues.push('The password must not contain a line break; type or paste it again without one.');
  }
  return issues;
}

/** What a save writes: SQLite keeps only the driver and schema; MySQL its facts, trimmed. */
export function configToSave(config: BackendConfig): BackendConfig {
  if (config.driver !== 'mysql') return { driver: 'sqlite', schema: config.schema };
  const mysql = config.mysql ?? NO_MYSQL_DEFAULTS;
  return {
    driver: 'mysql',
    schema: config.schema,
    mysql: { host: mysql.host.trim(), port: mysql.port, database: mysql.database.trim(), user: mysql.user.trim() },
  };
}

/** Choosing a driver starts from the shown configuration, or SQLite with the empty schema. */
export function withDriver(shown: BackendConfig | null, driver: DbDriver): BackendConfig {
  const schema = shown?.schema ?? emptySchema();
  if (driver === 'sqlite') return { ...(shown ?? {}), driver, schema };
  return { ...(shown ?? {}), driver, schema, mysql: shown?.mysql ?? { ...NO_MYSQL_DEFAULTS } };
}

// ---- Handlers --------------------------------------------------------------------------------------------

export interface HandlerEntry {
  id: string;
  name: string;
  record: SnippetV2;
}

export function declarationOf(record: SnippetV2 | null | undefined): HandlerDeclaration | null {
  const handler: unknown = record?.handler;
  if (typeof handler !== 'object' || handler === null) return null;
  return handler as HandlerDeclaration;
}

export function handlerLabel(entry: HandlerEntry): string {
  const declaration = declarationOf(entry.record);
  const route: unknown = declaration?.route;
  const method: unknown = declaration?.method;
  const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : '?');
  return `${entry.name} — ${text(route)} (${text(method)})`;
}

export function routeLabel(entry: HandlerEntry): string {
  const declaration = declarationOf(entry.record);
  return `${declaration?.route ?? '?'} (${declaration?.method ?? '?'})`;
}

export interface LibraryDoors {
  search(query: string, filters: { hooks: string[] }, limit: number): Promise<{ id: string }[]>;
  load(id: string): Promise<unknown>;
}

/**
 * The registry's handler records, then the library's (searched by the handler hook and loaded whole), ordered
 * by id. A failed search or load keeps what was collected.
 */
export async function collectHandlerList(
  registry: Readonly<Record<string, SnippetV2>>,
  doors: LibraryDoors,
): Promise<HandlerEntry[]> {
  const found = new Map<string, HandlerEntry>();
  for (const [id, record] of Object.entries(registry)) {
    if (declarationOf(record) !== null) found.set(id, { id, name: String(record.name ?? id), record });
  }
  let hits: { id: string }[] = [];
  try {
    hits = await doors.search('', { hooks: [HANDLER_HOOK] }, 50);
  } catch {
    hits = [];
  }
  for (const hit of hits) {
    if (typeof hit?.id !== 'string' || found.has(hit.id) || Object.prototype.hasOwnProperty.call(registry, hit.id))
      continue;
    try {
      const record = (await doors.load(hit.id)) as SnippetV2 | null;
      if (record !== null && declarationOf(record) !== null)
        found.set(hit.id, { id: hit.id, name: String(record.name ?? hit.id), record });
    } catch {
      // Keep what was collected.
    }
  }
  return [...found.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

// ---- Forms -----------------------------------------------------------------------------------------------

export type FormElement = Extract<Element, { type: 'form' }>;

export function formsOf(tree: ElementTree): FormElement[] {
  return walkTree(tree).filter((element): element is FormElement => element.type === 'form');
}

export function formLabel(form: FormElement): string {
  const action = typeof form.props?.action === 'string' ? form.props.action : '';
  const method = typeof form.props?.method === 'string' ? form.props.method.toUpperCase() : '';
  return `${form.name} — posts to ${action} (${method})`;
}

/** The form's submit binding that reaches an endpoint, if any. */
export function boundEndpoint(form: Element): { id: string; action: string } | null {
  const bindings = Array.isArray(form.bindings) ? form.bindings : [];
  const found = bindings.find(
    (binding) => binding.trigger?.event === 'submit' && binding.endpoint !== undefined && binding.endpoint !== null,
  );
  return found === undefined ? null : { id: found.id, action: String(found.action) };
}

/** The tree to commit, or null with the sentence why not. */
export type BindOutcome = Answer<'tree', ElementTree>;

/** The binding of a form to a chosen handler, checked; the tree to commit, or the sentence why not. */
export function bindFormToHandler(
  tree: ElementTree,
  formId: string,
  handlerId: string,
  handlers: readonly HandlerEntry[],
): BindOutcome {
  const entry = handlers.find((each) => each.id === handlerId);
  if (entry === undefined)
    return { tree: null, refused: 'That handler is no longer in the library, so it cannot be bound to a form.' };
  const declaration = declarationOf(entry.record);
  const id = asSnippetId(entry.id);
  if (declaration === null || id === null)
    return { tree: null, refused: 'This handler declares no route and method, so it cannot be bound to a form.' };
  const draft: BindingDraft = {
    trigger: { element: formId as BindingDraft['trigger']['element'], event: 'submit' },
    action: id,
    targets: [],
    params: { [ORIGIN_PARAM]: 'library' },
    endpoint: { method: declaration.method, url: declaration.route, contentType: HANDLER_CONTENT_TYPE },
    isManual: false,
  };
  const library = Object.fromEntries(handlers.map((each) => [each.id, each.record]));
  const errors = bindingErrorsFor(draft, tree, library);
  if (errors.length > 0) return { tree: null, refused: errors.map((error) => error.message).join(' ') };
  const form = pageElements(tree).get(formId);
  const existing = form === undefined ? null : boundEndpoint(form);
  if (existing !== null) return { tree: updateBinding(tree, existing.id, draft), refused: NOT_REFUSED };
  return { tree: addBinding(tree, draft).tree, refused: NOT_REFUSED };
}

// ---- The handler test ------------------------------------------------------------------------------------

/**
 * The body the test starts from: the first form posting to the handler's route with its method that
 * declares fields, one member per field; otherwise "{}".
 */
export function seedRequestBody(tree: ElementTree, declaration: Pick<HandlerDeclaration, 'route' | 'method'>): string {
  const method = declaration.method.toLowerCase();
  for (const form of formsOf(tree)) {
    const fields: FieldDescriptor[] = Array.isArray(form.schema) ? form.schema : [];
    if (form.props?.action !== declaration.route || form.props?.method !== method || fields.length === 0) continue;
    const body: Record<string, string | boolean> = {};
    for (const field of fields) {
      body[field.name] = field.type === 'checkbox' ? false : field.type === 'hidden' ? (field.value ?? '') : '';
    }
    return JSON.stringify(body, null, 2);
  }
  return '{}';
}

/**
 * Where the handler test ran: always on a SQLite file made for the run, whatever the site's driver, so a
 * result is never read as a check of the site's MySQL database.
 */
export function handlerTestDatabaseNote(driver: DbDriver | undefined): string {
  return driver === 'mysql'
    ? "The test ran on a throw-away SQLite database made for it, not on the site's MySQL database: nothing it wrote is kept."
    : 'The test ran on a throw-away SQLite database made for it: nothing it wrote is kept.';
}

/** The body as the host takes it: blank is no body; anything else must parse, or the sentence. */
export function requestBodyFor(text: string): { payloadJson: string } | { refused: string } {
  if (text.trim() === '') return { payloadJson: '' };
  try {
    JSON.parse(text);
  } catch {
    return { refused: BODY_NOT_JSON };
  }
  return { payloadJson: text };
}

/** The handler's answer as the report reads it: success and message of a JSON object, or null for raw text. */
export function handlerAnswer(response: string | null): string | null {
  if (response === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(response);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  const answer = parsed as Record<string, unknown>;
  if (!('success' in answer) && !('message' in answer)) return null;
  const message = answer.message === undefined || answer.message === null ? '' : answerText(answer.message);
  return `Handler answered: success=${answerText(answer.success)}, message=${message}`;
}

/** A value of the answer as written: a text as it is, anything else (a list of field errors) as its JSON. */
function answerText(value: unknown): string {
  return typeof value === 'string' || value === undefined ? String(value) : JSON.stringify(value);
}

export function toBase64Utf8(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

export function migrationLine(
  report: { ok: boolean; detail: string; created: string[]; existing: string[] } | null,
): string {
  if (report === null) return 'No local migration has run in this session.';
  if (report.ok) {
    return `Local migration (SQLite): created ${report.created.length} table(s), ${report.existing.length} already existed and were left as they were.`;
  }
  return `Local migration (SQLite) failed: ${report.detail}`;
}
