// A small site for the script pass's tests: records with scripts (the first ending in a line comment), a
// consent-gated record and the consent runtime, binding actions, a form handler, and a page placing them.
// Not part of the application.

import type { SnippetRegistry, SnippetV2 } from '../corpus/snippetRecord';
import type { Binding } from '../bindings';
import type { BindingId, ElementId, SnippetId } from '../ir/ids';
import { snippetRecord } from '../ir/testSupport';
import type { ElementTree } from '../ir/types';
import { contactForm } from './php/fixtureSite';
import { node, pageTree, snippetNode } from './testSite';

const script = (id: string, javascript: string, extra: Partial<SnippetV2> = {}): SnippetV2 =>
  snippetRecord(id, {
    code_blocks: {
      html_code: '<div></div>',
      css_code: null,
      javascript_code: javascript,
      php_code: null,
      sql_code: null,
    },
    ...extra,
  });

/** Ends in a line comment with no ";": a separator on the same line would be swallowed by it. */
export const FIRST_SCRIPT = script(
  'first-script',
  "window.mxRan = (window.mxRan || []).concat('first') // the first record ends in a line comment",
  { hooks: [{ name: 'dom.query', weight: 200 }] },
);

/** Opens with a bracket, so it would call the previous block's value if the two ran together. */
export const SECOND_SCRIPT = script(
  'second-script',
  "(function () { window.mxRan = (window.mxRan || []).concat('second'); })()",
  {
    hooks: [{ name: 'dom.event', weight: 230 }],
  },
);

export const ANALYTICS = script('page-analytics', "window.mxRan = (window.mxRan || []).concat('analytics');", {
  hooks: [{ name: 'inject.head', weight: 20 }],
  consent: { category: 'analytics', requiresReload: false },
});

export const CONSENT_RUNTIME = script(
  'consent-runtime',
  "(window.__mxConsent || { registry: [] }).registry.forEach(function (entry) { if (entry.category === 'analytics') { entry.run(); } });",
  { hooks: [{ name: 'a11y.live', weight: 920 }], consent: { category: 'necessary', requiresReload: false } },
);

/** A binding action: writes its message into the binding's target. */
export const SHOW_NOTE = script('show-note', "target.textContent = '{{message}}' + ' (' + '{{id}}' + ')';", {
  provides: ['linked.target'],
  hooks: [{ name: 'linked.target', weight: 860 }],
});

export const HIDE_NOTE = script('hide-note', 'target.hidden = true;', {
  provides: ['linked.target'],
  hooks: [{ name: 'linked.target', weight: 860 }],
});

/** A browser-side request action (net.fetch, JSON bodies). */
export const SEND_JSON = script('send-json', 'target.textContent = String(response.status);', {
  provides: ['linked.target'],
  hooks: [{ name: 'net.fetch', weight: 500 }],
});

/** An action over a generated handler: the binding sends its form there, and the action shows the status. */
export const SAVE_VIA_HANDLER = script('save-via-handler', "target.textContent = 'Sent: ' + String(response.status);", {
  provides: ['linked.endpoint'],
  hooks: [{ name: 'net.fetch', weight: 500 }],
});

/** A handler whose table is keyed by text, which MySQL keys only with a length. */
export const NEWSLETTER_SIGNUP = snippetRecord('newsletter-signup', {
  provides: ['handler'],
  hooks: [{ name: 'php.handler', weight: 590 }],
  code_blocks: {
    html_code: '<div></div>',
    css_code: null,
    javascript_code: null,
    php_code: `function mx_handler_newsletter_signup(array $input): array
{
    $email = trim((string) ($input['email'] ?? ''));
    if ($email === '') {
        return ['success' => false, 'message' => 'Please give an email address.'];
    }
    try {
        mx_db_insert('subscribers', ['email' => $email, 'name' => (string) ($input['name'] ?? '')]);
    } catch (PDOException $failure) {
        return ['success' => false, 'message' => 'That address is already subscribed.'];
    }
    return ['success' => true, 'message' => 'Subscribed.'];
}`,
    sql_code: null,
  },
  handler: {
    route: '/subscribe',
    method: 'POST',
    schema: [
      {
        name: 'subscribers',
        columns: [
          { name: 'email', type: 'TEXT', nullable: false, default: null, primaryKey: true },
          { name: 'name', type: 'TEXT', nullable: true, default: null, primaryKey: false },
          { name: 'joined', type: 'INTEGER', nullable: false, default: '0', primaryKey: false },
        ],
        indexes: [{ name: 'ix_subscribers_name', columns: ['name'], unique: false }],
      },
    ],
  },
});

