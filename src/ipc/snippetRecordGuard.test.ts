import { describe, expect, it } from 'vitest';
import { isSnippetRecord } from './snippetRecordGuard';
import { snippetRecordFixture } from './testFixtures';

type Mutation = (record: Record<string, any>) => void;

describe('isSnippetRecord', () => {
  it('accepts a whole record, with members it does not check', () => {
    expect(isSnippetRecord(snippetRecordFixture())).toBe(true);
  });

  it('accepts the optional data slot and every kind of parameter value', () => {
    const record: Record<string, any> = snippetRecordFixture();
    record.code_blocks.data_code = '{"a":1}';
    record.parameters[0].default = 3;
    record.parameters[0].mobile_override = false;
    record.parameters[0].min = 0;
    record.mobile = { state: 'fixed', reason: 'Stacks on phones.', fallback: 'One column.' };
    expect(isSnippetRecord(record)).toBe(true);
  });

  it.each<[string, Mutation]>([
    ['a missing id', (r) => delete r.id],
    ['a numeric name', (r) => (r.name = 4)],
    ['tags holding a number', (r) => r.tags.push(1)],
    ['archetypes missing', (r) => delete r.archetypes],
    ['a code slot missing', (r) => delete r.code_blocks.sql_code],
    ['a foreign code slot', (r) => (r.code_blocks.ruby_code = null)],
    ['a numeric data slot', (r) => (r.code_blocks.data_code = 1)],
    ['code blocks as a list', (r) => (r.code_blocks = [])],
    ['a hook weight as text', (r) => (r.hooks[0].weight = '110')],
    ['a hook that is null', (r) => (r.hooks = [null])],
    ['a parameter without a default', (r) => delete r.parameters[0].default],
    ['a parameter without a mobile override', (r) => delete r.parameters[0].mobile_override],
    ['a parameter whose default is an object', (r) => (r.parameters[0].default = {})],
    ['a parameter without a step', (r) => delete r.parameters[0].step],
    ['a parameter whose required flag is text', (r) => (r.parameters[0].required = 'yes')],
    ['a mobile state outside the three', (r) => (r.mobile.state = 'unknown')],
    ['a mobile record without a reason', (r) => delete r.mobile.reason],
  ])('refuses %s', (_label, mutate) => {
    const record: Record<string, any> = snippetRecordFixture();
    mutate(record);
    expect(isSnippetRecord(record)).toBe(false);
  });

  it.each([null, [], 'hero-banner', 3])('refuses %j', (value) => {
    expect(isSnippetRecord(value)).toBe(false);
  });
});
