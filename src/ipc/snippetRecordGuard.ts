// The shape check of a stored snippet record, as the library keeps it
// (snake_case keys). The command client uses it to refuse `load_snippet`
// answers that are not whole records; the snippet store will own the one
// shared copy of this check, and this module is the single place to swap.

import { isPlainObject } from './narrow';

export const CODE_SLOTS = ['html_code', 'css_code', 'javascript_code', 'php_code', 'sql_code'] as const;

export type CodeSlot = (typeof CODE_SLOTS)[number];

export type SnippetCodeBlocks = Record<CodeSlot, string | null> & { data_code?: string | null };

export type ParameterValue = string | number | boolean | null;

export interface SnippetParameterRecord {
  name: string;
  label: string;
  type: string;
  description: string;
  group: string;
  default: ParameterValue;
  mobile_override: ParameterValue;
  min: number | null;
  max: number | null;
  step: number | null;
  options: string[];
  required: boolean;
  [key: string]: unknown;
}

export interface SnippetHookRecord {
  name: string;
  weight: number;
  [key: string]: unknown;
}

export interface SnippetMobileRecord {
  state: 'verified' | 'assumed' | 'fixed';
  reason: string | null;
  fallback: string | null;
  [key: string]: unknown;
}

/** A snippet record kept whole as registered; members beyond these pass through untouched. */
export interface SnippetRecord {
  id: string;
  name: string;
  category: string;
  subcategory: string;
  description: string;
  tags: string[];
  dependencies: string[];
  required_scripts: string[];
  provides: string[];
  requires: string[];
  substitutable_for: string[];
  archetypes: string[];
  code_blocks: SnippetCodeBlocks;
  hooks: SnippetHookRecord[];
  parameters: SnippetParameterRecord[];
  mobile: SnippetMobileRecord;
  [key: string]: unknown;
}

const TEXT_FIELDS = ['id', 'name', 'category', 'subcategory', 'description'] as const;
const TEXT_LIST_FIELDS = [
  'tags',
  'dependencies',
  'required_scripts',
  'provides',
  'requires',
  'substitutable_for',
  'archetypes',
] as const;
const PARAMETER_TEXT_FIELDS = ['name', 'label', 'type', 'description', 'group'] as const;
const MOBILE_STATES: readonly unknown[] = ['verified', 'assumed', 'fixed'];

function isTextList(value: unknown): boolean {
  return Array.isArray(value) && value.every((entry) => typeof entry === 'string');
}

function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function isTextOrNull(value: unknown): boolean {
  return value === null || typeof value === 'string';
}

function isNumberOrNull(value: unknown): boolean {
  return value === null || isNumber(value);
}

function isParameterValue(value: unknown): boolean {
  return value === null || typeof value === 'string' || typeof value === 'boolean' || isNumber(value);
}

function isCodeBlocks(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  for (const key of Object.keys(value)) {
    if (key === 'data_code') {
      if (!isTextOrNull(value[key])) return false;
    } else if (!(CODE_SLOTS as readonly string[]).includes(key)) {
      return false;
    }
  }
  return CODE_SLOTS.every((slot) => slot in value && isTextOrNull(value[slot]));
}

function isHook(value: unknown): boolean {
  return isPlainObject(value) && typeof value.name === 'string' && isNumber(value.weight);
}

function isParameter(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  if (!PARAMETER_TEXT_FIELDS.every((key) => typeof value[key] === 'string')) return false;
  if (!('default' in value) || !isParameterValue(value.default)) return false;
  if (!('mobile_override' in value) || !isParameterValue(value.mobile_override)) return false;
  for (const key of ['min', 'max', 'step'] as const) {
    if (!(key in value) || !isNumberOrNull(value[key])) return false;
  }
  return isTextList(value.options) && typeof value.required === 'boolean';
}

function isMobile(value: unknown): boolean {
  return (
    isPlainObject(value) &&
    MOBILE_STATES.includes(value.state) &&
    'reason' in value &&
    isTextOrNull(value.reason) &&
    'fallback' in value &&
    isTextOrNull(value.fallback)
  );
}

/** True when the value has every member a stored snippet record must have, of the right type. */
export function isSnippetRecord(value: unknown): value is SnippetRecord {
  if (!isPlainObject(value)) return false;
  if (!TEXT_FIELDS.every((key) => typeof value[key] === 'string')) return false;
  if (!TEXT_LIST_FIELDS.every((key) => isTextList(value[key]))) return false;
  if (!isCodeBlocks(value.code_blocks)) return false;
  if (!Array.isArray(value.hooks) || !value.hooks.every(isHook)) return false;
  if (!Array.isArray(value.parameters) || !value.parameters.every(isParameter)) return false;
  return isMobile(value.mobile);
}
