// Snippet resolution: the one place the compiler asks the library for code. Which record an element names,
// which values its placeholders take (desktop or mobile), how one code block renders for one element, which
// distinct records a page places and in which order their scripts assemble.

import { HOOK_TAXONOMY } from '../corpus/hooks';
import type { ConsentDeclaration, ParameterV2, SnippetV2 } from '../corpus/snippetRecord';
import { render, type TemplateLanguage, type TemplateScalar } from '../corpus/templateLanguage';
import { mobileParameterValue } from '../ir/mobile';
import { hasOwn, isPlainRecord, ownValue, setOwn } from '../ir/own';
import { tokenIdFromRef } from '../ir/tokens';
import type { Element, ElementTree, JsonValue } from '../ir/types';
import { classNameFor, compareCodePoints } from '../ir/walk';
import { themeTokenIds, warn } from './context';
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
  try {
    return render(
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
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    warn(context, 'snippet-template-failed', element.id, `${String(record.id)}: ${reason}`);
    return '';
  }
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
  return renderBlock(context, element, record, source, language, '', {});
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
