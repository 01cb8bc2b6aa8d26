import { describe, expect, it } from 'vitest';

import type { SnippetV2 } from '../corpus/snippetRecord';
import { buildTree, id, snippetRecord, withBinding } from '../ir/testSupport';
import { bindingErrorsFor, checkBinding, validateBindings } from './checks';
import { endpointKind, isUsableEndpointUrl, requestContractFor } from './requestContract';
import { BINDING_ERROR_CODES, type Binding, type BindingDraft, type SnippetLibrary } from './types';

// D-1( D-1-B-1  D-1-SEC-1( D-1-SEC-1-B-1  D-1-SEC-1-T-1 )  D-1-T-1 )
const page = buildTree(['button', ['section', ['button', 'text']], 'text']);

const lib = (records: SnippetV2[]): SnippetLibrary => Object.fromEntries(records.map((record) => [record.id, record]));
const fetchCode = (code: string) => ({
  html_code: null,
  css_code: null,
  javascript_code: code,
  php_code: null,
  sql_code: null,
});

const library = lib([
  snippetRecord('toggle-panel', { provides: ['linked.trigger', 'linked.target'] }),
  snippetRecord('plain-card', { provides: [] }),
  snippetRecord('send-ping', { provides: ['linked.trigger'] }),
  snippetRecord('needs-target', {
    provides: ['linked.trigger'],
    requires: ['linked.target', 'linked.trigger', 'date-picker'],
  }),
  snippetRecord('post-json', {
    provides: ['linked.trigger', 'linked.target'],
    hooks: [{ name: 'net.fetch', weight: 500 }],
    code_blocks: fetchCode("fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' } });"),
  }),
  snippetRecord('no-net', { provides: ['linked.target'] }),
  snippetRecord('save-row', { provides: ['linked.endpoint'] }),
  snippetRecord('contact-handler', { provides: ['handler'] }),
  snippetRecord('show-ok', { provides: ['linked.target'], requires: ['linked.endpoint'] }),
  snippetRecord('show-fail', { provides: ['linked.target'], requires: ['linked.target'] }),
  snippetRecord('arm-plain', { provides: [], requires: ['linked.endpoint', 'date-picker'] }),
]);

const BID = 'bind-click-D-1-B-1-1';

function binding(extra: Partial<Binding> = {}): Binding {
  return {
    id: BID as never,
    trigger: { element: id('D-1-B-1'), event: 'click' },
    action: 'toggle-panel' as never,
    targets: [id('D-1-T-1')],
    params: {},
    isManual: false,
    ...extra,
  };
}

const endpoint = (url: string, method = 'POST', contentType = 'application/json') => ({
  endpoint: { url, method, contentType } as never,
});

type Row = [string, Binding, Array<[string, string | null, string]>];

