// Small handler records and pages the runtime tests share. Not part of the application.

import type {
  HandlerDeclaration,
  SnippetRegistry,
  SnippetTableDescriptor,
  SnippetV2,
} from '../../corpus/snippetRecord';
import type { SnippetId } from '../../ir/ids';
import { withElements } from '../../ir/insert';
import { buildTree, snippetRecord } from '../../ir/testSupport';
import type { Element, ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';

export const messagesTable: SnippetTableDescriptor = {
  name: 'messages',
  columns: [
    { name: 'id', type: 'INTEGER', nullable: false, default: null, primaryKey: true },
    { name: 'email', type: 'TEXT', nullable: false, default: null, primaryKey: false },
    { name: 'body', type: 'TEXT', nullable: false, default: null, primaryKey: false },
    { name: 'status', type: 'TEXT', nullable: false, default: "'new'", primaryKey: false },
  ],
  indexes: [{ name: 'ix_messages_email', columns: ['email'], unique: false }],
};

export const CONTACT_PHP = `function mx_handler_contact_form(array $input): array
{
    $email = trim((string) ($input['email'] ?? ''));
    $message = trim((string) ($input['message'] ?? ''));
    if ($email === '' || filter_var($email, FILTER_VALIDATE_EMAIL) === false) {
        return ['success' => false, 'message' => 'Please give an email address we can answer.'];
    }
    if ($message === '') {
        return ['success' => false, 'message' => 'Please write a message.'];
    }
    mx_db_insert('messages', ['email' => $email, 'body' => $message]);
    return ['success' => true, 'message' => 'Thank you, message ' . mx_db_last_id() . ' arrived.'];
}
`;

const COUNT_PHP = `function mx_handler_message_count(array $input): array
{
    $rows = mx_db_query('SELECT COUNT(*) AS n FROM messages WHERE status = ?', ['new']);
    return ['success' => true, 'message' => (string) $rows[0]['n'] . ' new, asked with ' . count($input) . ' field(s).'];
}`;

const BROKEN_PHP = `function mx_handler_broken_save(array $input): array
{
    mx_db_insert('messages', ['no_such_column' => 'x']);
    return ['success' => true, 'message' => 'Saved.'];
}`;

function handlerRecord(id: string, handler: HandlerDeclaration, php: string | null): SnippetV2 {
  return snippetRecord(id, {
    provides: ['handler'],
    hooks: [{ name: 'php.handler', weight: 590 }],
    code_blocks: { html_code: '<div></div>', css_code: null, javascript_code: null, php_code: php, sql_code: null },
    handler,
  });
}

export const contactForm = handlerRecord(
  'contact-form',
  { route: '/contact', method: 'POST', schema: [messagesTable] },
  CONTACT_PHP,
);
// Answers the same route and method with a larger id: never in the table.
export const contactFormLate = handlerRecord(
  'contact-form-zz',
  { route: '/contact', method: 'POST', schema: [] },
  "function mx_handler_contact_form_zz(array $input): array { return ['success' => true, 'message' => 'late']; }",
);
export const messageCount = handlerRecord(
  'message-count',
  {
    route: '/messages/count',
    method: 'GET',
    // The same table again, with one more column: merged into the first declaration.
    schema: [
      {
        ...messagesTable,
        columns: [
          ...messagesTable.columns.slice(0, 2),
          { name: 'read_at', type: 'TEXT', nullable: true, default: null, primaryKey: false },
        ],
        indexes: [],
      },
    ],
  },
  COUNT_PHP,
);
export const brokenSave = handlerRecord(
  'broken-save',
  {
    route: '/broken',
    method: 'POST',
    schema: [
      {
        name: 'audit',
        columns: [{ name: 'at', type: 'TEXT', nullable: true, default: 'now()', primaryKey: false }],
        indexes: [],
      },
    ],
  },
  BROKEN_PHP,
);

// Raises a PHP warning, which names the server's path to the handlers file, and answers all the same.
export const noisyCount = handlerRecord(
  'noisy-count',
  { route: '/noisy', method: 'GET', schema: [] },
  `function mx_handler_noisy_count(array $input): array
{
    $none = [];
    return ['success' => true, 'message' => 'Counted ' . $none['missing'] . '.'];
}`,
);

export const registry: SnippetRegistry = Object.fromEntries(
  [contactForm, contactFormLate, messageCount, brokenSave, noisyCount, snippetRecord('hero-banner')].map((record) => [
    record.id,
    record,
  ]),
);

/** A page placing the given records, one snippet element each, in order. */
export function pagePlacing(ids: readonly string[]): ElementTree {
  const tree = buildTree(ids.map(() => 'snippet' as const));
  const root = findElement(tree, tree.root) as Element;
  return withElements(
    tree,
    root.children.map((child, at) => ({ ...findElement(tree, child), snippetId: ids[at] as SnippetId }) as Element),
  );
}
