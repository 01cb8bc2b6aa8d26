import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import type { HandlerDeclaration, SnippetV2 } from '../corpus/snippetRecord';
import { buildTree, el } from '../ir/testSupport';
import type { Element, FieldDescriptor } from '../ir/types';
import { checkFormHandlerBinding, formHandlerIssues } from './formHandler';

const declaration: HandlerDeclaration = {
  route: '/contact',
  method: 'POST',
  schema: [
    {
      name: 'messages',
      columns: [
        { name: 'id', type: 'INTEGER', nullable: false, default: null, primaryKey: true },
        { name: 'email', type: 'TEXT', nullable: false, default: null, primaryKey: false },
        { name: 'body', type: 'TEXT', nullable: true, default: null, primaryKey: false },
      ],
      indexes: [],
    },
  ],
};

function form(method: 'get' | 'post', fields?: FieldDescriptor[]): Element {
  const base = el(buildTree(['form']), 'D-1-FORM-1');
  const withMethod = { ...base, props: { ...base.props, method } } as Element;
  return fields === undefined ? withMethod : ({ ...withMethod, schema: fields } as Element);
}

const field = (name: string, dbColumn?: string): FieldDescriptor => ({
  name,
  type: 'text',
  required: false,
  ...(dbColumn === undefined ? {} : { dbColumn }),
});

const complete = [field('email', 'email'), field('message', 'body')];
const endpoint = (url: string, method: 'GET' | 'POST' = 'POST') => ({
  url,
  method,
  contentType: 'multipart/form-data',
});

describe('formHandlerIssues', () => {
  it.each([
    ['a form that supplies every non-key column', form('post', complete), []],
    [
      'a form posting with get to a POST route',
      form('get', complete),
      ['The form submits with GET, but the handler at "/contact" answers POST.'],
    ],
    [
      'a form with no declared fields (the key is never asked for)',
      form('post'),
      ['No form field supplies the handler\'s table "messages" with "email", "body".'],
    ],
    [
      'a field naming a column no table has, and a field that stores nothing',
      form('post', [...complete, field('phone', 'phone'), field('newsletter')]),
      ['The form field "phone" declares the column "phone", which appears in no table the handler declares.'],
    ],
  ])('%s', (_, element, expected) => {
    expect(formHandlerIssues(element, declaration)).toEqual(expected);
  });
});

describe('checkFormHandlerBinding', () => {
  it.each([
    ['a binding that reaches the handler', form('post', complete), endpoint('/contact'), true, []],
    [
      'no endpoint: answered at once',
      form('get', complete),
      undefined,
      false,
      [
        'The form submits with GET, but the handler at "/contact" answers POST.',
        'The binding declares no endpoint, so the form would never reach the handler at "/contact".',
      ],
    ],
    [
      'another route and another method',
      form('post', complete),
      endpoint('/contact/', 'GET'),
      false,
      [
        'The binding addresses "/contact/", but the handler answers the route "/contact".',
        'The binding sends GET, but the handler answers POST.',
      ],
    ],
  ])('%s', (_, element, reach, ok, issues) => {
    expect(checkFormHandlerBinding(element, declaration, reach)).toEqual({ ok, issues });
  });
});

describe('columns the handler fills itself', () => {
  const code = (body: string) => `function mx_handler_contact(array $input)\n{\n${body}\n}\n`;
  const stamped = code(
    "    $email = trim((string) ($input['email'] ?? ''));\n" +
      "    mx_db_insert('messages', ['email' => $email, 'body' => gmdate('Y-m-d')]);",
  );
  it.each([
    ['a column the code never reads from the input is not asked of the form', stamped, [field('email', 'email')], []],
    [
      'a column the code reads is still asked for',
      stamped,
      [],
      ['No form field supplies the handler\'s table "messages" with "email".'],
    ],
    [
      'an input passed on whole cannot be told apart: every column is asked for',
      code("    mx_db_insert('messages', $input);"),
      [field('email', 'email')],
      ['No form field supplies the handler\'s table "messages" with "body".'],
    ],
    [
      'no code: every column is asked for',
      null,
      [field('email', 'email')],
      ['No form field supplies the handler\'s table "messages" with "body".'],
    ],
  ])('%s', (_, php, fields, expected) => {
    expect(formHandlerIssues(form('post', fields), declaration, php)).toEqual(expected);
  });

  it('binds the library contact form handler to a form posting its four fields', () => {
    const record = JSON.parse(
      readFileSync(join(__dirname, '..', '..', 'resources', 'corpus', 'v2', 'contact-form-handler.json'), 'utf8'),
    ) as SnippetV2;
    const handler = record.handler as HandlerDeclaration;
    const fields = ['name', 'email', 'phone', 'message'].map((name) => field(name, name));
    expect(
      checkFormHandlerBinding(form('post', fields), handler, endpoint('/contact'), record.code_blocks.php_code),
    ).toEqual({ ok: true, issues: [] });
    // Without its message the form is still refused: the handler reads it from the post.
    expect(formHandlerIssues(form('post', fields.slice(0, 3)), handler, record.code_blocks.php_code)).toEqual([
      'No form field supplies the handler\'s table "contact_messages" with "message".',
    ]);
  });
});
