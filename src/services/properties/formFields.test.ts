import { describe, expect, it } from 'vitest';

import { compile } from '../../compiler/compile';
import type { FieldDescriptor } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { createProjectStore } from '../../store/createProjectStore';
import { declaredFieldsOf, fieldDraftRefusal, fieldFromDraft, withFormFields, type FieldDraft } from './formFields';

const draft = (patch: Partial<FieldDraft>): FieldDraft => ({
  name: 'email',
  label: '',
  type: 'text',
  required: false,
  dbColumn: '',
  ...patch,
});
const HELD: FieldDescriptor[] = [{ name: 'name', type: 'text', required: true }];

describe('a drafted form field', () => {
  it.each([
    ['blank', draft({ name: '  ' }), 'A field needs a name'],
    ['starts with a digit', draft({ name: '1st' }), 'a name starts with a letter'],
    ['holds a blank', draft({ name: 'your name' }), 'a name starts with a letter'],
    ['a defence name', draft({ name: 'mx_rendered_at' }), "belong to the form's own defences"],
    ['taken', draft({ name: 'name' }), 'already has a field named "name"'],
    ['a bad column', draft({ dbColumn: 'e-mail' }), '"e-mail" cannot be a column name'],
  ])('is refused when its name is %s', (_case, candidate, sentence) => {
    expect(fieldDraftRefusal(HELD, candidate)).toContain(sentence);
  });

  it('is taken trimmed, with label and column only when given', () => {
    expect(fieldDraftRefusal(HELD, draft({ name: ' email ' }))).toBeNull();
    expect(fieldFromDraft(draft({ name: ' email ', type: 'email', required: true }))).toEqual({
      name: 'email',
      type: 'email',
      required: true,
    });
    expect(fieldFromDraft(draft({ label: 'Email address', dbColumn: 'email' }))).toMatchObject({
      label: 'Email address',
      dbColumn: 'email',
    });
  });
});

describe('a palette form given fields', () => {
  it('costs one undo step per change and compiles to labelled controls', () => {
    const store = createProjectStore();
    const state = () => store.getState();
    const formId = state().insertElement(state().tree.root, 'form')!;
    expect(withFormFields(state().tree, state().tree.root, HELD)).toBe(state().tree);
    state().commitTree(withFormFields(state().tree, formId, HELD), 'add a form field');
    const fields = [...HELD, fieldFromDraft(draft({ type: 'email', label: 'Email address', required: true }))];
    state().commitTree(withFormFields(state().tree, formId, fields), 'add a form field');
    expect(declaredFieldsOf(findElement(state().tree, formId)!).map((field) => field.name)).toEqual(['name', 'email']);
    const html = compile(state().tree, {}).html;
    expect(html).toMatch(/<label for="[^"]+">Email address<\/label>/);
    expect(html).toMatch(/<input type="email" id="[^"]+" name="email" required>/);
    state().undo();
    expect(declaredFieldsOf(findElement(state().tree, formId)!).map((field) => field.name)).toEqual(['name']);
  });
});
