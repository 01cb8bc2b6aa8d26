// Capture drafts: a selection in the code pane, an element on the canvas, or a web reference result, turned
// into a library record with what inference proposes, and put through the validation gate at once (as a
// page fragment, since the page it came from is not in front of the checker). A draft is only a proposal:
// the capture dialog shows everything and nothing is saved from here.

import { compile } from '../../compiler/compile';
import type { NavPage } from '../../compiler/types';
import { runGate, type GateResult } from '../../corpus/gate/validationGate';
import {
  newParameter,
  type CodeBlocks,
  type ParameterType,
  type ParameterV2,
  type SnippetRegistry,
  type SnippetV2,
} from '../../corpus/snippetRecord';
import { convertLegacyPlaceholders } from '../../corpus/templateLanguage';
import type { SnippetId } from '../../ir/ids';
import { ownValue } from '../../ir/own';
import type { DesignToken, Element, ElementTree, ElementTreeRecord } from '../../ir/types';
import { classNameFor, findElement, walkFrom } from '../../ir/walk';
import { MIN_OCCURRENCES, inferResult, type CaptureLanguage } from './inference';
import { parameterise, parameteriseText, rebaseElementIds, replaceClassToken, userSnippetId } from './parameterise';

export type CaptureSource = 'editor-selection' | 'canvas-element' | 'web-reference';

export interface CaptureMetadata {
  name?: string;
  description?: string;
  tags?: string[];
  category?: string;
  subcategory?: string;
  slot?: 'html_code' | 'css_code' | 'javascript_code';
  language?: CaptureLanguage;
}

export interface CaptureDraft {
  snippet: SnippetV2;
  source: CaptureSource;
  gate: GateResult;
  /** Sentences about changes made to the code so it can be kept safely; empty when none. */
  notes: string[];
}

export interface SaveCheck {
  ok: boolean;
  reasons: string[];
}

export const USER_SOURCE_FILE = 'user-capture';
export const USER_CATEGORY = 'user-capture';
export const USER_ARCHETYPE = 'small-business-landing';

export const DESCRIPTION_REASON =
  'An element needs a description. It is what a person and an assistant read to know what it does.';
export const HOOK_REASON =
  'An element needs at least one hook. A hook says where in the page the element belongs, so the library can order it and check what it needs.';
export const TAG_REASON = 'An element needs at least one tag, so it can be found by the filters.';

/** The record every capture starts from. */
export function baseCaptureRecord(name: string, description: string): SnippetV2 {
  return {
    id: '' as SnippetId,
    name,
    category: USER_CATEGORY,
    subcategory: '',
    description,
    tags: [],
    code_blocks: { html_code: null, css_code: null, javascript_code: null, php_code: null, sql_code: null },
    dependencies: [],
    required_scripts: [],
    hooks: [],
    parameters: [],
    mobile: { state: 'assumed', reason: null, fallback: null },
    provides: [],
    requires: [],
    substitutable_for: [],
    archetypes: [USER_ARCHETYPE],
    provenance: {
      source: 'hand-written',
      attribution: null,
      disposition: 'not-applicable',
      notes: 'Captured by the user from their own work.',
    },
    review: { verdict: 'pass', reason: 'Captured by the user; not yet reviewed.', clean_room: false },
    source_file: USER_SOURCE_FILE,
    origin: 'user',
    schema_version: 2,
  };
}

export function hasDescription(text: string): boolean {
  const trimmed = String(text ?? '').trim();
  if (trimmed.length < 8) return false;
  return !/\b(?:todo|tbd|fixme|lorem ipsum)\b|(?<![\w/])n\/a(?![\w/])/i.test(trimmed);
}

/** What a record still lacks before it may be saved, whatever route it came by. */
export function checkSavable(record: SnippetV2): SaveCheck {
  const reasons: string[] = [];
  if (!hasDescription(record.description)) reasons.push(DESCRIPTION_REASON);
  if (!Array.isArray(record.hooks) || record.hooks.length === 0) reasons.push(HOOK_REASON);
  if (!Array.isArray(record.tags) || record.tags.length === 0) reasons.push(TAG_REASON);
  return { ok: reasons.length === 0, reasons };
}

