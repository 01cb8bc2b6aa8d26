// @vitest-environment node
// The Library's own contact form and a form bound to the Library's handler in the Backend panel, each placed
// through the project store as the editor places them, compiled, served with the runtime by PHP's own web
// server on 127.0.0.1 and sent from headless Chromium as a visitor sends them: the page plants every field
// the runtime checks, the visitor reads the handler's sentence, and the row lands in SQLite.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { bindFormToHandler } from './backendPanelModel';
import { contactFormCorpus } from '../../corpus/testSupport';
import type { ElementId } from '../../ir/ids';
import type { Element, ElementTree } from '../../ir/types';
import { createProjectStore } from '../../store/createProjectStore';
import { compile } from '../../compiler/compile';
import { HONEYPOT_FIELD, TIMING_FIELD } from '../../compiler/php';
import { endVisit, serveForBrowser, siteRows } from '../../compiler/php/browserTestSupport';
import { sleep, type CompiledSite, type PhpServer } from '../../compiler/php/serverSupport';

const { FORM, HANDLER, REGISTRY } = contactFormCorpus();
const DWELL_SECONDS = 2;

/** The contact form dropped on a page and the offer accepted: the handler is placed beside it. */
function libraryFormPage(): ElementTree {
  const store = createProjectStore();
  const root = store.getState().tree.root;
  const outcome = store.getState().placeSnippet({ snippet: FORM, parentId: root, companions: [HANDLER] });
  expect(outcome.refused).toBe('');
  return store.getState().tree;
}

/** A palette form with declared fields and a submit button, bound to the handler as the Backend panel binds it. */
function boundFormPage(): { tree: ElementTree; formId: string } {
  const store = createProjectStore();
  const state = () => store.getState();
  const root = state().tree.root;
  state().placeSnippet({ snippet: HANDLER, parentId: root });
  const formId = state().insertElement(root, 'form')!;
  const button = state().insertElement(formId, 'button')!;
  state().setProps(button, { ...(state().tree.elements.get(button)!.props as object), buttonType: 'submit' });
  const form = state().tree.elements.get(formId)! as Element & { schema?: unknown };
  const withFields = {
    ...form,
    schema: [
      { name: 'name', type: 'text', label: 'Your name', required: true, dbColumn: 'name' },
      { name: 'email', type: 'email', label: 'Email address', required: true, dbColumn: 'email' },
      { name: 'phone', type: 'tel', label: 'Phone', required: false, dbColumn: 'phone' },
      { name: 'message', type: 'textarea', label: 'Message', required: true, dbColumn: 'message' },
    ],
  } as Element;
  const tree = { ...state().tree, elements: state().tree.elements.set(formId as ElementId, withFields) };
  const bound = bindFormToHandler(tree as ElementTree, formId, HANDLER.id, [
    { id: HANDLER.id, name: HANDLER.name, record: HANDLER },
  ]);
  if (bound.tree === null) throw new Error(bound.refused);
  return { tree: bound.tree, formId };
}

it('gives a bound form with no action of its own the handler as its action, so it posts there without script', () => {
  const { tree, formId } = boundFormPage();
  const result = compile(tree, { snippets: REGISTRY });
  expect(result.html).toContain(`data-el-id="${formId}" action="/contact" method="post"`);
  expect(result.warnings.filter((warning) => warning.code === 'unrouted-form')).toEqual([]);
});

