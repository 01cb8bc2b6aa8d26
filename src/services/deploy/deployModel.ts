// The deploy panel's pure parts: the new-target draft, connection facts, the host-key refusal readers, the
// static PHP screen, and the assembly of the files a deploy uploads. The assembly takes the export's own plan
// and site files, so a deploy uploads byte for byte what an export of the same site writes.
import { migrateStatements, type Schema, type TableDescriptor } from '../../backend';
import { declaredSchema } from '../../compiler/php/configFile';
import type { ResolvedHandler } from '../../compiler/php/handlers';
import type { DataFile } from '../../compiler/types';
import type { DeployFile, DeployProtocol, DeployReport, DeployTargetConfig, ExportMode } from '../../ipc/types';
import { checkPage, type PageGateFinding } from '../export/pageGate';
import { toBase64Utf8, type PlannedPageExport } from '../export/siteExport';

export const DEPLOY_EVENTS = {
  progress: 'deploy-progress',
  streamFor: (jobId: string) => `deploy-progress-${jobId}`,
} as const;

export const HOST_KEY_REFUSAL_MARKER = "The server's host key has changed";

export const DEFAULT_PORTS: Readonly<Record<DeployProtocol, number>> = { ftp: 21, sftp: 22 };

export const PORT_SENTENCE = 'The port must be a whole number between 1 and 65535.';

export const FTP_WARNING =
  "FTP sends the password in cleartext by the protocol's own design; prefer SFTP when your host supports it.";

function randomWhole(): number {
  return Math.floor(Math.random() * 100_000);
}

/**
 * A new target draft. It starts on SFTP and its port: plain FTP sends the password in clear, so it is the
 * user's explicit choice, never the default.
 */
export function emptyTarget(now: number = Date.now()): DeployTargetConfig {
  return {
    id: `target-${now}-${randomWhole()}`,
    name: '',
    protocol: 'sftp',
    host: '',
    port: DEFAULT_PORTS.sftp,
    username: '',
    remotePath: '',
  };
}

export function newDeployJobId(now: number = Date.now()): string {
  return `deploy-${now}-${randomWhole()}`;
}

/** The facts a connection test depends on; a verdict reached with other facts no longer holds. */
export function connectionFacts(target: DeployTargetConfig): string {
  return [target.protocol, target.host, String(target.port), target.username, target.remotePath].join('|');
}

/** "sftp://me@host:22": where a target's password goes, as the host names a destination. */
export function destinationText(target: DeployTargetConfig): string {
  const host = target.host.includes(':') && !target.host.startsWith('[') ? `[${target.host}]` : target.host;
  const login = target.username === '' ? '' : `${target.username}@`;
  return `${target.protocol}://${login}${host}:${target.port}`;
}

/** Whether an edit points the target at another server: the saved password is not sent there. */
export function destinationChanged(saved: DeployTargetConfig, draft: DeployTargetConfig): boolean {
  return (
    saved.protocol !== draft.protocol ||
    saved.host !== draft.host ||
    saved.port !== draft.port ||
    saved.username !== draft.username
  );
}

export const PASSWORD_SAVED = 'Password saved in the keychain';
export const PASSWORD_NOT_SET = 'Password not set';

/**
 * The form's password line. The host sends a saved password only to the destination it was saved for, so after an
 * edit of the host, port, login or protocol (or once saved that way) the form asks for it again until it is typed.
 */
export function passwordBadge(
  stored: 'saved' | 'other-destination' | 'missing',
  edited: boolean,
  typed: boolean,
  destination: string,
): { text: string; retype: boolean } {
  const again = `The password must be entered again for the new destination ${destination}: the saved one is only sent to the server it was saved for, and nothing is sent to ${destination} until it is entered.`;
  if (stored === 'saved' && !edited) return { text: PASSWORD_SAVED, retype: false };
  if (stored === 'missing') return { text: PASSWORD_NOT_SET, retype: false };
  if (typed) return { text: `The typed password will be saved for ${destination}.`, retype: false };
  return { text: again, retype: true };
}

/** The port a protocol switch leaves: the new default only when the port still holds the old default. */
export function portAfterSwitch(port: number, from: DeployProtocol, to: DeployProtocol): number {
  return port === DEFAULT_PORTS[from] ? DEFAULT_PORTS[to] : port;
}

