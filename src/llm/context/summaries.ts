// The texts of the context slices: one element, the page's dependency manifest, one library hit, and the
// delivery report of the site. Each is plain lines a model can read, built only from what the caller holds.

import type { DependencyManifest } from '../../compiler/dependencyManifest';
import type { SnippetRegistry, SnippetV2 } from '../../corpus/snippetRecord';
import type { LibraryHit } from '../../ipc/types';
import type { Element, ElementType, ScalingPlan } from '../../ir/types';
import { DELIVERY_BLOCK_FORMAT, DELIVERY_BLOCK_LANGUAGE } from '../review/proposals';
import type { ContextDelivery } from './types';

/** The handover's sentence that the application does not control the deployment (the export's own words). */
export const NO_CONTROL_SENTENCE =
  'This application does not control the deployment. It wrote the files and, when you deploy, it uploads them; what your hosting provider does with them — the PHP version, the domain, the database, the mail settings — is something you set on the host yourself, and nothing here can check it for you.';

/** Element types whose records carry a property bag. */
const TYPES_WITH_PROPS: ReadonlySet<ElementType> = new Set<ElementType>([
  'div',
  'text',
  'button',
  'image',
  'list',
  'form',
  'icon',
  'video',
  'link',
]);

const json = (value: unknown): string => JSON.stringify(value ?? null);
const texts = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

function requirementState(satisfied: unknown): string {
  if (satisfied === true) return 'satisfied';
  if (satisfied === false) return 'unmet';
  return 'unanswered';
}

function snippetLine(record: SnippetV2): string {
  const deps = texts(record.dependencies);
  return (
    `snippet ${record.id}: ${record.name} (${record.category} / ${record.subcategory}) — ${record.description}; ` +
    `mobile: ${record.mobile?.state ?? 'unknown'}; ${deps.length === 0 ? 'no dependencies' : `dependencies: ${deps.join(', ')}`}`
  );
}

export function elementSummary(element: Element, registry: SnippetRegistry, scalingPlan?: ScalingPlan | null): string {
  const lines = [`element ${element.id} "${element.name}" — type: ${element.type}, kind: ${element.kind}`];
  const style = element.style;
  lines.push(
    style === undefined || style === null || Object.keys(style).length === 0
      ? 'style: none declared'
      : `style: ${json(style)}`,
  );
  if (TYPES_WITH_PROPS.has(element.type)) lines.push(`props: ${json(element.props ?? {})}`);
  lines.push(`params: ${json(element.params ?? {})}`);
  const bindings = Array.isArray(element.bindings) ? element.bindings : [];
  lines.push(
    bindings.length === 0
      ? 'bindings: none'
      : `bindings: ${bindings
          .map((b) => {
            const targets = Array.isArray(b.targets) ? b.targets : [];
            return `${b.trigger?.event} -> ${b.action} (${targets.length === 0 ? 'no targets' : `targets ${targets.join(', ')}`})`;
          })
          .join('; ')}`,
  );
  const requires = Array.isArray(element.requires) ? element.requires : [];
  lines.push(
    requires.length === 0
      ? 'requirements: none'
      : `requirements: ${requires.map((r) => `${r.role} (${requirementState(r.satisfied)})`).join('; ')}`,
  );
  if (element.kind === 'anchored' && element.anchor !== undefined) {
    const a = element.anchor;
    lines.push(`anchor: ${a.strategy} — left ${a.left}, top ${a.top}, width ${a.width}, height ${a.height}`);
  }
  for (const decision of scalingPlan?.decisions ?? []) {
    if (decision.elementId === element.id && !decision.resolved)
      lines.push(`scaling at ${decision.target}: ${decision.kind} (unresolved)`);
  }
  const snippetId = element.snippetId;
  if (typeof snippetId === 'string' && Object.prototype.hasOwnProperty.call(registry, snippetId)) {
    const record = registry[snippetId];
    if (record !== undefined) lines.push(snippetLine(record));
  }
  lines.push(`children: ${Array.isArray(element.children) ? element.children.length : 0}`);
  return lines.join('\n');
}

export function manifestSummary(manifest: DependencyManifest): string {
  const lines = [
    `requirements: ${manifest.entries.length}; unresolved: ${manifest.unresolved.length}; conflicts: ${manifest.conflicts.length}`,
  ];
  for (const entry of manifest.entries) {
    const owners = entry.owners.map((o) => o.elementName).filter((n) => n !== '');
    lines.push(
      `- ${entry.role} [${entry.provision}] ${entry.satisfied ? 'satisfied' : 'unresolved'} — required by ${owners.length === 0 ? 'no named element' : owners.join(', ')}`,
    );
  }
  for (const conflict of manifest.conflicts) lines.push(`conflict: ${conflict.message}`);
  return lines.join('\n');
}

