import { describe, expect, it } from 'vitest';

import type { SnippetRegistry } from '../corpus/snippetRecord';
import type { ElementId, SnippetId } from '../ir/ids';
import { validateFieldValue, type ValidatableField } from '../ir/styling/validation';
import type { ElementTree, ElementTreeRecord } from '../ir/types';
import { compile } from './compile';
import { buildDocumentHtml } from './document';
import { terminateBlock } from './js';
import { KERNEL_LINES } from './jsFormKernel';
import { fieldData } from './jsFormRules';
import {
  ANALYTICS,
  binding,
  CONSENT_RUNTIME,
  contactPage,
  FIRST_SCRIPT,
  FORM_ID,
  NOTE_BUTTON_ID,
  NOTE_ID,
  SCRIPT_REGISTRY,
  SECOND_SCRIPT,
} from './scriptSite';
import { node, PAGES, pageTree, snippetNode } from './testSite';
import type { CompileOptions } from './types';

const options = (extra: CompileOptions = {}): CompileOptions => ({ snippets: SCRIPT_REGISTRY, now: () => 0, ...extra });

/** A page of snippet elements placing the given records, in order. */
function placing(...ids: string[]): ElementTree {
  const children = ids.map((_, at) => `D-1-S-${at + 1}`);
  return pageTree(
    node('D-1', 'div', { children: children as ElementId[] }),
    ...ids.map((id, at) => snippetNode(children[at], id)),
  );
}

/** A page holding one form with the given props and schema, and nothing else. */
function formPage(props: Record<string, unknown>, schema: unknown, bindings: unknown[] = []): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: [FORM_ID] as ElementId[] }),
    node(FORM_ID, 'form', { props, schema, bindings: bindings as never, children: [`${FORM_ID}-B-1`] as ElementId[] }),
    node(`${FORM_ID}-B-1`, 'button', { props: { label: 'Send', buttonType: 'submit' } }),
  );
}

/** Runs a script against a bare window object and answers what it recorded. */
function runScript(js: string): unknown {
  const window: Record<string, unknown> = {};
  new Function('window', js)(window);
  return window.mxRan;
}

describe('snippet blocks', () => {
  it('writes no script, and the document no script element, for a page with nothing to run', () => {
    const result = compile(placing(), options());
    expect(result.js).toBe('');
    expect(buildDocumentHtml(result)).not.toContain('<script');
  });

  it('puts the separator after a block ending in a line comment on a line of its own, so the next block cannot run into it', () => {
    const js = compile(placing('second-script', 'first-script'), options()).js;
    expect(js).toBe(
      [
        "window.mxRan = (window.mxRan || []).concat('first') // the first record ends in a line comment",
        ';',
        "(function () { window.mxRan = (window.mxRan || []).concat('second'); })()",
        ';',
        '',
      ].join('\n'),
    );
    expect(runScript(js)).toEqual(['first', 'second']);
  });

  it.each([
    ['a block ending in ";"', 'a();', 'a();'],
    ['a block ending without one', 'a()', 'a()\n;'],
    ['a ";" inside a trailing comment', 'a() // done;', 'a() // done;\n;'],
    ['a ";" after a string holding "//"', "a('http://x');", "a('http://x');\n;"],
  ])('terminates %s with exactly one effective ";"', (_, block, written) => {
    expect(terminateBlock(block)).toBe(written);
  });

  it('writes a gated record as a registration and the consent runtime after every other block, whatever the weights', () => {
    const js = compile(placing('consent-runtime', 'second-script', 'page-analytics', 'first-script'), options()).js;
    const registration = js.indexOf('window.__mxConsent.registry.push({');
    expect(registration).toBeGreaterThanOrEqual(0);
    expect(js.indexOf("concat('first')")).toBeGreaterThan(registration);
    expect(js.indexOf('registry.forEach')).toBeGreaterThan(js.indexOf("concat('second')"));
    expect(js).toContain(
      [
        'window.__mxConsent = window.__mxConsent || { registry: [] };',
        'window.__mxConsent.registry.push({',
        "  category: 'analytics',",
        '  requiresReload: false,',
        '  run: function () {',
        "window.mxRan = (window.mxRan || []).concat('analytics');",
        '  }',
        '});',
      ].join('\n'),
    );
    // The registration waits for the runtime: analytics runs last, after both plain scripts.
    expect(runScript(js)).toEqual(['first', 'second', 'analytics']);
    // Without the runtime a gated script never runs.
    expect(runScript(compile(placing('page-analytics', 'first-script'), options()).js)).toEqual(['first']);
  });

  it('keeps a registration whose script ends in a line comment closed', () => {
    const commented = {
      ...ANALYTICS,
      code_blocks: { ...ANALYTICS.code_blocks, javascript_code: "window.mxRan = ['analytics'] // counted" },
    };
    const js = compile(
      placing('page-analytics', 'consent-runtime'),
      options({ snippets: { ...SCRIPT_REGISTRY, [ANALYTICS.id]: commented } }),
    ).js;
    expect(runScript(js)).toEqual(['analytics']);
  });

  it('leaves out a script that does not render, with the template warning', () => {
    const broken = {
      ...FIRST_SCRIPT,
      code_blocks: { ...FIRST_SCRIPT.code_blocks, javascript_code: 'go({{missing}});' },
    };
    const result = compile(
      placing('first-script', 'second-script'),
      options({ snippets: { ...SCRIPT_REGISTRY, [FIRST_SCRIPT.id]: broken } }),
    );
    expect(result.js).toBe(`${SECOND_SCRIPT.code_blocks.javascript_code}\n;\n`);
    expect(result.warnings.map((warning) => warning.code)).toContain('snippet-template-failed');
    expect(CONSENT_RUNTIME.consent?.category).toBe('necessary');
  });
});