describe.each([
  ['the Library contact form placed with its handler', 'library'],
  ['a palette form bound to the handler', 'bound'],
] as const)('%s, in a browser', (_label, kind) => {
  let site: CompiledSite;
  let server: PhpServer;
  let browser: Browser;
  let form = '';

  beforeAll(async () => {
    let tree: ElementTree;
    if (kind === 'library') {
      tree = libraryFormPage();
      form = 'form.sn-contact';
    } else {
      const page = boundFormPage();
      tree = page.tree;
      form = `[data-el-id="${page.formId}"]`;
    }
    ({ site, server, browser } = await serveForBrowser(
      tree,
      { snippets: REGISTRY },
      { MX_FORM_MIN_SECONDS: String(DWELL_SECONDS), MX_RATE_MAX: '100' },
    ));
  }, 120_000);

  afterAll(() => endVisit({ site, server, browser }), 120_000);

  const rows = () =>
    siteRows<{ name: string; email: string }>(site.folder, 'SELECT name, email FROM contact_messages ORDER BY id');

  async function stampOf(page: Page, spent: string): Promise<string> {
    const selector = `${form} input[name="${TIMING_FIELD}"]`;
    await page.waitForFunction(
      ([field, old]) => {
        const value = (document.querySelector(field) as HTMLInputElement | null)?.value ?? '';
        return value !== '' && value !== old;
      },
      [selector, spent],
    );
    return page.inputValue(selector);
  }

  it('plants the honeypot and the server stamp, and a message sent twice lands twice', async () => {
    const page = await browser.newPage();
    page.setDefaultTimeout(60_000);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    const requests: Array<{ type: string | null; body: string }> = [];
    page.on('request', (request) => {
      if (request.method() === 'POST') {
        requests.push({ type: request.headers()['content-type'] ?? null, body: request.postData() ?? '' });
      }
    });
    try {
      await page.goto(`${server.url}/index.html`);
      expect(await page.locator(`${form} input[name="${HONEYPOT_FIELD}"]`).count()).toBe(1);
      let stamp = await stampOf(page, '');
      for (const name of ['Ada', 'Grace']) {
        await page.fill(`${form} [name="name"]`, name);
        await page.fill(`${form} [name="email"]`, `${name.toLowerCase()}@example.com`);
        await page.fill(`${form} [name="message"]`, `A message from ${name}.`);
        if (kind === 'library') await page.check(`${form} [name="privacy"]`);
        await sleep(Math.max(0, Number(stamp.split('.')[0]) + DWELL_SECONDS * 1000 + 300 - Date.now()));
        await page.click(`${form} button[type="submit"]`);
        // The visitor reads the handler's sentence in the form, the bound form too.
        const status = kind === 'library' ? `${form} .sn-form-status` : `${form} .mx-form-errors`;
        await page.waitForFunction(
          (selector) => (document.querySelector(selector)?.textContent ?? '').startsWith('Thank you.'),
          status,
        );
        await expect.poll(() => rows().length, { timeout: 30_000 }).toBe(name === 'Ada' ? 1 : 2);
        stamp = await stampOf(page, stamp);
      }
      expect(rows()).toEqual([
        { name: 'Ada', email: 'ada@example.com' },
        { name: 'Grace', email: 'grace@example.com' },
      ]);
      // The linked-endpoint rule: multipart, the browser's own boundary, never JSON labelled as a form.
      for (const request of requests) expect(request.type).toMatch(/^multipart\/form-data; boundary=/);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 180_000);

  it('tells a visitor whose browser runs no script that the form needs it, and stores nothing', async () => {
    const context = await browser.newContext({ javaScriptEnabled: false });
    const page = await context.newPage();
    page.setDefaultTimeout(60_000);
    try {
      const before = rows();
      await page.goto(`${server.url}/index.html`);
      // Nothing planted the stamp: the browser sends the form as it stands.
      expect(await page.locator(`${form} input[name="${TIMING_FIELD}"]`).count()).toBe(0);
      await page.fill(`${form} [name="name"]`, 'Noor');
      await page.fill(`${form} [name="email"]`, 'noor@example.com');
      await page.fill(`${form} [name="message"]`, 'Sent without scripts.');
      if (kind === 'library') await page.check(`${form} [name="privacy"]`);
      await sleep(DWELL_SECONDS * 1000 + 300);
      await Promise.all([page.waitForURL(/\/contact$/), page.click(`${form} button[type="submit"]`)]);
      expect(await page.textContent('h1')).toBe('Your message was not sent');
      expect(await page.textContent('main p')).toBe(
        'This form needs JavaScript to be sent. Turn on JavaScript in your browser and try again.',
      );
      expect(rows()).toEqual(before);
    } finally {
      await context.close();
    }
  }, 180_000);
});
