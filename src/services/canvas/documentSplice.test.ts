import { afterEach, describe, expect, it } from 'vitest';

import { AGENT_SOURCE, EMPTY_CONTAINER_CHROME } from './agentSource';
import { GUARD_SOURCE } from './agentGuard';
import { applyPreviewStorageMessage, clearPreviewStorage } from './previewStorage';
import { BRIDGE_CHANNEL } from './bridgeMessages';
import { restyledSheet, withAgent, withPreviewChrome } from './documentSplice';

const C = BRIDGE_CHANNEL;

afterEach(() => clearPreviewStorage());
describe('restyledSheet', () => {
  const doc = (sheet: string, body = '<p>x</p>', head = '') =>
    `<!doctype html><html><head><title>t</title>${head}<style>${sheet}</style><style data-mx-chrome="x">c</style></head><body>${body}<style>s</style></body></html>`;
  const rows: Array<[string, string, string, string | null]> = [
    ['only the sheet changed', doc('a{color:red}'), doc('a{color:blue}\nb{}'), 'a{color:blue}\nb{}'],
    ['the sheet emptied', doc('a{}'), doc(''), ''],
    ['nothing changed', doc('a{}'), doc('a{}'), null],
    ['the body changed too', doc('a{}'), doc('b{}', '<p>y</p>'), null],
    ['the head changed before the sheet', doc('a{}'), doc('b{}', '<p>x</p>', '<meta name="x">'), null],
    ['the body alone changed', doc('a{}'), doc('a{}', '<p>y</p>'), null],
    [
      'no sheet in the head',
      '<html><head></head><body><style>a{}</style></body></html>',
      '<html><head></head><body><style>b{}</style></body></html>',
      null,
    ],
  ];
  it.each(rows)('%s', (_what, before, after, expected) => {
    expect(restyledSheet(before, after)).toBe(expected);
  });
});

describe('splicing', () => {
  it('puts the chrome before the first </head>, or at the end without one', () => {
    expect(withPreviewChrome('<html><head></head><head></head></html>')).toBe(
      `<html><head>${EMPTY_CONTAINER_CHROME}</head><head></head></html>`,
    );
    expect(withPreviewChrome('<p>x</p>')).toBe(`<p>x</p>${EMPTY_CONTAINER_CHROME}`);
  });

  const agentAt = (doc: string) => {
    const guard = `<script>${GUARD_SOURCE}({});</script>`;
    const spliced = withAgent(doc);
    expect(spliced.startsWith(guard)).toBe(true);
    const out = spliced.slice(guard.length);
    const start = out.indexOf(`<script>${AGENT_SOURCE}`);
    const end = start + `<script>${AGENT_SOURCE}</script>`.length;
    return { before: out.slice(0, start), after: out.slice(end) };
  };
  const rows: Array<[string, string, string, string]> = [
    [
      'in front of the page script',
      '<body><p>a</p>\n  <script>page()</script>\n</body></html>',
      '<body><p>a</p>\n  ',
      '\n<script>page()</script>\n</body></html>',
    ],
    [
      'at </body> when markup follows the last script',
      '<body><script>a()</script><p>b</p></body>',
      '<body><script>a()</script><p>b</p>',
      '\n</body>',
    ],
    ['at </body> without any script', '<body><p>a</p></body>', '<body><p>a</p>', '\n</body>'],
    [
      'at </body> when the last script is unclosed',
      '<body><script>a()</script><script>b()</body>',
      '<body><script>a()</script><script>b()',
      '\n</body>',
    ],
    ['at the end without </body>', '<p>a</p>', '<p>a</p>\n', ''],
    [
      'in front of a page script whose own text writes "<script"',
      '<body><script>var s = "<script>x()</" + "script>";</script>\n</body>',
      '<body>',
      '\n<script>var s = "<script>x()</" + "script>";</script>\n</body>',
    ],
    [
      'before the last </body> only',
      '<body></body><body><script>x</script></body>',
      '<body></body><body>',
      '\n<script>x</script></body>',
    ],
  ];
  it.each(rows)('agent %s', (_what, doc, before, after) => {
    expect(agentAt(doc)).toEqual({ before, after });
  });

  it('seeds preview storage with "<" escaped so a stored value cannot end the script', () => {
    applyPreviewStorageMessage({ channel: C, kind: 'storage', op: 'set', key: 'k', value: '</script><b>' });
    const out = withAgent('<body></body>');
    expect(out).toContain(`${GUARD_SOURCE}({"k":"\\u003c/script>\\u003cb>"});</script>`);
    expect(out.split('</script>').length).toBe(3);
    expect(out).toContain(AGENT_SOURCE);
  });

  it('is a script that parses (a template escape turned into a line break inside a string breaks every page)', () => {
    expect(() => new Function(AGENT_SOURCE)).not.toThrow();
    expect(() => new Function(`${GUARD_SOURCE}({});`)).not.toThrow();
  });
});