describe('form blocks', () => {
  const schema = [{ name: 'email', type: 'email', required: true }];

  it.each<[string, Record<string, unknown>, string, unknown[], string]>([
    [
      'a handler answers the form',
      { action: '/contact', method: 'post' },
      '',
      [],
      'answered by the handler at /contact.',
    ],
    [
      'a POST form without a handler, with a contact address',
      { action: '/x', method: 'post' },
      'me@example.com',
      [],
      "opens the visitor's mail client at me@example.com.",
    ],
    [
      'a POST form without a handler or a contact address',
      { action: '/x', method: 'post' },
      '',
      [],
      'so the browser submits it normally.',
    ],
    [
      'an unanswered GET form',
      { action: '/x', method: 'get' },
      'me@example.com',
      [],
      'so the browser submits it normally.',
    ],
    [
      'a form with a submit binding, though a handler answers it',
      { action: '/contact', method: 'post' },
      'me@example.com',
      [binding(FORM_ID, 'submit', 1, { targets: [] })],
      'so the browser submits it normally.',
    ],
  ])('chooses the submission for %s', (_, props, contactEmail, bindings, header) => {
    const tree = formPage(props, schema, bindings);
    const withHandler = pageTree(
      ...tree.elements
        .values()
        .map((element) =>
          element.id === FORM_ID
            ? { ...element, children: [...element.children, `${FORM_ID}-S-1` as ElementId] }
            : element,
        ),
      snippetNode(`${FORM_ID}-S-1`, 'contact-form'),
    );
    const js = compile({ ...withHandler, root: 'D-1' as ElementId }, options({ contactEmail })).js;
    expect(js).toContain(`// form ${FORM_ID}: declared fields, validated before submit`);
    expect(js).toContain(header);
    // Every mode checks the fields first.
    expect(js).toContain('mxCheckField(field, mxFieldValue(form.elements.namedItem(field.name), field.kind))');
  });

  it('embeds each rule with the sentence the validation gives for a value breaking it alone', () => {
    const data = fieldData({
      name: 'code',
      type: 'email',
      required: true,
      validate: [
        { kind: 'length', min: 1, max: 10 },
        { kind: 'length', min: 1 },
        { kind: 'length', min: 3 },
        { kind: 'length' },
        { kind: 'pattern', pattern: '^[a-z]+@' },
        { kind: 'pattern', pattern: '.*' },
        { kind: 'pattern', pattern: '(' },
        { kind: 'range' },
        { kind: 'range', min: 2 },
      ],
    });
    expect(data).toEqual({
      name: 'code',
      kind: 'text',
      required: true,
      requiredMessage: 'code is required.',
      numberMessage: null,
      emailMessage: 'code must be a valid email address.',
      lengths: [
        { min: 1, max: 10, message: 'code must be between 1 and 10 characters.' },
        { min: 3, max: null, message: 'code must be at least 3 characters.' },
      ],
      patterns: [
        { source: '^[a-z]+@', message: 'code does not have the required format.' },
        { source: '(', message: 'The validation rule on code is not a usable pattern.' },
      ],
      ranges: [
        { min: null, max: null, message: '', nanMessage: 'code must be a number.' },
        { min: 2, max: null, message: 'code must be at least 2.', nanMessage: 'code must be a number.' },
      ],
    });
    expect(
      fieldData({
        name: 'n',
        type: 'number',
        required: false,
        validate: [
          { kind: 'pattern', pattern: '^9+$' },
          { kind: 'range', max: 5 },
        ],
      }),
    ).toMatchObject({
      kind: 'number',
      numberMessage: 'n must be a number.',
      patterns: [{ source: '^9+$', message: 'n does not have the required format.' }],
      ranges: [{ min: null, max: 5, message: 'n must be at most 5.' }],
    });
    expect(
      fieldData({ name: 'ok', type: 'checkbox', required: false, validate: [{ kind: 'length', max: 1 }] }),
    ).toMatchObject({ kind: 'checkbox', lengths: [] });
  });

  // The kernel the page runs, checked value by value against the validation module it mirrors.
  const check = new Function(`${KERNEL_LINES.join('\n')}\nreturn mxCheckField;`)() as (
    field: unknown,
    value: unknown,
  ) => string | null;
  const fields: ValidatableField[] = [
    { name: 'email', type: 'email', required: true },
    // Rules in the kernel's order of kinds (lengths, patterns, ranges), in which the first refusal of both is the same.
    {
      name: 'age',
      type: 'number',
      required: false,
      validate: [
        { kind: 'length', max: 2 },
        { kind: 'range', min: 18, max: 99 },
      ],
    },
    {
      name: 'code',
      type: 'text',
      required: false,
      validate: [
        { kind: 'length', min: 2, max: 4 },
        { kind: 'pattern', pattern: '^[A-Z]+$' },
      ],
    },
    { name: 'broken', type: 'text', required: false, validate: [{ kind: 'pattern', pattern: '[' }] },
    { name: 'score', type: 'text', required: false, validate: [{ kind: 'range', min: 0 }] },
    { name: 'note', type: 'textarea', required: false, validate: [{ kind: 'length', max: 3 }] },
  ];
  const values = ['', 'a', 'AB', 'ABCDE', 'abc', 'a@b.co', 'a@b', '17', '18', '99', '100', '-1', '2.5', 'x1', '😀😀'];
  it.each(fields.map((field) => [field.name, field] as const))(
    'agrees with the validation on every sample for %s',
    (_, field) => {
      for (const value of values) {
        expect([value, check(fieldData(field), value)]).toEqual([value, validateFieldValue(field, value)]);
      }
    },
  );

  it('refuses an unchecked required checkbox, as the browser did before the page took the checks over', () => {
    const agree = fieldData({ name: 'agree', type: 'checkbox', required: true });
    expect([check(agree, false), check(agree, true)]).toEqual(['agree is required.', null]);
    expect(check(fieldData({ name: 'news', type: 'checkbox', required: false }), false)).toBeNull();
  });

  it("turns the browser's own checks off for a form the page checks, and only for such a form", () => {
    const html = compile(formPage({ action: '/x', method: 'post' }, schema), options()).html;
    expect(html).toContain(`data-el-id="${FORM_ID}" action="/x" method="post" novalidate>`);
    expect(compile(formPage({ action: '/x', method: 'post' }, []), options()).html).not.toContain('novalidate');
  });

  it("asks the runtime for a stamp from the page's folder, and only when the page ships the runtime", () => {
    const home = compile(contactPage(), options({ pages: PAGES, currentPageId: 'about' })).js;
    expect(home).toContain("const stampUrl = 'mx-form-stamp';");
    const routed = compile(contactPage(), options({ pages: PAGES, currentPageId: 'widget' })).js;
    expect(routed).toContain("const stampUrl = '../../mx-form-stamp';");
    const without = compile(formPage({ action: '/x', method: 'post' }, schema), options()).js;
    expect(without).toContain('const stampUrl = null;');
    // The visitor's clock never reaches the stamp.
    for (const js of [home, without]) expect(js).not.toMatch(/Date\.now|new Date|getTime/);
  });

  it('navigates after success only when the markup carries the address', () => {
    const good = compile(contactPage({ formProps: { successUrl: 'thanks.html' } }), options());
    expect(good.html).toContain('data-mx-success="thanks.html"');
    expect(good.js).toContain("form.getAttribute('data-mx-success')");
    const bad = compile(contactPage({ formProps: { successUrl: ' javascript:alert(1)' } }), options());
    expect(bad.html).not.toContain('data-mx-success');
    expect(bad.js).not.toContain('data-mx-success');
    expect(bad.js).not.toContain('javascript:');
  });

  it('keeps a contact address and an action on their comment line', () => {
    const js = compile(
      formPage({ action: '/x', method: 'post' }, schema),
      options({ contactEmail: 'me@example.com\nalert(1)' }),
    ).js;
    expect(js).toContain('mail client at me@example.com alert(1).\n(function () {');
    expect(js).toContain("'mailto:' + 'me@example.com\\nalert(1)'");
  });
});