// Each row: the refusals in order, as [code, elementId, message].
const rows: Row[] = [
  ['a sound binding', binding(), []],
  [
    'an unknown event',
    binding({ trigger: { element: id('D-1-B-1'), event: 'tap' as never } }),
    [['unknown-event', 'D-1-B-1', `${BID} listens for "tap", which is not a known event.`]],
  ],
  [
    'a trigger not on the page',
    binding({ trigger: { element: id('D-1-B-9'), event: 'click' } }),
    [['unknown-trigger', null, 'D-1-B-9 is not on the page, so nothing can listen on it.']],
  ],
  [
    'targets not on the page, one refusal each',
    binding({ targets: [id('D-1-T-8'), id('D-1-T-1'), id('D-1-T-9')] }),
    [
      ['unknown-target', null, 'D-1-T-8 is not on the page.'],
      ['unknown-target', null, 'D-1-T-9 is not on the page.'],
    ],
  ],
  [
    'an action not in the library',
    binding({ action: 'ghost' as never }),
    [['unknown-action', 'D-1-B-1', `${BID} names snippet ghost, which is not in the library.`]],
  ],
  [
    'an action with no linked role, given targets',
    binding({ action: 'plain-card' as never, targets: [id('D-1-T-1'), id('D-1-SEC-1')] }),
    [
      ['action-not-linked', 'D-1-B-1', "plain-card declares no linked-action role, so it cannot be an arrow's action."],
      [
        'action-not-a-target',
        'D-1-B-1',
        'plain-card provides neither linked.target nor linked.endpoint, so it cannot act on 2 target(s).',
      ],
    ],
  ],
  [
    'an action that cannot act on targets',
    binding({ action: 'send-ping' as never }),
    [
      [
        'action-not-a-target',
        'D-1-B-1',
        'send-ping provides neither linked.target nor linked.endpoint, so it cannot act on 1 target(s).',
      ],
    ],
  ],
  [
    'requirements nothing satisfies (linked.trigger always is)',
    binding({ action: 'needs-target' as never, targets: [] }),
    [
      [
        'unmet-requirement',
        null,
        'needs-target requires linked.target, which this binding and the library do not provide.',
      ],
      [
        'unmet-requirement',
        null,
        'needs-target requires date-picker, which this binding and the library do not provide.',
      ],
    ],
  ],
  [
    "a branch arm satisfying the action's linked.target",
    binding({
      action: 'needs-target' as never,
      targets: [],
      branch: { when: { kind: 'always' }, then: 'toggle-panel' as never },
    }),
    [
      [
        'unmet-requirement',
        null,
        'needs-target requires date-picker, which this binding and the library do not provide.',
      ],
    ],
  ],
  [
    'branch arms: unknown, not a target, then the requirement errors last',
    binding({
      action: 'post-json' as never,
      ...endpoint('/api/save'),
      branch: { when: { kind: 'response-ok' }, then: 'arm-plain' as never, else: 'ghost-arm' as never },
    }),
    [
      [
        'branch-arm-not-a-target',
        'D-1-B-1',
        'arm-plain provides no linked.target role, so it is not comparable with the other arm.',
      ],
      ['unknown-branch-arm', 'D-1-B-1', 'Branch arm snippet ghost-arm is not in the library.'],
      [
        'branch-arm-unmet-requirement',
        null,
        'arm-plain requires date-picker, which this binding and the library do not provide.',
      ],
    ],
  ],
  [
    'an arm never answers its own requirement, the other arm does',
    binding({
      branch: { when: { kind: 'always' }, then: 'show-fail' as never, else: 'toggle-panel' as never },
    }),
    [],
  ],
  [
    "an arm answered by the action's linked.target",
    binding({
      branch: { when: { kind: 'param-truthy', param: 'open' }, then: 'show-fail' as never },
    }),
    [],
  ],
  [
    'an arm never answers its own requirement when nothing else does',
    binding({
      action: 'send-ping' as never,
      targets: [],
      branch: { when: { kind: 'param-equals', param: 'mode', value: 'x' }, then: 'show-fail' as never },
    }),
    [
      [
        'branch-arm-unmet-requirement',
        null,
        'show-fail requires linked.target, which this binding and the library do not provide.',
      ],
    ],
  ],
  [
    'a condition that reads a response, with no endpoint, even with sound arms',
    binding({
      branch: { when: { kind: 'field-present', field: 'email' }, then: 'toggle-panel' as never },
    }),
    [
      [
        'condition-without-endpoint',
        'D-1-B-1',
        'The branch tests field-present, which reads something a binding with no endpoint never receives.',
      ],
    ],
  ],
  [
    'an arm needing an endpoint the binding lacks',
    binding({
      branch: { when: { kind: 'response-ok' }, then: 'show-ok' as never },
    }),
    [
      [
        'condition-without-endpoint',
        'D-1-B-1',
        'The branch tests response-ok, which reads something a binding with no endpoint never receives.',
      ],
      [
        'branch-arm-unmet-requirement',
        null,
        'show-ok requires linked.endpoint, which this binding and the library do not provide.',
      ],
    ],
  ],
  [
    'a host and port without a scheme',
    binding({ action: 'post-json' as never, ...endpoint('localhost:8080/api') }),
    [['endpoint-url-invalid', 'D-1-B-1', '"localhost:8080/api" is not a usable endpoint URL.']],
  ],
  [
    'a method outside what the code issues',
    binding({ action: 'post-json' as never, ...endpoint('/api', 'DELETE', 'text/plain') }),
    [
      ['endpoint-method-unsupported', 'D-1-B-1', 'post-json can issue POST, not DELETE.'],
      ['endpoint-content-type-unsupported', 'D-1-B-1', 'post-json can send application/json, not text/plain.'],
    ],
  ],
  [
    'an action with no net hook',
    binding({ action: 'no-net' as never, ...endpoint('https://example.com/x') }),
    [['endpoint-method-unsupported', 'D-1-B-1', 'no-net declares no net.* hook, so it cannot issue any request.']],
  ],
  [
    'a server-side action sent JSON',
    binding({ action: 'save-row' as never, ...endpoint('/save', 'PATCH') }),
    [
      [
        'endpoint-handler-content-type',
        'D-1-B-1',
        'save-row is a server-side handler, which receives multipart/form-data, not application/json.',
      ],
    ],
  ],
  [
    'a server-side action sent multipart, whatever the method',
    binding({ action: 'save-row' as never, ...endpoint('/save', 'PATCH', 'multipart/form-data') }),
    [],
  ],
  [
    'a handler as action: judged by the form-to-handler check instead',
    binding({ action: 'contact-handler' as never, targets: [], ...endpoint('/contact', 'PUT', 'text/csv') }),
    [],
  ],
  [
    'a hand-written binding with a blank body (its action is not checked)',
    binding({ action: 'ghost' as never, isManual: true, params: { manualCode: '   ' } }),
    [['manual-body-missing', 'D-1-B-1', `${BID} is hand-written but carries no code.`]],
  ],
  [
    'a library binding still carrying a body',
    binding({ params: { manualCode: 'run();' } }),
    [
      [
        'manual-body-unexpected',
        'D-1-B-1',
        `${BID} draws its body from toggle-panel, so its manual code is never read.`,
      ],
    ],
  ],
];

