// Inference over captured code: a name, a description, tags, hooks from the taxonomy, and parameters for the
// literals that recur. Conservative on purpose: a literal must occur at least twice before it is proposed,
// and everything proposed is shown and editable before anything is saved.

import { HOOK_TAXONOMY } from '../../corpus/hooks';
import { normaliseParameterName } from '../../corpus/recordState';
import { newParameter, type Hook, type ParameterType, type ParameterV2 } from '../../corpus/snippetRecord';

export type CaptureLanguage = 'html' | 'css' | 'js';

export interface InferenceResult {
  name: string;
  description: string;
  tags: string[];
  parameters: ParameterV2[];
  hooks: Hook[];
}

export const MIN_OCCURRENCES = 2;

/** Signals in script or markup text, each tested anywhere in the text, and the hook each implies. */
export const JS_SIGNAL_HOOKS: ReadonlyArray<readonly [RegExp, string]> = [
  [/\bfetch\s*\(/, 'net.fetch'],
  [/\bXMLHttpRequest\b/, 'net.fetch'],
  [/\baddEventListener\b|\bon(?:click|submit|input|change|scroll|keydown)\b/i, 'dom.event'],
  [/\bquerySelector|\bgetElementById\b|\bgetElementsBy/, 'dom.query'],
  [/\bclassList\b|\bsetAttribute\b|\bdataset\b/, 'dom.attribute'],
  [/\blocalStorage\b|\bsessionStorage\b/, 'data.localstorage'],
  [/\bJSON\.(?:parse|stringify)\b/, 'data.json'],
  [/\bnew\s+Date\b|\bDate\.now\b/, 'data.date'],
  [/\bMath\.[A-Za-z_$]/, 'data.math'],
  [/\bsetTimeout\b/, 'js.timeout'],
  [/\bsetInterval\b|\brequestAnimationFrame\b/, 'js.timer'],
  [/\basync\s+\w|\bawait\b/, 'js.async'],
  [/\.then\(|\bPromise\./, 'js.promise'],
  [/\btry\s*\{|\bcatch\s*\(/, 'js.error'],
  [/\.(?:forEach|map|filter|reduce|includes|slice|join)\(/, 'js.collection'],
  [/\bFileReader\b/, 'dom.media'],
  [/\bgetContext\(/, 'dom.canvas'],
  [/\bpushState\b|\breplaceState\b/, 'dom.history'],
  [/:\s*hover\b|:focus\b|:active\b|:focus-visible\b/, 'css.pseudo'],
  [/@media\b/, 'css.responsive'],
  [/\[[a-z][a-z-]*[~|^$*]?=|nth-child|::before|::after/, 'css.selector'],
  [/\baria-[a-z]|\brole\s*=/, 'a11y.role'],
  [/\balt\s*=/, 'a11y.label'],
];

const PROPERTY_GROUPS: ReadonlyArray<readonly [string, readonly string[]]> = [
  [
    'css.layout',
    [
      'display',
      'position',
      'flex-direction',
      'flex-wrap',
      'justify-content',
      'align-items',
      'align-content',
      'gap',
      'float',
      'grid-template-columns',
      'grid-area',
      'columns',
    ],
  ],
  [
    'css.box',
    [
      'width',
      'height',
      'min-width',
      'min-height',
      'padding',
      'border',
      'border-radius',
      'box-sizing',
      'box-shadow',
      'object-fit',
      'overflow',
      'outline',
      'aspect-ratio',
    ],
  ],
  [
    'css.typography',
    [
      'font-family',
      'font-size',
      'font-weight',
      'line-height',
      'letter-spacing',
      'text-align',
      'text-decoration',
      'text-transform',
      'text-indent',
      'list-style',
      'font-variant',
      'white-space',
    ],
  ],
  ['css.color', ['color', 'background', 'background-color', 'opacity']],
  ['css.effect', ['transition', 'animation', 'transform', 'filter', 'box-shadow-inner', 'text-shadow']],
  ['css.interaction', ['cursor', 'pointer-events', 'user-select']],
];

/** CSS property to the hook it implies. */
export const CSS_PROPERTY_HOOKS: ReadonlyMap<string, string> = new Map(
  PROPERTY_GROUPS.flatMap(([hook, properties]) => properties.map((property) => [property, hook] as const)),
);

const COLOUR = /#[0-9a-fA-F]{3,8}\b|\b(?:rgba?|hsla?)\([^()]*\)/g;
const URL_LITERAL = /https?:\/\/[^\s'"()<>]+/g;
const STRING_LITERAL = /'([^'\n]{2,80})'|"([^"\n]{2,80})"/g;
// A number that follows one of these is part of a name (h1, el-12) or a colour (#333), not a number of its own.
const NUMBER_LITERAL = /(-?\d+(?:\.\d+)?)(px|rem|em|%|s|ms|vw|vh|deg)?\b/g;
const INSIDE_A_NAME = /[\w#.-]/;
const DECLARED_PROPERTY = /(?:^|[{;\s])([A-Za-z-]+)\s*:/g;
const CUSTOM_PROPERTY = /--[A-Za-z0-9-]+\s*:/;

/** "backgroundColor" and "Background color" both give "background-color"; empty gives "value". */
export function kebabCase(text: string): string {
  const slug = String(text)
    .replace(/([a-z0-9])([A-Z])/g, '$1-$2')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug === '' ? 'value' : slug;
}

function upperFirst(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function inferName(text: string): string {
  const attribute = /\b(?:id|class)\s*=\s*(?:"([^"]*)"|'([^']*)')/.exec(text);
  if (attribute !== null) {
    const value = (attribute[1] ?? attribute[2]).trim();
    if (value !== '') return upperFirst(value);
  }
  for (const line of text.split('\n')) {
    const comment = /^\s*(?:\/\*|\/\/|#)(.*)$/.exec(line);
    if (comment === null) continue;
    const body = comment[1].replace(/\*\/.*$/, '').trim();
    if (body !== '') return upperFirst(body);
  }
  return 'Captured snippet';
}

export function inferHooks(text: string): Hook[] {
  const found: string[] = [];
  for (const [signal, hook] of JS_SIGNAL_HOOKS) if (signal.test(text)) found.push(hook);
  for (const match of text.matchAll(DECLARED_PROPERTY)) {
    const hook = CSS_PROPERTY_HOOKS.get(match[1].toLowerCase());
    if (hook !== undefined) found.push(hook);
  }
  if (CUSTOM_PROPERTY.test(text)) found.push('css.token');
  const names = [...new Set(found)].filter((name) => HOOK_TAXONOMY.has(name));
  // Array sort is stable, so equal weights keep the order found.
  return names
    .map((name) => ({ name, weight: HOOK_TAXONOMY.get(name)! }))
    .sort((left, right) => left.weight - right.weight);
}

export function inferDescription(hooks: readonly Hook[], language: CaptureLanguage): string {
  const kind = language === 'js' ? 'script' : 'fragment';
  if (hooks.length === 0) return `A ${kind} captured from the editor.`;
  return `Captured ${kind} using ${hooks
    .slice(0, 3)
    .map((hook) => hook.name)
    .join(', ')}.`;
}

export function inferTags(
  language: CaptureLanguage,
  hooks: readonly Hook[],
  parameters: readonly ParameterV2[],
): string[] {
  const tags = new Set<string>(['user-capture', language]);
  for (const hook of hooks) tags.add(hook.name);
  for (const parameter of parameters) {
    tags.add(parameter.name);
    tags.add(parameter.label);
  }
  // Code-unit order, never the locale's.
  return [...tags].sort((left, right) => (left < right ? -1 : left > right ? 1 : 0));
}

/** A 32-bit string hash (times 31 plus each code unit) in base 36, absolute. */
function literalHash(text: string): string {
  let hash = 0;
  for (let i = 0; i < text.length; i += 1) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(hash).toString(36);
}

function nameFor(
  text: string,
  firstIndex: number,
  literal: string,
  type: ParameterType,
): { name: string; label: string } {
  // The declaration runs to the literal with no ';' or '{' after its colon, so it lies wholly after the last of
  // them: searching only that tail finds the same match without retrying every position of a long stylesheet.
  const before = text.slice(0, firstIndex);
  const tail = before.slice(Math.max(before.lastIndexOf(';'), before.lastIndexOf('{')) + 1);
  const property = /([A-Za-z-]+)\s*:[^;{]*$/.exec(tail);
  if (property !== null && !property[1].startsWith('#')) {
    const name = normaliseParameterName(property[1]).name;
    if (name !== '') return { name, label: kebabCase(property[1]) };
  }
  const fallback = `${type}_${literalHash(literal).slice(0, 4)}`;
  return { name: fallback, label: fallback };
}

interface Proposal {
  type: ParameterType;
  text: string;
  value: string | number;
  count: number;
  first: number;
  unit: string;
  bounds: { min: number; max: number; step: number } | null;
  group: string;
}

function gcd(a: number, b: number): number {
  let x = Math.abs(a);
  let y = Math.abs(b);
  while (y !== 0) [x, y] = [y, x % y];
  return x;
}

/** Bounds of a group of numbers: a step from the gaps between distinct values, or none. */
export function numberBounds(values: readonly number[]): { min: number; max: number; step: number } | null {
  const distinct = [...new Set(values)].sort((a, b) => a - b);
  if (distinct.length < 2) return null;
  const gaps = distinct.slice(1).map((value, i) => value - distinct[i]);
  let step = gaps[0];
  for (const gap of gaps.slice(1)) step = gcd(step, Math.round(gap));
  if (!(step >= 1)) return null;
  return { min: distinct[0], max: distinct[distinct.length - 1] + step, step };
}

function countLiterals(
  matches: Iterable<{ text: string; index: number }>,
): Map<string, { count: number; first: number }> {
  const counts = new Map<string, { count: number; first: number }>();
  for (const { text, index } of matches) {
    const entry = counts.get(text);
    if (entry === undefined) counts.set(text, { count: 1, first: index });
    else entry.count += 1;
  }
  return counts;
}

/**
 * The numbers of the text that do not follow a name's character: what a look-behind before the number would
 * find, without one, which the engine runs far slower over a long stylesheet. A match that follows one is
 * tried again one place on, as the look-behind would have.
 */
export function* numberLiterals(text: string): Generator<RegExpExecArray> {
  const pattern = new RegExp(NUMBER_LITERAL.source, 'g');
  for (let m = pattern.exec(text); m !== null; m = pattern.exec(text)) {
    if (m.index > 0 && INSIDE_A_NAME.test(text[m.index - 1])) pattern.lastIndex = m.index + 1;
    else yield m;
  }
}

function* matchesOf(pattern: RegExp, text: string, pick: (m: RegExpMatchArray) => string) {
  for (const m of text.matchAll(pattern)) yield { text: pick(m), index: m.index ?? 0 };
}

export function inferParameters(text: string): ParameterV2[] {
  const proposals: Proposal[] = [];
  const colours = countLiterals(matchesOf(COLOUR, text, (m) => m[0]));
  const urls = countLiterals(matchesOf(URL_LITERAL, text, (m) => m[0]));
  const strings = countLiterals(matchesOf(STRING_LITERAL, text, (m) => m[1] ?? m[2]));
  const repeated = new Set<string>();
  const add = (
    counts: Map<string, { count: number; first: number }>,
    type: ParameterType,
    group: string,
    skip?: Set<string>,
  ) => {
    for (const [literal, { count, first }] of counts) {
      if (count < MIN_OCCURRENCES || skip?.has(literal)) continue;
      repeated.add(literal);
      proposals.push({ type, text: literal, value: literal, count, first, unit: '', bounds: null, group });
    }
  };
  add(colours, 'color', 'Colour');
  add(urls, 'url', 'Links');
  add(strings, 'string', 'Content', new Set(repeated));

  // Digits inside a colour or a link are not numbers of their own.
  const masked = text.replace(COLOUR, (m) => ' '.repeat(m.length)).replace(URL_LITERAL, (m) => ' '.repeat(m.length));
  const byUnit = new Map<string, Map<string, { value: number; count: number; first: number }>>();
  for (const m of numberLiterals(masked)) {
    const value = Number(m[1]);
    if (!Number.isFinite(value)) continue;
    const unit = m[2] ?? '';
    const literal = `${JSON.stringify(value)}${unit}`;
    const group = byUnit.get(unit) ?? new Map();
    byUnit.set(unit, group);
    const entry = group.get(literal);
    if (entry === undefined) group.set(literal, { value, count: 1, first: m.index ?? 0 });
    else entry.count += 1;
  }
  for (const [unit, group] of byUnit) {
    const bounds = numberBounds([...group.values()].map((entry) => entry.value));
    for (const [literal, { value, count, first }] of group) {
      if (count < MIN_OCCURRENCES) continue;
      proposals.push({
        type: bounds === null ? 'number' : 'range',
        text: literal,
        value,
        count,
        first,
        unit,
        bounds,
        group: 'Sizing',
      });
    }
  }

  // Most occurrences first; the sort is stable, so ties keep colours, links, strings, numbers.
  proposals.sort((left, right) => right.count - left.count);
  const taken = new Set<string>();
  return proposals.map((proposal) => {
    const named = nameFor(text, proposal.first, proposal.text, proposal.type);
    let name = named.name;
    for (let n = 2; taken.has(name); n += 1) name = `${named.name}_${n}`;
    taken.add(name);
    const unitNote =
      proposal.unit === '' ? '' : ` The code keeps the unit ${proposal.unit}, so the value is written without it.`;
    return newParameter({
      name,
      label: named.label,
      type: proposal.type,
      default: proposal.value,
      description: `Inferred from ${proposal.count} occurrences in the selection.${unitNote}`,
      group: proposal.group,
      min: proposal.bounds?.min ?? null,
      max: proposal.bounds?.max ?? null,
      step: proposal.bounds?.step ?? null,
    });
  });
}

export function inferResult(text: string, language: CaptureLanguage = 'js'): InferenceResult {
  const hooks = inferHooks(text);
  const parameters = inferParameters(text);
  return {
    name: inferName(text),
    description: inferDescription(hooks, language),
    tags: inferTags(language, hooks, parameters),
    parameters,
    hooks,
  };
}