describe('binding listeners', () => {
  const compiled = (
    bindings: ReturnType<typeof binding>[],
    snippets: SnippetRegistry = SCRIPT_REGISTRY,
    extra: CompileOptions = {},
  ) => compile(contactPage({ buttonBindings: bindings }), options({ snippets, ...extra }));

  it('writes one listener per binding, in id order whatever the stored order, after the form blocks', () => {
    const second = binding(NOTE_BUTTON_ID, 'click', 2, { action: 'hide-note' as SnippetId, params: {} });
    const result = compiled([second, binding(NOTE_BUTTON_ID, 'click', 1)]);
    const js = result.js;
    expect(js.indexOf(`// bind-click-${NOTE_BUTTON_ID}-1: show-note on click of ${NOTE_BUTTON_ID}`)).toBeGreaterThan(
      js.indexOf('// form '),
    );
    expect(js.indexOf(`bind-click-${NOTE_BUTTON_ID}-2:`)).toBeGreaterThan(
      js.indexOf(`bind-click-${NOTE_BUTTON_ID}-1:`),
    );
    expect(js).toContain(
      [
        `// bind-click-${NOTE_BUTTON_ID}-1: show-note on click of ${NOTE_BUTTON_ID}`,
        '(function () {',
        `  const trigger = document.querySelector('[data-el-id="${NOTE_BUTTON_ID}"]');`,
        '  if (trigger === null) { return; }',
        `  const target = document.querySelector('[data-el-id="${NOTE_ID}"]');`,
        "  const params = { 'message': 'Noted' };",
        "  trigger.addEventListener('click', (event) => {",
        `    target.textContent = 'Noted' + ' (' + '${NOTE_BUTTON_ID}' + ')';`,
        '  });',
        '})();',
        '',
        `// bind-click-${NOTE_BUTTON_ID}-2: hide-note on click of ${NOTE_BUTTON_ID}`,
      ].join('\n'),
    );
    expect(result.warnings.filter((warning) => warning.code === 'binding-not-emitted')).toEqual([]);
  });

  it('writes a hand-written body verbatim, and no params line when the parameters hold only the code', () => {
    const manual = binding(NOTE_BUTTON_ID, 'click', 1, {
      action: '',
      isManual: true,
      targets: [],
      params: { manualCode: "// say it\nconsole.log('hi');" },
    });
    const js = compiled([manual]).js;
    expect(js).toContain(
      "  trigger.addEventListener('click', (event) => {\n    // say it\n    console.log('hi');\n  });",
    );
    expect(js).not.toContain('const params');
  });

  it('writes the branch form, with the parameters its condition reads', () => {
    const branched = binding(NOTE_BUTTON_ID, 'click', 1, {
      params: { message: 'On', mode: { b: [1, true], a: null } },
      branch: {
        when: { kind: 'param-equals', param: 'message', value: 'On' },
        then: 'show-note' as SnippetId,
        else: 'hide-note' as SnippetId,
      },
    });
    const js = compiled([branched]).js;
    expect(js).toContain("  const params = { 'message': 'On', 'mode': { 'a': null, 'b': [1, true] } };");
    expect(js).toContain(
      [
        "    if (params['message'] === 'On') {",
        `      target.textContent = 'On' + ' (' + '${NOTE_BUTTON_ID}' + ')';`,
        '    } else {',
        '      target.hidden = true;',
        '    }',
      ].join('\n'),
    );
    const truthy = binding(NOTE_BUTTON_ID, 'click', 1, {
      params: {},
      branch: { when: { kind: 'param-truthy', param: 'x' }, then: 'hide-note' as SnippetId },
    });
    expect(compiled([truthy]).js).toContain(
      "  const params = {};\n  trigger.addEventListener('click', (event) => {\n    if (Boolean(params['x'])) {",
    );
  });

  it("sends the trigger's form to an endpoint: JSON for a browser action, the fields in the query for a GET", () => {
    const post = binding(NOTE_BUTTON_ID, 'click', 1, {
      action: 'send-json' as SnippetId,
      params: {},
      endpoint: { method: 'POST', url: 'api/notes', contentType: 'application/json' },
    });
    const js = compiled([post], SCRIPT_REGISTRY, { pages: PAGES, currentPageId: 'widget' }).js;
    expect(js).toContain(
      [
        '    event.preventDefault();',
        "    const source = event.currentTarget instanceof HTMLFormElement ? event.currentTarget : event.currentTarget.closest('form');",
        '    const payload = {};',
        '    new FormData(source === null ? undefined : source).forEach((value, key) => { payload[key] = value; });',
        "    fetch('../../api/notes', {",
        "      method: 'POST',",
        "      headers: { 'Content-Type': 'application/json' },",
        '      body: JSON.stringify(payload),',
        '    })',
        '      .then((response) => {',
        '        target.textContent = String(response.status);',
        '      });',
      ].join('\n'),
    );
    const get = {
      ...post,
      endpoint: { method: 'GET' as const, url: 'https://api.example/notes', contentType: 'application/json' },
    };
    const whole = compiled([get]).js;
    const getJs = whole.slice(whole.indexOf('// bind-click'));
    expect(getJs).toContain(
      "fetch(query === '' ? 'https://api.example/notes' : 'https://api.example/notes' + ('https://api.example/notes'.indexOf('?') < 0 ? '?' : '&') + query, { method: 'GET' })",
    );
    expect(getJs).not.toContain('body:');
  });

  it('raises every refusal as a warning and writes nothing for that binding', () => {
    const unknown = binding(NOTE_BUTTON_ID, 'click', 1, { action: 'nowhere' as SnippetId });
    const lost = binding(NOTE_BUTTON_ID, 'click', 2, { targets: ['D-9' as ElementId] });
    const result = compiled([unknown, lost]);
    expect(result.js).not.toContain('bind-click');
    expect(result.warnings.filter((warning) => warning.code === 'binding-not-emitted')).toEqual([
      {
        code: 'binding-not-emitted',
        elementId: NOTE_BUTTON_ID,
        message: `bind-click-${NOTE_BUTTON_ID}-1 names snippet nowhere, which is not in the library.`,
      },
      { code: 'binding-not-emitted', elementId: NOTE_BUTTON_ID, message: 'D-9 is not on the page.' },
    ]);
  });

  it('leaves out an action that does not render, with its reason', () => {
    const result = compiled([binding(NOTE_BUTTON_ID, 'click', 1, { params: {} })]);
    expect(result.warnings).toContainEqual({
      code: 'binding-not-emitted',
      elementId: NOTE_BUTTON_ID,
      message:
        "show-note: Unknown placeholder {{message}}: no value supplied for 'message'. Available: id, class, children",
    });
    expect(result.js).toContain("  trigger.addEventListener('click', (event) => {\n  });");
  });
});