const CODE_SLOTS = ['html_code', 'css_code', 'javascript_code', 'php_code', 'sql_code'] as const;

/**
 * One library hit. The record body is added only for a snippet the page does not already use: a placed
 * snippet's code is in the compiled page already and is not sent twice.
 */
export function librarySliceContent(hit: LibraryHit, registry: SnippetRegistry, placed: ReadonlySet<string>): string {
  const types = texts(hit.parameterTypes);
  const lines = [
    `${hit.name} (${hit.category} / ${hit.subcategory}) — id ${hit.id}`,
    hit.description,
    `mobile: ${hit.mobileState}; parameters: ${hit.parameterCount}${types.length > 0 ? ` (${types.join(', ')})` : ''}; checks: ${
      hit.validationState ?? hit.verdict ?? 'unverified'
    }`,
  ];
  for (const [label, list] of [
    ['tags', hit.tags],
    ['hooks', hit.hooks],
    ['dependencies', hit.dependencies],
  ] as const) {
    const names = texts(list);
    if (names.length > 0) lines.push(`${label}: ${names.join(', ')}`);
  }
  const record = Object.prototype.hasOwnProperty.call(registry, hit.id) ? registry[hit.id] : undefined;
  if (!placed.has(hit.id) && record !== undefined) {
    lines.push('', '-- record body, from the project registry --');
    const blocks = record.code_blocks ?? ({} as SnippetV2['code_blocks']);
    let any = false;
    for (const slot of CODE_SLOTS) {
      const code = blocks[slot];
      if (code === null || code === undefined) continue;
      any = true;
      lines.push(`${slot}:`, code);
    }
    if (!any) lines.push('(the record carries no code blocks)');
  }
  return lines.join('\n');
}

function fileLine(file: ContextDelivery['files'][number]): string[] {
  // A file a placed record writes in its place is not the application's to write either.
  const state =
    file.state === 'turned-off'
      ? 'turned off for this site, so it is not written.'
      : file.state === 'not-applicable' || file.state === 'not-written'
        ? 'not written.'
        : 'written.';
  const lines = [
    `- ${file.fileName} (kind ${file.kind}) — ${state}`,
    `  ${file.reason}`,
    file.removable
      ? '  The user can delete it without breaking the site.'
      : '  The site needs it: deleting it breaks the forms that post to it.',
  ];
  if (file.detail !== undefined) lines.push(`  ${file.detail}`);
  return lines;
}

export function deliveryReport(delivery: ContextDelivery): string {
  const lines = [
    `Delivery report for the site "${delivery.siteName}".`,
    `Public address: ${delivery.publicAddress ?? '(not set — the site has no public address yet)'}`,
    `Folder on the host: ${delivery.hostFolder ?? '(not set — the folder the provider requires is yours to say)'}`,
    '',
    'The files the application attached to this site:',
  ];
  for (const file of delivery.files) lines.push(...fileLine(file));
  lines.push('', 'What is still to do on the host:');
  delivery.steps.forEach((step, index) => {
    const state = step.done
      ? 'the application has already done it'
      : step.ticked
        ? 'the user has ticked it off'
        : 'not done yet';
    lines.push(`${index + 1}. ${step.label} — ${state}`, `   ${step.detail}`);
  });
  lines.push('', NO_CONTROL_SENTENCE, '');
  lines.push(
    [
      "These facts are the site's, and they are changeable: a generated file can be turned off for the site, or turned back on.",
      `To propose one, write a single fenced block tagged ${DELIVERY_BLOCK_LANGUAGE} holding ${DELIVERY_BLOCK_FORMAT}.`,
      `The files this site has are: ${delivery.files.map((f) => f.fileName).join(', ')}.`,
      'The user decides whether a proposed change is applied, so propose it and say why rather than writing it as if it were already done.',
    ].join(' '),
  );
  if (delivery.declined.length > 0) {
    const parts = delivery.declined.map((d) => `${d.on ? 'writing' : 'stopping'} ${d.fileName}`);
    lines.push(`The user has already declined these changes, so do not propose them again: ${parts.join('; ')}.`);
  }
  return lines.join('\n');
}
