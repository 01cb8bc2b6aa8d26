// The one placeholder grammar of snippet code slots and the one strict renderer. Every reader of a record
// renders through here: the page compiler, data files, binding bodies and the checks. A placeholder that
// cannot be filled raises; it is never emptied silently, and no value lands without its context's escaping.

import { hasOwn, isPlainRecord } from '../ir/own';
import type { SnippetV2 } from './snippetRecord';
import {
  contextsAt,
  escapeFor,
  hasForbiddenUrlScheme,
  isJsNumberLiteral,
  type EscapingContext,
  type TemplateLanguage,
} from './templateEscaping';

export type { TemplateLanguage } from './templateEscaping';

export type TemplateScalar = string | number | boolean;

export interface TemplateContext {
  parameters: Readonly<Record<string, TemplateScalar>>;
  /** The element's stable id, for {{id}}. */
  id?: string;
  /** The generated class name, for {{class}}. */
  className?: string;
  /** The nested markup, for {{children}}. */
  children?: string;
  /** Region name to the markup that fills it; a region not named renders to nothing. */
  regions?: Readonly<Record<string, string>>;
}

export interface PlaceholderRef {
  raw: string;
  name: string;
  /** Present only for the two-part form {{region:name}}. */
  region?: string;
  offset: number;
}

export interface RenderResult {
  text: string;
  /** Distinct names substituted, first use first; a region slot as "region:" plus its name. */
  used: string[];
}

export interface RenderOptions {
  /** Names allowed to be absent; they render empty. Default: children only. */
  optional?: readonly string[];
}

export class TemplateError extends Error {
  readonly placeholder: string;
  readonly available: string[];

  constructor(placeholder: string, detail: string, available: string[]) {
    const names = available.length === 0 ? 'none' : available.join(', ');
    super(`Unknown placeholder ${placeholder}: ${detail}. Available: ${names}`);
    this.name = 'TemplateError';
    this.placeholder = placeholder;
    this.available = available;
  }
}

const NAME = '[A-Za-z_][A-Za-z0-9_]*';
const PLACEHOLDER = new RegExp(`\\{\\{\\s*(${NAME})(?::\\s*(${NAME}))?\\s*\\}\\}`, 'g');
const LEGACY_PLACEHOLDER = new RegExp(`\\[\\[(${NAME})\\]\\]`, 'g');

export const RESERVED_PLACEHOLDER_NAMES: readonly string[] = ['id', 'class', 'children'];

/** Every placeholder of the source, in order. */
export function findPlaceholders(source: string): PlaceholderRef[] {
  const out: PlaceholderRef[] = [];
  for (const match of String(source).matchAll(PLACEHOLDER)) {
    const ref: PlaceholderRef = { raw: match[0], name: match[1], offset: match.index ?? 0 };
    if (match[2] !== undefined) ref.region = match[2];
    out.push(ref);
  }
  return out;
}

/** Whether the markup holds a {{region:name}} slot for the region, spaces inside the braces allowed. */
export function hasRegionSlot(source: string | null | undefined, name: string): boolean {
  if (typeof source !== 'string') return false;
  return findPlaceholders(source).some((ref) => ref.region === name);
}

function scalarText(value: TemplateScalar): string {
  return typeof value === 'number' ? JSON.stringify(value) : String(value);
}

function isScalarValue(value: unknown): value is TemplateScalar {
  return typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean';
}

function availableNames(context: TemplateContext, optional: readonly string[]): string[] {
  const names = isPlainRecord(context.parameters) ? Object.keys(context.parameters) : [];
  if (context.id !== undefined) names.push('id');
  if (context.className !== undefined) names.push('class');
  if (context.children !== undefined || optional.includes('children')) names.push('children');
  if (isPlainRecord(context.regions)) for (const region of Object.keys(context.regions)) names.push(`region:${region}`);
  return names;
}

