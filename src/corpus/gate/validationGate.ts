// The validation gate: the mechanical checks a record, or a corpus of records, passes before it counts as fit
// for the library. Four stages in order: structure, syntax, static, linkage. It runs only checks that are fast
// and write nothing, and never throws for a bad record: every defect is a finding. The lint and analyser
// tools need a local Node runtime the web view does not carry, so their skips are warnings, never silence.

import { isPlainRecord } from '../../ir/own';
import { isRefused } from '../../ir/refusal';
import { readConsentDeclaration } from '../consent';
import { dataFileIsJson, dataFileName, renderDataContent } from '../dataFiles';
import { resolveHookList } from '../hooks';
import { consumesPublishedProperty, participationProperties } from '../scopeDeclarations';
import { checkLinkage as linkedRoles, detectConflicts, unresolvedScripts } from '../snippetConflicts';
import type { SnippetV2 } from '../snippetRecord';
import { hasForbiddenUrlScheme } from '../templateEscaping';
import {
  RESERVED_PLACEHOLDER_NAMES,
  findPlaceholders,
  render,
  snippetDefaultsContext,
  type TemplateLanguage,
} from '../templateLanguage';
import { checkCssBalance, checkHtmlBalance } from './balance';
import { validate as validateSchema } from './snippetSchema.generated';

export { checkCssBalance, checkHtmlBalance };

export type GateStage = 'structural' | 'syntax' | 'static' | 'linkage' | 'render';

export interface GateFinding {
  snippetId: string;
  stage: GateStage;
  severity: 'error' | 'warning';
  message: string;
}

export interface GateResult {
  findings: GateFinding[];
  errorCount: number;
  warningCount: number;
  stagesExecuted: GateStage[];
}

export interface GateOptions {
  /** The set is a corpus that ships together: requirements are resolved against it. */
  corpus?: boolean;
  /** Every record of the run is a page fragment (read only by the tool checks). */
  fragment?: boolean;
}

export const LINT_SKIPPED =
  'javascript and php lint skipped: the mechanical toolchains run in Node, which this runtime does not carry';
export const STATIC_SKIPPED = 'static analysis skipped: the analyser runs in Node, which this runtime does not carry';

/** The PHP runtime's own files in an exported site; a record's data or payload file may not take their names. */
export const RUNTIME_PHP_FILES: readonly string[] = ['mx-config.php', 'mx-pdo.php', 'mx-handlers.php', 'mx-routes.php'];

// Roles a record can provide; a requirement naming one is a role, not a snippet id.
const PROVIDABLE_ROLES = new Set(['linked.trigger', 'linked.target', 'linked.endpoint', 'handler']);
const CODE_SLOTS = ['html_code', 'css_code', 'javascript_code', 'php_code', 'sql_code', 'data_code'];

/** No local tool runtime can be loaded in the application. */
export const hasPhp = false;

const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
const idOf = (record: unknown): string =>
  isPlainRecord(record) && typeof record.id === 'string' ? record.id : '(no id)';
const slotsOf = (record: SnippetV2): Record<string, unknown> =>
  isPlainRecord(record.code_blocks) ? record.code_blocks : {};
const parametersOf = (record: SnippetV2): Array<Record<string, unknown>> =>
  Array.isArray(record.parameters) ? (record.parameters as unknown[]).filter(isPlainRecord) : [];

function finding(
  snippetId: string,
  stage: GateStage,
  message: string,
  severity: 'error' | 'warning' = 'error',
): GateFinding {
  return { snippetId, stage, severity, message };
}

function schemaMessages(record: unknown): string[] {
  if (validateSchema(record)) return [];
  return (validateSchema.errors ?? []).map(
    (error) => `schema: ${error.instancePath || '/'} ${error.message ?? 'is not valid'}`,
  );
}

/** A file name that would leave the site folder, name the folder itself, or replace the runtime's PHP. */
function unsafeFileName(name: string): string | null {
  const trimmed = name.trim();
  if (trimmed === '.' || trimmed === '..') return `names the folder '${trimmed}' instead of a file`;
  if (RUNTIME_PHP_FILES.includes(trimmed.toLowerCase()))
    return `takes the name of the site runtime's own file '${trimmed}'`;
  return null;
}