/** A typed port as a whole number from 1 to 65535, or null (an empty text counts as none). */
export function wholePort(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const port = Number(trimmed);
  return port >= 1 && port <= 65535 ? port : null;
}

export function isHostKeyRefusal(message: string): boolean {
  return message.includes(HOST_KEY_REFUSAL_MARKER);
}

/** The fingerprint the server presented, as the refusal names it after "Presented key: ". */
export function presentedHostKeyFrom(message: string): string | null {
  const found = /Presented key: (SHA256:[A-Za-z0-9+/=]+)/.exec(message);
  return found === null ? null : found[1]!;
}

/** One line of a shown report: an uploaded file, a file that failed alone, or one sentence that stopped several. */
export type ReportRow =
  | { kind: 'ok'; path: string }
  | { kind: 'failed'; path: string; error: string }
  | { kind: 'shared'; error: string; paths: string[] };

/**
 * The report's entries as the panel shows them: a sentence shared by several files (a refused connection, an
 * unusable remote folder, the deadline) is told once, where its first file stood, with the files it stopped. The
 * host's report keeps one entry per file.
 */
export function reportRows(report: DeployReport): ReportRow[] {
  const count = new Map<string, number>();
  for (const entry of report.entries)
    if (!entry.ok && entry.error !== null) count.set(entry.error, (count.get(entry.error) ?? 0) + 1);
  const rows: ReportRow[] = [];
  const told = new Map<string, { kind: 'shared'; error: string; paths: string[] }>();
  for (const entry of report.entries) {
    if (entry.ok) {
      rows.push({ kind: 'ok', path: entry.path });
      continue;
    }
    const error = entry.error ?? 'unknown reason';
    if ((count.get(error) ?? 0) < 2) {
      rows.push({ kind: 'failed', path: entry.path, error });
      continue;
    }
    const group = told.get(error);
    if (group !== undefined) {
      group.paths.push(entry.path);
      continue;
    }
    const row = { kind: 'shared' as const, error, paths: [entry.path] };
    told.set(error, row);
    rows.push(row);
  }
  return rows;
}

/** The first host-key refusal among a report's failures, which the panel raises as its host-key issue. */
export function hostKeyRefusalIn(report: DeployReport): string | null {
  const found = report.entries.find((entry) => !entry.ok && entry.error !== null && isHostKeyRefusal(entry.error));
  return found?.error ?? null;
}

// ---- The static PHP screen -------------------------------------------------------------------------------

type Mode = 'code' | 'single' | 'double' | 'line' | 'block';

const OPEN_KIND: Partial<Record<Mode, string>> = {
  single: 'single-quoted string',
  double: 'double-quoted string',
  block: 'block comment',
};

const PAIRS = [
  { open: '{', close: '}', noun: 'brace' },
  { open: '(', close: ')', noun: 'parenthesis' },
  { open: '[', close: ']', noun: 'square bracket' },
] as const;

/**
 * The first structural problem of a PHP text, or null. A screen and not a parser: it catches a file cut short
 * or a bracket lost on the way, the same with or without a PHP runtime.
 */
export function phpLintProblem(content: string): string | null {
  if (!content.trimStart().startsWith('<?php')) return 'the text does not start with the <?php opening tag';
  let mode: Mode = 'code';
  const depth = [0, 0, 0];
  let underflow: string | null = null;
  for (let i = 0; i < content.length; i++) {
    const c = content[i]!;
    switch (mode) {
      case 'single':
      case 'double':
        if (c === '\\') i++;
        else if (c === (mode === 'single' ? "'" : '"')) mode = 'code';
        break;
      case 'line':
        if (c === '\n') mode = 'code';
        break;
      case 'block':
        if (c === '*' && content[i + 1] === '/') {
          mode = 'code';
          i++;
        }
        break;
      case 'code': {
        const next = content[i + 1];
        if (c === '#' || (c === '/' && next === '/')) mode = 'line';
        else if (c === '/' && next === '*') {
          mode = 'block';
          i++;
        } else if (c === "'") mode = 'single';
        else if (c === '"') mode = 'double';
        else {
          for (let p = 0; p < PAIRS.length; p++) {
            const pair = PAIRS[p]!;
            if (c === pair.open) depth[p]!++;
            else if (c === pair.close) {
              depth[p]!--;
              if (depth[p]! < 0 && underflow === null) underflow = pair.noun;
            }
          }
        }
        break;
      }
    }
  }
  const open = OPEN_KIND[mode];
  if (open !== undefined) return `a ${open} opened and never closed, so the file was probably cut short`;
  if (underflow !== null) return `a closing ${underflow} has no opening one`;
  for (let p = 0; p < PAIRS.length; p++) {
    if (depth[p]! > 0) return `${depth[p]} ${PAIRS[p]!.noun}(s) opened and never closed`;
  }
  return null;
}