describe('the compile', () => {
  it('carries the PHP runtime of the handlers the page places, and none without them', () => {
    const result = compile(contactPage(), options({ backendDriver: 'mysql' }));
    expect(result.phpFiles.map((file) => file.fileName)).toEqual([
      'mx-config.php',
      'mx-pdo.php',
      'mx-handlers.php',
      'mx-routes.php',
    ]);
    expect(result.phpFiles[0].content).toContain("define('MX_DB_DRIVER', 'mysql');");
    expect(result.phpFiles[2].content).toContain('function mx_handler_contact_form(array $input): array');
    expect(compile(placing('first-script'), options()).phpFiles).toEqual([]);
  });

  it('writes the same script for the same page', () => {
    const page = contactPage({
      buttonBindings: [
        binding(NOTE_BUTTON_ID, 'click', 2, { action: 'hide-note' as SnippetId, params: {} }),
        binding(NOTE_BUTTON_ID, 'click', 1),
      ],
    });
    const first = compile(page, options());
    const reversed = {
      ...page,
      elements: Object.fromEntries(Object.entries(page.elements.toRecord()).reverse()),
    } as unknown as ElementTreeRecord;
    expect(compile(reversed, options()).js).toBe(first.js);
    expect(first.js.endsWith('})();\n')).toBe(true);
  });
});