export function checkScopeParticipation(record: SnippetV2): GateFinding[] {
  const css = slotsOf(record).css_code;
  const stylesheet = typeof css === 'string' ? css : '';
  return participationProperties(record)
    .filter((property) => !consumesPublishedProperty(stylesheet, property))
    .map((property) =>
      finding(
        idOf(record),
        'structural',
        `scope declares '${property}' but record '${idOf(record)}' does not consume var(--mx-inh-${property}) in its CSS`,
      ),
    );
}

function structureOf(record: SnippetV2, ids: ReadonlySet<string>): GateFinding[] {
  const id = idOf(record);
  const out: string[] = [];
  const warnings: string[] = [];
  if (!isPlainRecord(record)) return [finding(id, 'structural', 'schema: / must be object')];
  out.push(...schemaMessages(record));

  const hookNames = (Array.isArray(record.hooks) ? record.hooks : []).map((hook) =>
    isPlainRecord(hook) ? hook.name : hook,
  );
  for (const name of hookNames) {
    if (resolveHookList([name]).unresolved.length > 0) out.push(`hook '${String(name)}' is not in the taxonomy`);
  }

  const parameters = parametersOf(record);
  for (const p of parameters) {
    const name = String(p.name);
    if (p.type === 'range' && (p.min === null || p.max === null))
      out.push(`parameter '${name}' is a range without min/max`);
    if (p.type === 'enum' && texts(p.options).length === 0) out.push(`parameter '${name}' is an enum without options`);
    if (p.type === 'url' && typeof p.default === 'string' && hasForbiddenUrlScheme(p.default)) {
      out.push(`parameter '${name}' has a default with a forbidden URL scheme`);
    }
  }
  const names = parameters.map((p) => p.name).filter((name): name is string => typeof name === 'string');
  for (const name of new Set(names.filter((name, i) => names.indexOf(name) !== i))) {
    out.push(`two parameters are named '${name}'; one placeholder cannot stand for both`);
  }

  const regions = new Set(
    (Array.isArray(record.regions) ? record.regions : []).filter(isPlainRecord).map((region) => String(region.name)),
  );
  const used = new Set<string>();
  const slots = slotsOf(record);
  for (const slot of CODE_SLOTS) {
    const source = slots[slot];
    if (typeof source !== 'string') continue;
    for (const ref of findPlaceholders(source)) {
      if (ref.region !== undefined) {
        if (!regions.has(ref.region)) out.push(`${slot} references {{region:${ref.region}}} but no region declares it`);
        continue;
      }
      used.add(ref.name);
      if (!RESERVED_PLACEHOLDER_NAMES.includes(ref.name) && !names.includes(ref.name)) {
        out.push(`${slot} references {{${ref.name}}} but no parameter declares it`);
      }
    }
  }
  for (const name of names)
    if (!used.has(name)) warnings.push(`parameter '${name}' is declared but never referenced in the code`);

  for (const entry of [...texts(record.requires), ...texts(record.substitutable_for)]) {
    if (entry.startsWith('linked.') || PROVIDABLE_ROLES.has(entry) || ids.has(entry)) continue;
    out.push(`references unknown snippet '${entry}'`);
  }

  const consent = readConsentDeclaration(record.consent);
  if (isRefused(consent)) out.push(consent.refused);

  if (typeof slots.data_code === 'string' && slots.data_code.trim() !== '') {
    const problem = unsafeFileName(dataFileName(record));
    if (problem !== null) out.push(`data file name ${problem}`);
  }
  if (isPlainRecord(record.navigation) && typeof record.navigation.payloadFile === 'string') {
    const problem = unsafeFileName(record.navigation.payloadFile);
    if (problem !== null) out.push(`navigation payload file ${problem}`);
  }

  const findings = out.map((message) => finding(id, 'structural', message));
  findings.push(...checkScopeParticipation(record));
  if (isPlainRecord(record.mobile) && record.mobile.state === 'fixed') {
    const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
    if (blank(record.mobile.reason))
      findings.push(finding(id, 'structural', 'mobile state is fixed but no reason is declared'));
    if (blank(record.mobile.fallback)) {
      findings.push(finding(id, 'structural', 'mobile state is fixed but no fallback behaviour is declared'));
    }
  }
  findings.push(...warnings.map((message) => finding(id, 'structural', message, 'warning')));
  return findings;
}