// Captured code is outside input: these are the things the gate does not see but that would break a page, or
// the host's copy of the library, if they were kept.
const MAX_SLOT_CHARS = 256 * 1024;
const SLOT_LABELS: Record<string, string> = {
  html_code: 'markup',
  css_code: 'stylesheet',
  javascript_code: 'script',
  php_code: 'PHP code',
  sql_code: 'SQL code',
  data_code: 'data',
};
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const SURROGATE = /[\uD800-\uDFFF]/;

// Checked on every render of the capture dialog: the plain search for any surrogate first, as the pattern with
// its look-behind costs milliseconds over a captured stylesheet.
function hasLoneSurrogate(text: string): boolean {
  return SURROGATE.test(text) && LONE_SURROGATE.test(text);
}

function texts(record: SnippetV2): Array<[string, string]> {
  const out: Array<[string, string]> = [
    ['name', record.name],
    ['description', record.description],
  ];
  for (const tag of record.tags) out.push(['tags', tag]);
  for (const [slot, code] of Object.entries(record.code_blocks))
    if (typeof code === 'string') out.push([SLOT_LABELS[slot] ?? slot, code]);
  for (const parameter of record.parameters) {
    for (const value of [parameter.name, parameter.label, parameter.description, parameter.default]) {
      if (typeof value === 'string') out.push(['parameters', value]);
    }
  }
  return out;
}

/** Sentences for captured input that cannot be kept as it stands; empty when it can. */
export function captureInputProblems(record: SnippetV2): string[] {
  const problems: string[] = [];
  for (const [slot, code] of Object.entries(record.code_blocks)) {
    if (typeof code === 'string' && code.length > MAX_SLOT_CHARS) {
      problems.push(
        `The ${SLOT_LABELS[slot] ?? slot} is larger than 256 KB, so it cannot be kept as one element. Keep the part that makes the element and leave the rest on the page.`,
      );
    }
  }
  const html = record.code_blocks.html_code;
  if (typeof html === 'string' && /<\?(?:php|=)?/i.test(html)) {
    problems.push(
      'The markup holds a PHP open tag. PHP runs only from the PHP slot, so take it out of the markup before saving.',
    );
  }
  const broken = texts(record).find(([, text]) => hasLoneSurrogate(text));
  if (broken !== undefined) {
    problems.push(
      `The ${broken[0]} holds a broken character (half of a surrogate pair), which the library cannot store. Retype the text around it.`,
    );
  }
  return problems;
}

/** A script inlined into a page ends at the first "</script": keep it inside the script. */
function escapeScriptEnd(code: CodeBlocks, notes: string[]): CodeBlocks {
  const script = code.javascript_code;
  if (typeof script !== 'string' || !/<\/script/i.test(script)) return code;
  notes.push(
    'The script wrote "</script", which would end the page\'s script early, so it is kept as "<\\/script", which means the same inside a string.',
  );
  return { ...code, javascript_code: script.replace(/<\/(script)/gi, '<\\/$1') };
}

async function gated(snippet: SnippetV2, source: CaptureSource, notes: string[]): Promise<CaptureDraft> {
  return { snippet, source, gate: await runGate([snippet], { fragment: true }), notes };
}

function mergedTags(given: readonly string[] | undefined, inferred: readonly string[]): string[] {
  return [...new Set([...(given ?? []), ...inferred])];
}

const blank = (text: string | undefined): boolean => text === undefined || text.trim() === '';

function slotFor(metadata: CaptureMetadata, language: CaptureLanguage): 'html_code' | 'css_code' | 'javascript_code' {
  if (metadata.slot !== undefined) return metadata.slot;
  return language === 'css' ? 'css_code' : language === 'html' ? 'html_code' : 'javascript_code';
}

export async function draftFromSelection(selection: string, metadata: CaptureMetadata = {}): Promise<CaptureDraft> {
  const language = metadata.language ?? 'js';
  const inferred = inferResult(selection, language);
  const slot = slotFor(metadata, language);
  const name = blank(metadata.name) ? inferred.name : metadata.name!;
  const base = baseCaptureRecord(
    name,
    metadata.description !== undefined ? metadata.description : inferred.description,
  );
  const notes: string[] = [];
  const code = { ...base.code_blocks, [slot]: convertLegacyPlaceholders(selection).text };
  const snippet: SnippetV2 = {
    ...base,
    id: userSnippetId(name, selection) as SnippetId,
    tags: mergedTags(metadata.tags, inferred.tags),
    category: blank(metadata.category) ? USER_CATEGORY : metadata.category!,
    subcategory: metadata.subcategory ?? '',
    code_blocks: escapeScriptEnd(parameterise(code, inferred.parameters), notes),
    hooks: inferred.hooks,
    parameters: inferred.parameters,
  };
  return gated(snippet, 'editor-selection', notes);
}

