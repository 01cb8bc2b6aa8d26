// Turning captured code into a template: literals become placeholders, the captured element's id and class
// become {{id}} and {{class}}, and the record gets an id that is stable for the same name and code.

import type { CodeBlocks, ParameterV2 } from '../../corpus/snippetRecord';
import { kebabCase } from './inference';

/** The longest id the host's mirror accepts for a captured record. */
export const MAX_SNIPPET_ID_LENGTH = 128;

const PLACEHOLDER_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;
// A placeholder the author already wrote, in the template grammar's spelling.
const WRITTEN_PLACEHOLDER = '\\{\\{\\s*[A-Za-z_][A-Za-z0-9_]*(?::\\s*[A-Za-z_][A-Za-z0-9_]*)?\\s*\\}\\}';
const NUMBER_UNITS = [
  'rem',
  'px',
  'em',
  'ms',
  'vw',
  'vh',
  'vmin',
  'vmax',
  'ch',
  'pt',
  'cm',
  'mm',
  'in',
  'ex',
  'pc',
  'deg',
  's',
  '%',
];
const REWRITTEN_SLOTS = ['html_code', 'css_code', 'javascript_code'] as const;

export function slugOf(name: string): string {
  return kebabCase(name);
}

function idHash(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) hash = ((hash | 0) ^ text.charCodeAt(i)) * 16777619;
  return Math.abs(hash).toString(36);
}

/**
 * "user-", the name's slug, "-" and a hash of the name and the code: the same code captured under the same
 * name updates one record. The slug is shortened so the id never passes the mirror's length limit.
 */
export function userSnippetId(name: string, code: string): string {
  const hash = idHash(`${name}:${code}`);
  const room = MAX_SNIPPET_ID_LENGTH - 'user-'.length - 1 - hash.length;
  const slug = slugOf(name).slice(0, room).replace(/-+$/, '') || 'value';
  return `user-${slug}-${hash}`;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

interface Spelling {
  /** The text as it stands in the code. */
  literal: string;
  pattern: string;
  replacement: string;
}

function fenced(value: string): string {
  const before = /^[A-Za-z0-9_$#]/.test(value) ? '(?<![A-Za-z0-9._$#</-])' : '';
  const after = /[A-Za-z0-9_.]$/.test(value) ? '(?![A-Za-z0-9_.])' : '';
  return `${before}${escapeRegExp(value)}${after}`;
}

function spellingsOf(parameter: ParameterV2): Spelling[] {
  if (parameter.default === null) return [];
  const value = typeof parameter.default === 'number' ? JSON.stringify(parameter.default) : String(parameter.default);
  if (value.trim() === '') return [];
  const placeholder = `{{${parameter.name}}}`;
  const spellings: Spelling[] = [];
  if (parameter.type === 'string' || parameter.type === 'url' || parameter.type === 'textarea') {
    // The quotes stay around the placeholder, so the renderer escapes the value as a string there.
    for (const quote of ["'", '"']) {
      const literal = `${quote}${value}${quote}`;
      spellings.push({ literal, pattern: escapeRegExp(literal), replacement: `${quote}${placeholder}${quote}` });
    }
  }
  spellings.push({ literal: value, pattern: fenced(value), replacement: placeholder });
  if (parameter.type === 'number' || parameter.type === 'range') {
    for (const unit of NUMBER_UNITS) {
      spellings.push({
        literal: `${value}${unit}`,
        pattern: fenced(`${value}${unit}`),
        replacement: `${placeholder}${unit}`,
      });
    }
  }
  return spellings;
}

/** Checks the parameters can stand as placeholders; throws the sentence otherwise. */
export function checkPlaceholderNames(parameters: readonly ParameterV2[]): void {
  const seen = new Set<string>();
  for (const parameter of parameters) {
    if (seen.has(parameter.name))
      throw new Error(`Two parameters are named ${parameter.name}; one placeholder cannot stand for both.`);
    seen.add(parameter.name);
  }
  for (const parameter of parameters) {
    if (!PLACEHOLDER_NAME.test(parameter.name)) {
      throw new Error(
        `${parameter.name} cannot be used as a placeholder, because the template grammar does not read that name.`,
      );
    }
  }
}

/** Rewrites one text: every spelling, longest first, in one left-to-right pass; written placeholders stay. */
export function parameteriseText(text: string, parameters: readonly ParameterV2[]): string {
  const spellings = parameters.flatMap(spellingsOf);
  if (spellings.length === 0) return text;
  // Longest first, so 12 is never found inside 1240; the sort is stable, so ties keep the parameters' order.
  const order = [...spellings].sort((a, b) => b.literal.length - a.literal.length);
  const pattern = new RegExp(`(${WRITTEN_PLACEHOLDER})|${order.map((s) => `(${s.pattern})`).join('|')}`, 'g');
  return text.replace(pattern, (match, ...groups: unknown[]) => {
    if (groups[0] !== undefined) return match;
    for (let i = 0; i < order.length; i += 1) if (groups[i + 1] !== undefined) return order[i].replacement;
    return match;
  });
}

/** The markup, stylesheet and script with the parameters' literals as placeholders; PHP and SQL as they are. */
export function parameterise(code: CodeBlocks, parameters: readonly ParameterV2[]): CodeBlocks {
  checkPlaceholderNames(parameters);
  const out: CodeBlocks = { ...code };
  for (const slot of REWRITTEN_SLOTS) {
    const text = code[slot];
    if (text === null || text === undefined || text.trim() === '') continue;
    out[slot] = parameteriseText(text, parameters);
  }
  return out;
}

/** The root's id as a whole token becomes {{id}}, keeping a "-path" after it; longer ids stay as they are. */
export function rebaseElementIds(text: string, rootId: string): string {
  const pattern = new RegExp(`(?<![A-Za-z0-9_])${escapeRegExp(rootId)}((?:-[A-Za-z0-9-]+)?)(?![A-Za-z0-9_])`, 'g');
  return text.replace(pattern, (_match, path: string) => `{{id}}${path}`);
}

export function replaceClassToken(text: string, className: string): string {
  return className === '' ? text : text.split(className).join('{{class}}');
}
