import { describe, expect, it } from 'vitest';
import { capturedRecord } from './testing/snippetFixture';
import { CODE_SLOTS, isSnippetRecord } from './userSnippetRecord';

type Mutable = Record<string, any>;

function changed(change: (record: Mutable) => void): unknown {
  const record = structuredClone(capturedRecord()) as Mutable;
  change(record);
  return record;
}

describe('isSnippetRecord', () => {
  it('accepts a whole record, with or without a data slot and optional members', () => {
    expect(isSnippetRecord(capturedRecord())).toBe(true);
    expect(isSnippetRecord(changed((r) => (r.code_blocks.data_code = '{"a": 1}')))).toBe(true);
    expect(isSnippetRecord(changed((r) => (r.code_blocks.data_code = null)))).toBe(true);
    expect(isSnippetRecord(changed((r) => (r.parameters[0].default = 3)))).toBe(true);
    expect(isSnippetRecord(changed((r) => (r.parameters[0].default = false)))).toBe(true);
    expect(isSnippetRecord(changed((r) => (r.parameters = [])))).toBe(true);
    // Members the shape does not read (review, provenance) are left to the host's own checks.
    expect(isSnippetRecord(changed((r) => delete r.review))).toBe(true);
    expect(CODE_SLOTS).toEqual(['html_code', 'css_code', 'javascript_code', 'php_code', 'sql_code']);
  });

  const refused: Array<[string, unknown]> = [
    ['null', null],
    ['an array', [capturedRecord()]],
    ['a string', 'record'],
    ['id a number', changed((r) => (r.id = 7))],
    ['no subcategory', changed((r) => delete r.subcategory)],
    ['description null', changed((r) => (r.description = null))],
    ['tags a string', changed((r) => (r.tags = 'card'))],
    ['archetypes holding a number', changed((r) => (r.archetypes = [1]))],
    ['requires missing', changed((r) => delete r.requires)],
    ['code_blocks an array', changed((r) => (r.code_blocks = []))],
    ['code_blocks without sql_code', changed((r) => delete r.code_blocks.sql_code)],
    ['a code slot holding a number', changed((r) => (r.code_blocks.css_code = 1))],
    ['data_code an object', changed((r) => (r.code_blocks.data_code = {}))],
    ['an unknown code slot', changed((r) => (r.code_blocks.ts_code = ''))],
    ['hooks an object', changed((r) => (r.hooks = {}))],
    ['hook weight text', changed((r) => (r.hooks = [{ name: 'css.layout', weight: '110' }]))],
    ['hook without a name', changed((r) => (r.hooks = [{ weight: 1 }]))],
    ['parameter not an object', changed((r) => (r.parameters = ['title']))],
    ['parameter without group', changed((r) => delete r.parameters[0].group)],
    ['parameter default absent', changed((r) => delete r.parameters[0].default)],
    ['parameter default an array', changed((r) => (r.parameters[0].default = []))],
    ['parameter mobile_override an object', changed((r) => (r.parameters[0].mobile_override = {}))],
    ['parameter min a text', changed((r) => (r.parameters[0].min = '1'))],
    ['parameter step absent', changed((r) => delete r.parameters[0].step)],
    ['parameter options holding a number', changed((r) => (r.parameters[0].options = [1]))],
    ['parameter required a text', changed((r) => (r.parameters[0].required = 'yes'))],
    ['mobile missing', changed((r) => delete r.mobile)],
    ['mobile state unknown', changed((r) => (r.mobile.state = 'responsive'))],
    ['mobile reason absent', changed((r) => delete r.mobile.reason)],
    ['mobile fallback a number', changed((r) => (r.mobile.fallback = 2))],
  ];
  it.each(refused)('refuses %s', (_what, value) => {
    expect(isSnippetRecord(value)).toBe(false);
  });
});