/** Which slot a piece of reference code belongs in, by its shape. */
export function referenceLanguage(code: string): CaptureLanguage {
  if (/^\s*</.test(code) || /<[A-Za-z][A-Za-z0-9-]*[\s>]/.test(code)) return 'html';
  if (/[A-Za-z0-9_.#:\-[\]="' >*,]+\s*\{[^{}]*:[^{}]*\}/.test(code)) return 'css';
  return 'js';
}

export async function draftFromReference(
  draft: { name: string; description: string; code: string },
  reference: { source: string; url: string },
): Promise<CaptureDraft> {
  const language = referenceLanguage(draft.code);
  const inferred = inferResult(draft.code, language);
  const slot = slotFor({}, language);
  const base = baseCaptureRecord(draft.name, draft.description);
  const notes: string[] = [];
  const attribution = `${reference.source}: ${reference.url}`;
  const snippet: SnippetV2 = {
    ...base,
    id: userSnippetId(draft.name, draft.code) as SnippetId,
    tags: mergedTags(['web-reference'], inferred.tags),
    code_blocks: escapeScriptEnd(parameterise({ ...base.code_blocks, [slot]: draft.code }, inferred.parameters), notes),
    hooks: inferred.hooks,
    parameters: inferred.parameters,
    provenance: {
      source: 'third-party-derived',
      attribution,
      disposition: 'retain-with-attribution',
      notes: 'Captured by the user from a web reference. The source is named so the origin can be checked.',
    },
  };
  return gated(snippet, 'web-reference', notes);
}

/** The element's subtree as a tree of its own, rooted at the element. */
export function subtreeTree(tree: ElementTree, elementId: string): ElementTreeRecord {
  const elements: Record<string, Element> = {};
  for (const element of walkFrom(tree, elementId)) {
    if (element.id === elementId) {
      const { parent: _parent, ...root } = element;
      elements[element.id] = root as Element;
    } else {
      elements[element.id] = element;
    }
  }
  return { ...treeFieldsOf(tree), root: elementId, elements } as ElementTreeRecord;
}

function treeFieldsOf(tree: ElementTree): Omit<ElementTreeRecord, 'elements' | 'root'> {
  const { elements: _elements, root: _root, retired: _retired, retiredBindings: _retiredBindings, ...fields } = tree;
  return fields;
}

const TOKEN_REFERENCE = /var\(\s*(--mx-[A-Za-z0-9_-]+)/g;
const COMPILER_BANNER = /^\/\* Generated from the element tree\.[^*]*\*\/\n*/;

function scalarEntries(value: unknown): Array<[string, string | number | boolean]> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return [];
  return Object.entries(value).filter((entry): entry is [string, string | number | boolean] =>
    ['string', 'number', 'boolean'].includes(typeof entry[1]),
  );
}

function typeOfValue(value: string | number | boolean): ParameterType {
  return typeof value === 'boolean' ? 'boolean' : typeof value === 'number' ? 'number' : 'string';
}

/** How often the value's own spelling stands alone in the code, by the fencing placeholders use. */
function occurrences(code: CodeBlocks, value: string | number | boolean): number {
  const probe = newParameter({ name: 'probe', label: '', type: typeOfValue(value), default: value });
  let count = 0;
  for (const slot of ['html_code', 'css_code', 'javascript_code'] as const) {
    const text = code[slot];
    if (typeof text === 'string') count += parameteriseText(text, [probe]).split('{{probe}}').length - 1;
  }
  return count;
}

export interface ElementCaptureContext {
  snippets: SnippetRegistry;
  pages?: readonly NavPage[];
  tokens?: readonly DesignToken[];
}

export async function draftFromElement(
  tree: ElementTree,
  elementId: string,
  metadata: CaptureMetadata,
  context: ElementCaptureContext,
): Promise<CaptureDraft> {
  const element = findElement(tree, elementId);
  if (element === null) throw new Error(`${elementId} is not in the tree, so there is nothing to capture.`);
  const subtree = walkFrom(tree, elementId);
  for (const each of subtree) {
    if (
      each.type === 'snippet' &&
      each.snippetId !== undefined &&
      ownValue(context.snippets, each.snippetId) === undefined
    ) {
      throw new Error(
        `${each.snippetId} is on the page but not in the snippet registry, so capturing it would store an empty element.`,
      );
    }
  }
  const own = subtreeTree(tree, elementId);
  const tokens = context.tokens ?? [];
  const options = { snippets: context.snippets, pages: context.pages ?? [] };
  const first = compile(own, { ...options, theme: { tokens } });
  const referenced = new Set<string>();
  for (const match of first.css.matchAll(TOKEN_REFERENCE))
    if (!match[1].startsWith('--mx-inh-')) referenced.add(match[1]);
  // The stored record defines only the tokens its code uses; when that is all of them, the first compile stands.
  const used = tokens.filter((token) => referenced.has(token.cssName));
  const compiled = used.length === tokens.length ? first : compile(own, { ...options, theme: { tokens: used } });
  const markup = compiled.html;
  // The compiler's banner says the file is rewritten on every compile, which a stored record never is.
  const css = compiled.css.replace(COMPILER_BANNER, '');
  const code: CodeBlocks = {
    html_code: markup === '' ? null : markup,
    css_code: css.trim() === '' ? null : css,
    javascript_code: compiled.js.trim() === '' ? null : compiled.js,
    php_code: null,
    sql_code: null,
  };
  const inferred = inferResult([code.css_code ?? '', code.javascript_code ?? ''].join('\n'), 'css');

  // The element's own values, params before props, the first of a name winning. A value is only made a
  // placeholder when it recurs, as inference asks of any literal: a lone true or 1 is almost never the value.
  const seen = new Set<string>();
  const parameters: ParameterV2[] = [];
  for (const [key, value] of [...scalarEntries(element.params), ...scalarEntries(element.props)]) {
    if (seen.has(key)) continue;
    seen.add(key);
    if (
      occurrences(code, value) < MIN_OCCURRENCES &&
      (typeof value !== 'string' || /^(?:true|false|-?\d+(?:\.\d+)?)$/.test(value))
    )
      continue;
    const match = inferred.parameters.find((parameter) => parameter.name === key);
    parameters.push(
      match !== undefined
        ? { ...match, default: value }
        : newParameter({
            name: key,
            label: key,
            type: typeOfValue(value),
            default: value,
            description: `Captured from the element named ${element.name}.`,
            group: 'Captured',
          }),
    );
  }
  const notes: string[] = [];
  const className = classNameFor(element.id);
  const rewritten = parameterise(code, parameters);
  for (const slot of ['html_code', 'css_code', 'javascript_code'] as const) {
    const text = rewritten[slot];
    if (typeof text === 'string') rewritten[slot] = rebaseElementIds(replaceClassToken(text, className), element.id);
  }

  const name = blank(metadata.name) ? inferred.name : metadata.name!;
  const base = baseCaptureRecord(
    name,
    metadata.description !== undefined ? metadata.description : inferred.description,
  );
  let provenance = base.provenance;
  if (element.type === 'snippet' && element.snippetId !== undefined) {
    const record = ownValue(context.snippets, element.snippetId);
    const attribution = record !== undefined ? `${record.name} (${record.id})` : `snippet ${element.snippetId}`;
    provenance = {
      source: 'third-party-derived',
      attribution,
      disposition: 'retain-with-attribution',
      notes: `Captured by the user from an element placed from ${attribution}. The source is named so the origin can be checked.`,
    };
  }
  const snippet: SnippetV2 = {
    ...base,
    id: userSnippetId(name, markup) as SnippetId,
    tags: mergedTags(metadata.tags, inferred.tags),
    category: blank(metadata.category) ? element.type : metadata.category!,
    subcategory: metadata.subcategory ?? '',
    code_blocks: escapeScriptEnd(rewritten, notes),
    hooks: inferred.hooks,
    parameters,
    provenance,
  };
  return gated(snippet, 'canvas-element', notes);
}