interface PlannedPlaceholder {
  ref: Readonly<PlaceholderRef>;
  escaping: EscapingContext;
}

// A placeholder's escaping context depends only on the source before it; all of a source's contexts are
// read in one pass. A page places the same records many times, so each source is read once per language
// and its plan kept; the few hundred sources a library holds fit, and a full cache starts over.
const PLAN_LIMIT = 512;
const plans = new Map<TemplateLanguage, Map<string, readonly PlannedPlaceholder[]>>();

function placeholderPlan(text: string, language: TemplateLanguage): readonly PlannedPlaceholder[] {
  let byText = plans.get(language);
  if (byText === undefined) {
    byText = new Map();
    plans.set(language, byText);
  }
  let plan = byText.get(text);
  if (plan === undefined) {
    const refs = findPlaceholders(text);
    const contexts = contextsAt(
      text,
      refs.map((ref) => ref.offset),
      language,
    );
    plan = Object.freeze(refs.map((ref, k) => Object.freeze({ ref: Object.freeze(ref), escaping: contexts[k] })));
    if (byText.size >= PLAN_LIMIT) byText.clear();
    byText.set(text, plan);
  }
  return plan;
}

/**
 * Renders every placeholder of the source in one pass, each escaped for the context it sits in. Throws
 * `TemplateError` for a placeholder that cannot be filled, for markup outside element content and for a
 * refused value.
 */
export function render(
  source: string,
  context: TemplateContext,
  language: TemplateLanguage,
  options: RenderOptions = {},
): RenderResult {
  const text = String(source);
  const optional = options.optional ?? ['children'];
  const available = availableNames(context, optional);
  const used: string[] = [];
  const markUsed = (name: string) => {
    if (!used.includes(name)) used.push(name);
  };
  const parameters = isPlainRecord(context.parameters) ? context.parameters : {};
  let out = '';
  let last = 0;
  for (const { ref, escaping } of placeholderPlan(text, language)) {
    const fail = (detail: string): never => {
      throw new TemplateError(ref.raw, detail, available);
    };
    const markup = (label: string, fill: string | undefined): string => {
      if (escaping !== 'html-text') fail(`${label} is markup and can only land in element content`);
      markUsed(label);
      return fill ?? '';
    };
    const value = (name: string, raw: TemplateScalar): string => {
      const textValue = scalarText(raw);
      if (escaping === 'js-number' && !isJsNumberLiteral(textValue)) {
        fail(`value for '${name}' is not a number, and bare code position accepts only numeric or boolean literals`);
      }
      if ((escaping === 'html-attribute' || escaping === 'css-url') && hasForbiddenUrlScheme(textValue)) {
        fail(`value for '${name}' uses a forbidden URL scheme and was refused`);
      }
      markUsed(name);
      return escapeFor(textValue, escaping);
    };

    let fill: string;
    if (ref.region !== undefined) {
      // The only two-part form is a region slot, whatever its first word.
      const regions = isPlainRecord(context.regions) ? context.regions : {};
      const entry = hasOwn(regions, ref.region) ? regions[ref.region] : undefined;
      fill = markup(`region:${ref.region}`, typeof entry === 'string' ? entry : undefined);
    } else if (ref.name === 'region') {
      fill = fail('a region placeholder needs a name, as {{region:main}}');
    } else if (ref.name === 'id' && context.id !== undefined) {
      fill = value('id', context.id);
    } else if (ref.name === 'class' && context.className !== undefined) {
      fill = value('class', context.className);
    } else if (ref.name === 'children') {
      fill = markup('children', context.children);
    } else if (hasOwn(parameters, ref.name) && isScalarValue(parameters[ref.name])) {
      fill = value(ref.name, parameters[ref.name]);
    } else if (optional.includes(ref.name)) {
      fill = '';
    } else {
      fill = fail(`no value supplied for '${ref.name}'`);
    }
    out += text.slice(last, ref.offset) + fill;
    last = ref.offset + ref.raw.length;
  }
  return { text: out + text.slice(last), used };
}

