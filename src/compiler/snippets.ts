// Snippet resolution: the one place the compiler asks the library for code. Which record an element names,
// which values its placeholders take (desktop or mobile), how one code block renders for one element, which
// distinct records a page places and in which order their scripts assemble.

import { HOOK_TAXONOMY } from '../corpus/hooks';
import type { ConsentDeclaration, ParameterV2, SnippetV2 } from '../corpus/snippetRecord';
import { findPlaceholders, render, type TemplateLanguage, type TemplateScalar } from '../corpus/templateLanguage';
import { mobileParameterValue } from '../ir/mobile';
import { hasOwn, isPlainRecord, ownValue, setOwn } from '../ir/own';
import { tokenIdFromRef } from '../ir/tokens';
import type { Element, ElementTree, JsonValue } from '../ir/types';
import { classNameFor, compareCodePoints } from '../ir/walk';
import { indentOf, themeTokenIds, warn } from './context';
import { pageElements } from './pageWalk';
import { projectAssetSrc } from './references';
import type { EmitContext } from './types';

export interface PlacedSnippet {
  element: Element;
  snippet: SnippetV2;
}

export type ConsentGate = { kind: 'plain' } | { kind: 'gated'; consent: ConsentDeclaration } | { kind: 'runtime' };

export function isScalar(value: unknown): value is TemplateScalar {
  return typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean';
}

/** The record the element names, or null after warning that the library does not hold it. */
export function findSnippet(context: EmitContext, element: Element): SnippetV2 | null {
  const snippetId = typeof element.snippetId === 'string' ? element.snippetId : '';
  const registry = context.options.snippets;
  const record =
    registry !== undefined && registry !== null && snippetId !== '' ? ownValue(registry, snippetId) : undefined;
  if (isPlainRecord(record)) return record as SnippetV2;
  warn(
    context,
    'snippet-unresolved',
    element.id,
    `Snippet ${snippetId} is not in the supplied library, so nothing was emitted for it.`,
  );
  return null;
}

/** The record's parameters that have a name; a hand-edited record may hold anything. */
export function recordParameters(record: SnippetV2): ParameterV2[] {
  const list: unknown = record.parameters;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (parameter): parameter is ParameterV2 => isPlainRecord(parameter) && typeof parameter.name === 'string',
  );
}

function describeType(value: unknown): string {
  return typeof value;
}

function checkTokenReference(context: EmitContext, element: Element, name: string, value: TemplateScalar): void {
  const tokenId = tokenIdFromRef(value);
  if (tokenId === null) return;
  const known = themeTokenIds(context.options);
  if (known === null || known.has(tokenId)) return;
  warn(
    context,
    'unresolved-token-ref',
    element.id,
    `${element.id} sets the parameter ${name} to ${String(value)}, which references the token ${tokenId} (var(--mx-${tokenId})), which the supplied theme does not define.`,
  );
}

/**
 * The element's own parameter names: the record's parameters in its order, then any others by code point, so
 * neither the warnings nor the names a template error lists follow the order a file stored the keys in.
 */
function ownParameterOrder(own: Record<string, unknown>, parameters: ReadonlyArray<{ name: string }>): string[] {
  const names: string[] = [];
  const declared = new Set<string>();
  for (const parameter of parameters) {
    if (declared.has(parameter.name) || !hasOwn(own, parameter.name)) continue;
    declared.add(parameter.name);
    names.push(parameter.name);
  }
  const keys = Object.keys(own);
  if (keys.length === names.length) return names;
  return names.concat(keys.filter((name) => !declared.has(name)).sort(compareCodePoints));
}

/** Writes a placeholder value; only "__proto__" needs a defined property to stay an own value. */
function putValue(values: Record<string, TemplateScalar>, name: string, value: TemplateScalar): void {
  if (name === '__proto__') setOwn(values, name, value);
  else values[name] = value;
}

/**
 * The placeholder values of one snippet element: the record's usable defaults, the element's own values
 * over them, and in a mobile compile the mobile values over those. A project asset path in an asset
 * parameter is written as the page must reach it.
 */