describe('checkBinding', () => {
  it.each(rows)('%s', (_, candidate, expected) => {
    const errors = checkBinding(candidate, page, library);
    expect(errors.map((error) => [error.code, error.elementId, error.message])).toEqual(expected);
    for (const error of errors) expect(error.bindingId).toBe(BID);
  });

  it('covers every refusal code', () => {
    const seen = new Set(
      rows.flatMap(([, candidate]) => checkBinding(candidate, page, library).map((error) => error.code)),
    );
    expect([...seen].sort()).toEqual([...BINDING_ERROR_CODES].sort());
  });

  it('runs every check at once, never throwing on a damaged record', () => {
    const damaged = {
      id: BID,
      trigger: { element: 'D-1-B-9', event: 'tap' },
      action: 'ghost',
      targets: 'D-1-T-1',
      params: null,
      isManual: false,
    } as never;
    expect(checkBinding(damaged, page, library).map((error) => error.code)).toEqual([
      'unknown-event',
      'unknown-trigger',
      'unknown-action',
    ]);
  });

  it('labels a draft by its action on its trigger, with no binding id', () => {
    const { id: _id, ...rest } = binding({ action: 'ghost' as never });
    const draft: BindingDraft = rest;
    expect(bindingErrorsFor(draft, page, library)).toEqual([
      {
        code: 'unknown-action',
        bindingId: null,
        elementId: 'D-1-B-1',
        message: 'ghost on D-1-B-1 names snippet ghost, which is not in the library.',
      },
    ]);
  });

  it('validates a page in emission order', () => {
    let tree = withBinding(page, 'D-1-T-1', 'click', ['D-1-B-1'], { action: 'ghost' as never });
    tree = withBinding(tree, 'D-1-SEC-1-B-1', 'click', [], { action: 'plain-card' as never });
    expect(validateBindings(tree, library).map((error) => `${error.bindingId} ${error.code}`)).toEqual([
      'bind-click-D-1-SEC-1-B-1-1 action-not-linked',
      'bind-click-D-1-T-1-1 unknown-action',
    ]);
  });
});

describe('requestContractFor', () => {
  const record = (hooks: string[], js: string | null, html: string | null = null) =>
    snippetRecord('net-thing', {
      hooks: hooks.map((name) => ({ name, weight: 500 })),
      code_blocks: { html_code: html, css_code: null, javascript_code: js, php_code: null, sql_code: null },
    });

  it.each([
    ['no net hook', record(['dom.event'], "fetch(u, { method: 'POST' })"), [], []],
    ['net.upload alone', record(['net.upload'], null), ['POST', 'PUT'], ['multipart/form-data']],
    [
      'net.upload wins over net.fetch',
      record(['net.fetch', 'net.upload'], null),
      ['POST', 'PUT'],
      ['multipart/form-data'],
    ],
    [
      'net.fetch without literals',
      record(['net.fetch'], 'fetch(u)'),
      ['GET', 'POST', 'PUT', 'PATCH', 'DELETE'],
      ['application/json', 'application/x-www-form-urlencoded', 'multipart/form-data'],
    ],
    [
      'every literal counts, in the contract order, any case and quote',
      record(
        ['net.fetch'],
        'fetch(a, { method: "post" }); fetch(b, { METHOD: `get`, headers: { "content-type": "Application/JSON" } })',
      ),
      ['GET', 'POST'],
      ['application/json'],
    ],
    [
      'literals outside the contract are ignored, the HTML slot read too',
      record(['net.upload'], "fetch(a, { method: 'GET' })", `<script>fetch(b, { method: 'PUT' })</script>`),
      ['PUT'],
      ['multipart/form-data'],
    ],
  ])('%s', (_, snippet, methods, contentTypes) => {
    expect(requestContractFor(snippet)).toEqual({ methods, contentTypes });
  });

  it('tells a generated handler from a browser endpoint', () => {
    expect(endpointKind(library['save-row'])).toBe('generated-handler');
    expect(endpointKind(library['post-json'])).toBe('browser');
    expect(endpointKind(null)).toBe('browser');
  });

  it.each([
    ['/api/save', true],
    ['api/save', true],
    ['../save?x=1', true],
    ['HTTPS://example.com/a', true],
    ['http://127.0.0.1:8080/a', true],
    ['', false],
    ['   ', false],
    ['localhost:8080/api', false],
    ['ftp://example.com/a', false],
    ['javascript:alert(1)', false],
    ['mailto:someone@example.com', false],
  ])('the URL %j is usable: %s', (url, usable) => {
    expect(isUsableEndpointUrl(url)).toBe(usable);
  });
});