// ---- Records and their code slots ----------------------------------------------------------------------

function recordParameters(record: SnippetV2): Array<{ name: string; default: unknown }> {
  const list: unknown = record.parameters;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (parameter): parameter is { name: string; default: unknown } =>
      isPlainRecord(parameter) && typeof parameter.name === 'string',
  );
}

/**
 * The context for rendering a record with its own defaults: every non-null default (a parameter without
 * one is absent, so its placeholder fails instead of rendering empty), the demo of every demo region, and
 * fixed stand-ins for the element's identity.
 */
export function snippetDefaultsContext(record: SnippetV2): TemplateContext {
  const parameters: Record<string, TemplateScalar> = {};
  for (const parameter of recordParameters(record)) {
    if (isScalarValue(parameter.default)) {
      Object.defineProperty(parameters, parameter.name, {
        value: parameter.default,
        writable: true,
        enumerable: true,
        configurable: true,
      });
    }
  }
  const regions: Record<string, string> = {};
  for (const region of Array.isArray(record.regions) ? record.regions : []) {
    if (!isPlainRecord(region) || typeof region.name !== 'string') continue;
    if (region.empty === 'demo' && typeof region.demo === 'string' && region.demo !== '') {
      Object.defineProperty(regions, region.name, {
        value: region.demo,
        writable: true,
        enumerable: true,
        configurable: true,
      });
    }
  }
  return { parameters, id: 'snippet-id', className: 'snippet-class', children: '', regions };
}

function codeSlots(record: SnippetV2): Array<[string, string]> {
  const blocks: unknown = record.code_blocks;
  if (!isPlainRecord(blocks)) return [];
  return Object.keys(blocks)
    .filter((slot) => typeof blocks[slot] === 'string')
    .map((slot) => [slot, blocks[slot] as string]);
}

/** One sentence per placeholder in a code slot that no parameter or region stands behind. */
export function undeclaredPlaceholders(record: SnippetV2): string[] {
  const declared = new Set(recordParameters(record).map((parameter) => parameter.name));
  const regions = new Set(
    (Array.isArray(record.regions) ? record.regions : [])
      .filter((region) => isPlainRecord(region) && typeof region.name === 'string')
      .map((region) => region.name),
  );
  const out: string[] = [];
  for (const [slot, source] of codeSlots(record)) {
    for (const ref of findPlaceholders(source)) {
      if (ref.region !== undefined) {
        if (!regions.has(ref.region)) out.push(`${slot} references {{region:${ref.region}}} but no region declares it`);
      } else if (!RESERVED_PLACEHOLDER_NAMES.includes(ref.name) && !declared.has(ref.name)) {
        out.push(`${slot} references {{${ref.name}}} but no parameter declares it`);
      }
    }
  }
  return out;
}

/**
 * The PHP slot rendered with the record's defaults under the script rules (a value inside quotes is a
 * string, a bare one only a literal), or null for an empty slot; a slot that does not render is answered as
 * written.
 */
export function renderedPhpCode(record: SnippetV2): string | null {
  const slot = isPlainRecord(record.code_blocks) ? record.code_blocks.php_code : null;
  if (typeof slot !== 'string' || slot.trim() === '') return null;
  try {
    return render(slot, snippetDefaultsContext(record), 'js').text;
  } catch {
    return slot;
  }
}

/** Converts the retired [[NAME]] form: [[ID]] to {{id}}, any other name to its lower case in braces. */
export function convertLegacyPlaceholders(source: string): { text: string; converted: number } {
  let converted = 0;
  const text = String(source).replace(LEGACY_PLACEHOLDER, (_match, name: string) => {
    converted += 1;
    return `{{${name === 'ID' ? 'id' : name.toLowerCase()}}}`;
  });
  return { text, converted };
}