export function templateParameters(
  context: EmitContext,
  element: Element,
  record: SnippetV2,
): Record<string, TemplateScalar> {
  const values: Record<string, TemplateScalar> = {};
  const parameters = recordParameters(record);
  for (const parameter of parameters) {
    const value: unknown = parameter.default;
    if (!isScalar(value) || (typeof value === 'number' && !Number.isFinite(value))) continue;
    putValue(values, parameter.name, value);
  }
  const own = isPlainRecord(element.params) ? element.params : {};
  for (const name of ownParameterOrder(own, parameters)) {
    const value: unknown = own[name];
    if (!isScalar(value)) {
      warn(
        context,
        'unsupported-parameter',
        element.id,
        `Parameter ${name} on ${element.id} is a ${describeType(value)}, which a placeholder cannot hold.`,
      );
      continue;
    }
    checkTokenReference(context, element, name, value);
    putValue(values, name, value);
  }
  if (context.options.mobileCompile === true) {
    const mobile: unknown = element.mobile;
    const mobileValues = isPlainRecord(mobile) && isPlainRecord(mobile.params) ? mobile.params : undefined;
    for (const parameter of parameters) {
      const value = mobileParameterValue(parameter, mobileValues as Record<string, JsonValue> | undefined);
      if (value === null || value === undefined) continue;
      if (!isScalar(value)) {
        warn(
          context,
          'unsupported-parameter',
          element.id,
          `Parameter ${parameter.name} on ${element.id} is a ${describeType(value)} at mobile widths, which a placeholder cannot hold.`,
        );
        continue;
      }
      checkTokenReference(context, element, parameter.name, value);
      putValue(values, parameter.name, value);
    }
  }
  for (const parameter of parameters) {
    if (parameter.type !== 'asset' || !hasOwn(values, parameter.name)) continue;
    const value = values[parameter.name];
    if (typeof value === 'string') {
      putValue(
        values,
        parameter.name,
        projectAssetSrc(value, context.rootPrefix, context.options.siteAssets?.projectAssetSrcs),
      );
    }
  }
  return values;
}

/** A code block rendered, or why it could not be (the warning's message). */
export interface Rendering {
  text: string;
  failure: string | null;
}

function renderOutcome(
  context: EmitContext,
  element: Element,
  record: SnippetV2,
  source: string,
  language: TemplateLanguage,
  children: string,
  regions: Record<string, string>,
): Rendering {
  try {
    const text = render(
      source,
      {
        parameters: placedParameters(context, element, record),
        id: element.id,
        className: classNameFor(element.id),
        children,
        regions,
      },
      language,
    ).text;
    return { text, failure: null };
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    return { text: '', failure: `${String(record.id)}: ${reason}` };
  }
}

function renderBlock(
  context: EmitContext,
  element: Element,
  record: SnippetV2,
  source: unknown,
  language: TemplateLanguage,
  children: string,
  regions: Record<string, string>,
): string {
  if (typeof source !== 'string' || source.trim() === '') return '';
  const outcome = renderOutcome(context, element, record, source, language, children, regions);
  if (outcome.failure !== null) warn(context, 'snippet-template-failed', element.id, outcome.failure);
  return outcome.text;
}

// ---- Renderings kept across placements ------------------------------------------------------------------
// A page places the same records many times with the same values (a section copied down the page), and the
// editor compiles the page after every edit: a childless placement's markup and stylesheet are read from an
// earlier placement of the same record whose rendering took the same inputs. A rendering reads the source, the
// placed values (the defaults, the element's and its mobile values, asset paths as the page reaches them), the
// element's id only where the source names {{id}} or {{class}}, and the indent; the key holds each of these.

interface KeptRendering extends Rendering {
  source: string;
}

/** Keys per record before its renderings start over: a record placed with that many different values is rare. */
const RENDERINGS_PER_RECORD = 256;
let renderings = new WeakMap<SnippetV2, Map<string, KeptRendering>>();
const IDENTITY_LIMIT = 512;
const readsIdentity = new Map<string, boolean>();

// The placed values' key, once per element: its markup and its stylesheet are both looked up with it.
const valueKeys = new WeakMap<object, string>();

function valuesKey(values: Record<string, TemplateScalar>): string {
  let key = valueKeys.get(values);
  if (key === undefined) {
    key = JSON.stringify(values);
    valueKeys.set(values, key);
  }
  return key;
}

/** Drops every kept rendering (with the kept compiles: a compile after it renders every placement afresh). */
export function forgetRenderings(): void {
  renderings = new WeakMap();
}

function namesIdentity(source: string): boolean {
  let reads = readsIdentity.get(source);
  if (reads === undefined) {
    reads = findPlaceholders(source).some(
      (ref) => ref.region === undefined && (ref.name === 'id' || ref.name === 'class'),
    );
    if (readsIdentity.size >= IDENTITY_LIMIT) readsIdentity.clear();
    readsIdentity.set(source, reads);
  }
  return reads;
}

/**
 * A childless placement's rendering of a code block (`kind` names the block and what is made of it), from a
 * kept one when an earlier placement took the same inputs; the failure's warning is raised either way. The
 * placed values are read first, as rendering them reads them.
 */
export function keptRendering(
  context: EmitContext,
  element: Element,
  record: SnippetV2,
  source: string,
  kind: string,
  make: () => Rendering,
): string {
  const values = placedParameters(context, element, record);
  const key = [kind, indentOf(context), namesIdentity(source) ? element.id : '', valuesKey(values)].join('\u0000');
  let byKey = renderings.get(record);
  if (byKey === undefined) {
    byKey = new Map();
    renderings.set(record, byKey);
  }
  let kept = byKey.get(key);
  if (kept === undefined || kept.source !== source) {
    kept = { ...make(), source };
    if (byKey.size >= RENDERINGS_PER_RECORD) byKey.clear();
    byKey.set(key, kept);
  }
  if (kept.failure !== null) warn(context, 'snippet-template-failed', element.id, kept.failure);
  return kept.text;
}