export const SCRIPT_REGISTRY: SnippetRegistry = Object.fromEntries(
  [
    FIRST_SCRIPT,
    SECOND_SCRIPT,
    ANALYTICS,
    CONSENT_RUNTIME,
    SHOW_NOTE,
    HIDE_NOTE,
    SEND_JSON,
    SAVE_VIA_HANDLER,
    contactForm,
    NEWSLETTER_SIGNUP,
  ].map((record) => [record.id, record]),
);

export const FORM_ID = 'D-1-FORM-1';
export const NOTE_BUTTON_ID = 'D-1-B-1';
export const NOTE_ID = 'D-1-T-1';

export function binding(
  trigger: string,
  event: Binding['trigger']['event'],
  ordinal: number,
  extra: Partial<Binding> = {},
): Binding {
  return {
    id: `bind-${event}-${trigger}-${ordinal}` as BindingId,
    trigger: { element: trigger as ElementId, event },
    action: 'show-note' as SnippetId,
    targets: [NOTE_ID as ElementId],
    params: { message: 'Noted' },
    isManual: false,
    ...extra,
  };
}

/**
 * The contact page: two scripts, a form with declared fields answered by the contact handler placed inside
 * it, a button whose click binding writes into a note, and the note.
 */
export function contactPage(
  options: {
    formSchema?: unknown;
    buttonBindings?: Binding[];
    noteBindings?: Binding[];
    formProps?: Record<string, unknown>;
    alsoPlace?: string[];
  } = {},
): ElementTree {
  const also = (options.alsoPlace ?? []).map((snippetId, at) => snippetNode(`D-1-S-${at + 3}`, snippetId));
  return pageTree(
    node('D-1', 'div', {
      children: [
        'D-1-S-1',
        'D-1-S-2',
        FORM_ID,
        NOTE_BUTTON_ID,
        NOTE_ID,
        ...also.map((element) => element.id),
      ] as ElementId[],
    }),
    ...also,
    snippetNode('D-1-S-1', 'first-script'),
    snippetNode('D-1-S-2', 'second-script'),
    node(FORM_ID, 'form', {
      props: { action: '/contact', method: 'post', ...(options.formProps ?? {}) },
      schema: options.formSchema ?? [
        { name: 'email', type: 'email', label: 'Email', required: true },
        {
          name: 'message',
          type: 'textarea',
          label: 'Message',
          required: true,
          validate: [{ kind: 'length', max: 500 }],
        },
      ],
      children: [`${FORM_ID}-B-1`, `${FORM_ID}-S-1`] as ElementId[],
    }),
    node(`${FORM_ID}-B-1`, 'button', { props: { label: 'Send', buttonType: 'submit' } }),
    snippetNode(`${FORM_ID}-S-1`, 'contact-form'),
    node(NOTE_BUTTON_ID, 'button', {
      props: { label: 'Note it', buttonType: 'button' },
      bindings: options.buttonBindings ?? [binding(NOTE_BUTTON_ID, 'click', 1)],
    }),
    node(NOTE_ID, 'text', { props: { content: 'Nothing yet' }, bindings: options.noteBindings ?? [] }),
  );
}