// ---- Assembly --------------------------------------------------------------------------------------------

export interface DeployRefusal {
  name: string;
  fileName: string;
  findings: PageGateFinding[];
}

export interface DeployAssembly {
  files: DeployFile[];
  refused: DeployRefusal[];
  phpRefusals: string[];
}

/**
 * The files a deploy uploads, in upload order: each planned page that passes its planning and the page gate
 * (with its stylesheet and script in "multi-file" mode), then the site-wide files exactly as the export
 * writes them (`siteExtraFiles` of the export's gathering). A generated PHP file that fails the screen is
 * left out with a sentence, and the panel refuses the whole deploy.
 */
export function assembleDeployFiles(
  planned: readonly PlannedPageExport[],
  mode: ExportMode = 'single-file',
  extraFiles: readonly DataFile[] = [],
): DeployAssembly {
  const files: DeployFile[] = [];
  const refused: DeployRefusal[] = [];
  const phpRefusals: string[] = [];
  const add = (path: string, content: string) => files.push({ path, contentBase64: toBase64Utf8(content) });
  for (const entry of planned) {
    if (entry.refusal.length > 0) {
      refused.push({ name: entry.meta.name, fileName: entry.fileName, findings: entry.refusal });
      continue;
    }
    const gate = entry.gate ?? checkPage(entry.input);
    if (gate.errorCount > 0) {
      refused.push({ name: entry.meta.name, fileName: entry.fileName, findings: gate.findings });
      continue;
    }
    add(`${entry.fileName}.html`, entry.input.documentHtml);
    if (mode === 'multi-file') {
      add(`${entry.fileName}.css`, entry.input.css);
      add(`${entry.fileName}.js`, entry.input.js);
    }
  }
  for (const file of extraFiles) {
    if (file.fileName.toLowerCase().endsWith('.php')) {
      const problem = phpLintProblem(file.content);
      if (problem !== null) {
        phpRefusals.push(
          `The generated PHP file ${file.fileName} failed the syntax screen: ${problem}; the deploy was refused.`,
        );
        continue;
      }
    }
    add(file.fileName, file.content);
  }
  return { files, refused, phpRefusals };
}

/** The sentence that refuses a deploy, or null when the assembly refused nothing. */
export function deployRefusalSentence(assembly: Pick<DeployAssembly, 'refused' | 'phpRefusals'>): string | null {
  const parts: string[] = [];
  if (assembly.refused.length > 0) {
    const names = assembly.refused.map((r) => `${r.name} (${r.fileName})`).join(', ');
    parts.push(
      `${assembly.refused.length} page(s) failed the gate and the deploy was refused: ${names}. Fix them in the editor; deploy has no per-page skip.`,
    );
  }
  parts.push(...assembly.phpRefusals);
  return parts.length === 0 ? null : parts.join(' ');
}

export const NOTHING_TO_PROVISION =
  "Nothing was provisioned: neither the Backend panel's schema nor a handler placed on the site declares a table.";

/**
 * The statements provisioning runs on MySQL: the Backend panel's tables, then the tables the site's placed
 * handlers declare (the ones the exported runtime writes to), each once, the panel's own winning a name. A
 * handler's table the runtime would not create is left out here too. Throws the refusal sentence.
 */
export function provisionStatements(schema: Schema | undefined, handlers: readonly ResolvedHandler[]): string[] {
  const tables = [...(Array.isArray(schema?.tables) ? schema.tables : [])];
  const taken = new Set(tables.map((table) => String(table.name).toLowerCase()));
  for (const table of declaredSchema(handlers, 'mysql').tables) {
    if (taken.has(table.name.toLowerCase())) continue;
    taken.add(table.name.toLowerCase());
    tables.push(table as TableDescriptor);
  }
  if (tables.length === 0) throw new Error(NOTHING_TO_PROVISION);
  return migrateStatements({ tables }, 'mysql');
}