export function checkStructure(snippets: readonly SnippetV2[]): GateFinding[] {
  const ids = new Set(snippets.map(idOf));
  const findings = snippets.flatMap((record) => structureOf(record, ids));
  // JSON data files share one folder: two records may not both write one.
  const claims = new Map<string, string[]>();
  for (const record of snippets) {
    if (!isPlainRecord(record)) continue;
    const data = slotsOf(record).data_code;
    if (typeof data !== 'string' || data.trim() === '') continue;
    const name = dataFileName(record);
    if (!dataFileIsJson(name)) continue;
    const owners = claims.get(name) ?? [];
    if (!owners.includes(idOf(record))) owners.push(idOf(record));
    claims.set(name, owners);
  }
  for (const [name, owners] of claims) {
    if (owners.length > 1) {
      findings.push(
        finding(owners[0], 'structural', `two records claim the same JSON data file '${name}': ${owners.join(', ')}`),
      );
    }
  }
  return findings;
}

function rendered(record: SnippetV2, slot: string, language: TemplateLanguage): string {
  const source = slotsOf(record)[slot];
  if (typeof source !== 'string') return '';
  try {
    return render(source, snippetDefaultsContext(record), language).text;
  } catch {
    return source;
  }
}

export function checkSyntax(snippets: readonly SnippetV2[]): GateFinding[] {
  const findings: GateFinding[] = [];
  for (const record of snippets) {
    if (!isPlainRecord(record)) continue;
    const id = idOf(record);
    const html = checkHtmlBalance(rendered(record, 'html_code', 'html'));
    if (html.error !== null) findings.push(finding(id, 'syntax', `html: ${html.error}`));
    if (html.warning !== null) findings.push(finding(id, 'syntax', `html: ${html.warning}`, 'warning'));
    const css = checkCssBalance(rendered(record, 'css_code', 'css'));
    if (css !== null) findings.push(finding(id, 'syntax', `css: ${css}`));
    const data = slotsOf(record).data_code;
    if (typeof data === 'string' && data.trim() !== '' && dataFileIsJson(dataFileName(record))) {
      try {
        JSON.parse(renderDataContent(record, data));
      } catch (error) {
        findings.push(finding(id, 'syntax', `data: ${(error as Error).message}`));
      }
    }
  }
  findings.push(finding('corpus', 'syntax', LINT_SKIPPED, 'warning'));
  return findings;
}

export function checkStatic(_snippets: readonly SnippetV2[], _options: GateOptions = {}): GateFinding[] {
  return [finding('corpus', 'static', STATIC_SKIPPED, 'warning')];
}

export function checkLinkage(snippets: readonly SnippetV2[], options: GateOptions = {}): GateFinding[] {
  const records = snippets.filter(isPlainRecord) as SnippetV2[];
  const findings: GateFinding[] = [];
  for (const conflict of detectConflicts(records)) {
    findings.push(finding(conflict.culprits[0] ?? 'corpus', 'linkage', conflict.message, 'warning'));
  }
  if (options.corpus === true) {
    for (const error of [...linkedRoles(records), ...unresolvedScripts(records)]) {
      findings.push(finding(error.culprits[0] ?? 'corpus', 'linkage', error.message));
    }
  }
  for (const record of records) {
    const linkedHook = (Array.isArray(record.hooks) ? record.hooks : []).some(
      (hook) => isPlainRecord(hook) && typeof hook.name === 'string' && hook.name.startsWith('linked.'),
    );
    if (linkedHook && texts(record.provides).length === 0) {
      findings.push(
        finding(idOf(record), 'linkage', 'declares a linked.* hook but no provides role for the linker', 'warning'),
      );
    }
  }
  return findings;
}

export async function runGate(snippets: readonly SnippetV2[], options: GateOptions = {}): Promise<GateResult> {
  const findings = [
    ...checkStructure(snippets),
    ...checkSyntax(snippets),
    ...checkStatic(snippets, options),
    ...checkLinkage(snippets, options),
  ];
  return {
    findings,
    errorCount: findings.filter((f) => f.severity === 'error').length,
    warningCount: findings.filter((f) => f.severity === 'warning').length,
    stagesExecuted: ['structural', 'syntax', 'static', 'linkage'],
  };
}
