// The snippet record's one shape, held to the record schema and to the host through the shared cases of
// testdata/shared/snippet-records.json (the host's side: host/tests/library/snippet_shape_test.cpp), and the
// record's TypeScript type held to the schema's members.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import Ajv from 'ajv';
import { describe, expect, it } from 'vitest';
import { isSnippetRecord as isClientRecord } from '../ipc/snippetRecordGuard';
import { isSnippetRecord as isStoredRecord } from '../store/userSnippetRecord';
import type {
  CodeBlocks,
  Hook,
  ParameterV2,
  SnippetMobile,
  SnippetProvenance,
  SnippetReview,
  SnippetV2,
} from './snippetRecord';
import { hasSnippetShape } from './snippetShape';

const ROOT = join(__dirname, '..', '..');
const schema = JSON.parse(readFileSync(join(ROOT, 'scripts', 'corpus', 'snippet-v2.schema.json'), 'utf8'));
const shared = JSON.parse(readFileSync(join(ROOT, 'testdata', 'shared', 'snippet-records.json'), 'utf8')) as {
  record: Record<string, unknown>;
  cases: { label: string; changes: Record<string, unknown>; schema: boolean; shape: boolean; indexed: boolean }[];
};
const validate = new Ajv({ strict: false }).compile(schema);

/** The record with the changes applied (JSON pointers; "REMOVE" deletes, "" replaces the whole record). */
function applied(record: unknown, changes: Record<string, unknown>): unknown {
  let out = structuredClone(record);
  for (const [pointer, value] of Object.entries(changes)) {
    if (pointer === '') {
      out = structuredClone(value);
      continue;
    }
    const path = pointer.slice(1).split('/');
    let at = out as Record<string, unknown>;
    for (const key of path.slice(0, -1)) at = at[key] as Record<string, unknown>;
    const last = path[path.length - 1];
    if (value === 'REMOVE') delete at[last];
    else at[last] = structuredClone(value);
  }
  return out;
}

describe('the snippet record shape', () => {
  it.each(shared.cases)('$label', ({ changes, schema: bySchema, shape, indexed }) => {
    const record = applied(shared.record, changes);
    expect(validate(record), JSON.stringify(validate.errors)).toBe(bySchema);
    expect(hasSnippetShape(record)).toBe(shape);
    expect(isClientRecord(record)).toBe(shape);
    expect(isStoredRecord(record)).toBe(shape);
    // What the schema accepts, the shape check and the host's index reader take.
    if (bySchema) expect(shape && indexed).toBe(true);
  });
});

/** Each member of T, marked by whether the type requires it. */
type Presence<T> = { [K in keyof T]-?: undefined extends T[K] ? 'optional' : 'required' };

// Written out against the types: the compiler refuses a member missing here, one the type lacks, and a
// wrong mark; the test then holds them to the schema's members and its required lists.
const RECORD: Presence<SnippetV2> = {
  id: 'required',
  name: 'required',
  category: 'required',
  subcategory: 'required',
  description: 'required',
  tags: 'required',
  code_blocks: 'required',
  dependencies: 'required',
  required_scripts: 'required',
  hooks: 'required',
  parameters: 'required',
  mobile: 'required',
  provides: 'required',
  requires: 'required',
  substitutable_for: 'required',
  archetypes: 'required',
  provenance: 'required',
  review: 'required',
  source_file: 'required',
  schema_version: 'required',
  code_scope: 'optional',
  origin: 'optional',
  handler: 'optional',
  navigation: 'optional',
  regions: 'optional',
  data_link: 'optional',
  data_file_name: 'optional',
  consent: 'optional',
  scope: 'optional',
  validation: 'optional',
  renders_no_visible_text: 'optional',
};
const CODE: Presence<CodeBlocks> = {
  html_code: 'required',
  css_code: 'required',
  javascript_code: 'required',
  php_code: 'required',
  sql_code: 'required',
  data_code: 'optional',
};
const HOOK: Presence<Hook> = { name: 'required', weight: 'required' };
const PARAMETER: Presence<ParameterV2> = {
  name: 'required',
  label: 'required',
  type: 'required',
  default: 'required',
  description: 'required',
  group: 'required',
  min: 'required',
  max: 'required',
  step: 'required',
  options: 'required',
  required: 'required',
  mobile_override: 'required',
};
const MOBILE: Presence<SnippetMobile> = { state: 'required', reason: 'required', fallback: 'required' };
const PROVENANCE: Presence<SnippetProvenance> = {
  source: 'required',
  attribution: 'required',
  disposition: 'required',
  notes: 'required',
};
const REVIEW: Presence<SnippetReview> = { verdict: 'required', reason: 'required', clean_room: 'required' };

interface ObjectSchema {
  properties: Record<string, unknown>;
  required?: string[];
}

function marks(object: ObjectSchema): Record<string, string> {
  const required = new Set(object.required ?? []);
  return Object.fromEntries(
    Object.keys(object.properties).map((key) => [key, required.has(key) ? 'required' : 'optional']),
  );
}

describe('the record types', () => {
  const p = schema.properties;
  const d = schema.definitions;
  it.each([
    ['the record', RECORD, schema],
    ['code_blocks', CODE, p.code_blocks],
    ['a hook', HOOK, d.hook],
    ['a parameter', PARAMETER, d.parameter],
    ['mobile', MOBILE, p.mobile],
    ['provenance', PROVENANCE, p.provenance],
    ['review', REVIEW, p.review],
  ] as [string, Record<string, string>, ObjectSchema][])('%s has the schema members', (_label, type, object) => {
    expect(type).toEqual(marks(object));
  });
});