// Each placed element's values, read once per compile: its stylesheet and its markup both render with them,
// and a page places hundreds of records. The values depend on the compile, the element and its record
// alone, and the renderer only reads them.
const parameterMemo = new WeakMap<
  EmitContext,
  WeakMap<Element, { record: SnippetV2; values: Record<string, TemplateScalar> }>
>();

function placedParameters(context: EmitContext, element: Element, record: SnippetV2): Record<string, TemplateScalar> {
  let byElement = parameterMemo.get(context);
  if (byElement === undefined) {
    byElement = new WeakMap();
    parameterMemo.set(context, byElement);
  }
  const kept = byElement.get(element);
  if (kept !== undefined && kept.record === record) return kept.values;
  const values = templateParameters(context, element, record);
  byElement.set(element, { record, values });
  return values;
}

/** One code block rendered for the element with no children; a block that fails renders to nothing. */
export function renderSnippetSlot(
  context: EmitContext,
  element: Element,
  record: SnippetV2,
  source: string | null | undefined,
  language: TemplateLanguage,
): string {
  if (typeof source !== 'string' || source.trim() === '') return '';
  return keptRendering(context, element, record, source, language, () =>
    renderOutcome(context, element, record, source, language, '', {}),
  );
}

/** The record's markup rendered for a childless placement, its region fills given (each the region's demo or empty). */
export function renderChildlessMarkup(
  context: EmitContext,
  element: Element,
  record: SnippetV2,
  source: string,
  fills: Record<string, string>,
): Rendering {
  return renderOutcome(context, element, record, source, 'html', '', fills);
}

export function codeBlock(
  record: SnippetV2,
  slot: 'html_code' | 'css_code' | 'javascript_code' | 'php_code' | 'data_code',
): string | null {
  const blocks: unknown = record.code_blocks;
  if (!isPlainRecord(blocks)) return null;
  const source = blocks[slot];
  return typeof source === 'string' ? source : null;
}

/** The record's markup with the children and region fills placed; children are never dropped. */
export function renderSnippetElement(
  context: EmitContext,
  element: Element,
  record: SnippetV2,
  children: string,
  regions: Record<string, string>,
): string {
  const source = codeBlock(record, 'html_code');
  const rendering = renderBlock(context, element, record, source, 'html', children, regions);
  if (children === '' || (rendering !== '' && (source ?? '').includes('{{children}}'))) return rendering;
  return rendering === '' ? children : `${rendering}\n${children}`;
}

/** Every distinct record the page places, with its first placing element, in document order. */
export function placedSnippets(tree: ElementTree, context: EmitContext): PlacedSnippet[] {
  const out: PlacedSnippet[] = [];
  const seen = new Set<string>();
  for (const element of pageElements(tree)) {
    if (element.type !== 'snippet') continue;
    const snippet = findSnippet(context, element);
    if (snippet === null || seen.has(snippet.id)) continue;
    seen.add(snippet.id);
    out.push({ element, snippet });
  }
  return out;
}

function hookNames(record: SnippetV2): string[] {
  const hooks: unknown = record.hooks;
  if (!Array.isArray(hooks)) return [];
  return hooks.map((hook) => (isPlainRecord(hook) ? String(hook.name) : String(hook)));
}

/**
 * Script assembly order: by the smallest taxonomy weight among a record's hooks (a record without a known
 * hook goes last), then by record id in code-point order. Every hook outside the taxonomy is warned about.
 */
export function orderSnippetsForJs(context: EmitContext, placed: readonly PlacedSnippet[]): PlacedSnippet[] {
  const weights = new Map<PlacedSnippet, number>();
  for (const entry of placed) {
    let weight = Number.POSITIVE_INFINITY;
    for (const hook of hookNames(entry.snippet)) {
      const known = HOOK_TAXONOMY.get(hook);
      if (known === undefined)
        warn(context, 'unknown-hook', entry.element.id, `${String(entry.snippet.id)} declares ${hook}.`);
      else weight = Math.min(weight, known);
    }
    weights.set(entry, weight);
  }
  return [...placed].sort((left, right) => {
    const a = weights.get(left) as number;
    const b = weights.get(right) as number;
    if (a !== b) return a < b ? -1 : 1;
    return compareCodePoints(String(left.snippet.id), String(right.snippet.id));
  });
}

/** Plain without a declaration; the consent runtime for "necessary"; any other category is gated. */
export function consentGateFor(record: SnippetV2): ConsentGate {
  const consent: unknown = record.consent;
  if (!isPlainRecord(consent)) return { kind: 'plain' };
  if (consent.category === 'necessary') return { kind: 'runtime' };
  return { kind: 'gated', consent: consent as unknown as ConsentDeclaration };
}
