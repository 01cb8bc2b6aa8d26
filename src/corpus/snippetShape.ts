// The one shape check of a kept snippet record (snake_case keys): every member a record must have, each of the
// right type; members beyond these pass through untouched. The command client refuses `load_snippet` answers
// that fail it, the user's snippet store keeps only records that pass it, and the host's gate before it
// writes a record file checks the same members. testdata/shared/snippet-records.json holds the three, and
// the record schema (scripts/corpus/snippet-v2.schema.json), to the same cases.

/** The code slots every record carries (each a text or null). */
export const CODE_SLOTS = ['html_code', 'css_code', 'javascript_code', 'php_code', 'sql_code'] as const;

const TEXT_MEMBERS = ['id', 'name', 'category', 'subcategory', 'description'] as const;
const TEXT_LIST_MEMBERS = [
  'tags',
  'dependencies',
  'required_scripts',
  'provides',
  'requires',
  'substitutable_for',
  'archetypes',
] as const;
const PARAMETER_TEXTS = ['name', 'label', 'type', 'description', 'group'] as const;
const MOBILE_STATES: readonly unknown[] = ['verified', 'assumed', 'fixed'];

type Plain = Record<string, unknown>;

function isPlainObject(value: unknown): value is Plain {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isTextList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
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

/** A present value that a placeholder can hold, or null; absent (undefined) is refused. */
function isScalarOrNull(value: unknown): boolean {
  return value === null || typeof value === 'string' || typeof value === 'boolean' || isNumber(value);
}

function hasCodeBlocks(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  for (const slot of CODE_SLOTS) {
    if (!(slot in value) || !isTextOrNull(value[slot])) return false;
  }
  if ('data_code' in value && !isTextOrNull(value.data_code)) return false;
  const allowed = new Set<string>([...CODE_SLOTS, 'data_code']);
  return Object.keys(value).every((key) => allowed.has(key));
}

function isHook(value: unknown): boolean {
  return isPlainObject(value) && typeof value.name === 'string' && isNumber(value.weight);
}

function isParameter(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  if (!PARAMETER_TEXTS.every((field) => typeof value[field] === 'string')) return false;
  if (!('default' in value) || !isScalarOrNull(value.default)) return false;
  if (!('mobile_override' in value) || !isScalarOrNull(value.mobile_override)) return false;
  if (!(['min', 'max', 'step'] as const).every((field) => field in value && isNumberOrNull(value[field]))) return false;
  return isTextList(value.options) && typeof value.required === 'boolean';
}

function hasMobile(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  if (!MOBILE_STATES.includes(value.state)) return false;
  return 'reason' in value && isTextOrNull(value.reason) && 'fallback' in value && isTextOrNull(value.fallback);
}

/** True when the value has every member a kept snippet record needs, each of the right shape. */
export function hasSnippetShape(value: unknown): boolean {
  if (!isPlainObject(value)) return false;
  if (!TEXT_MEMBERS.every((field) => typeof value[field] === 'string')) return false;
  if (!TEXT_LIST_MEMBERS.every((field) => isTextList(value[field]))) return false;
  if (!hasCodeBlocks(value.code_blocks)) return false;
  if (!Array.isArray(value.hooks) || !value.hooks.every(isHook)) return false;
  if (!Array.isArray(value.parameters) || !value.parameters.every(isParameter)) return false;
  return hasMobile(value.mobile);
}
