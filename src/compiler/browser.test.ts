// @vitest-environment node
// The compiled page in headless Chromium, served with the runtime it carries by PHP's own web server on
// 127.0.0.1: its scripts run without an error, a binding fires its action, and the form checks its fields,
// fetches the server's stamp and submits to the runtime, whose row lands in SQLite; each submission the
// runtime took spends its stamp, and the form fetches the next one.

import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { ElementId, SnippetId } from '../ir/ids';
import { FORM_STAMP_ROUTE, HONEYPOT_FIELD, TIMING_FIELD } from './php';
import { endVisit, serveForBrowser, siteRows } from './php/browserTestSupport';
import { sleep, type CompiledSite, type PhpServer } from './php/serverSupport';
import { binding, contactPage, FORM_ID, NOTE_BUTTON_ID, NOTE_ID, SCRIPT_REGISTRY } from './scriptSite';

// Long enough that the steps before the early submission fit inside it on a busy machine.
const DWELL_SECONDS = 20;

describe('the compiled page in a browser', () => {
  let site: CompiledSite;
  let server: PhpServer;
  let browser: Browser;

  beforeAll(async () => {
    // The note asks the runtime for a stamp when clicked: a GET, from an element that is not a form.
    const asks = binding(NOTE_ID, 'click', 1, {
      action: 'send-json' as SnippetId,
      params: {},
      endpoint: { method: 'GET', url: FORM_STAMP_ROUTE.slice(1), contentType: 'application/json' },
    });
    ({ site, server, browser } = await serveForBrowser(
      contactPage({ noteBindings: [asks] }),
      { snippets: SCRIPT_REGISTRY },
      { MX_FORM_MIN_SECONDS: String(DWELL_SECONDS), MX_RATE_MAX: '100' },
    ));
  }, 120_000);

  afterAll(() => endVisit({ site, server, browser }), 120_000);

  /** The page opened fresh, with every script error and console error it reports collected. */
  async function open(): Promise<{ page: Page; errors: string[] }> {
    const page = await browser.newPage();
    page.setDefaultTimeout(60_000);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => {
      // The browser asks for an icon the test site does not have; the runtime answers it 404, as a host does.
      if (message.type() === 'error' && !message.location().url.endsWith('/favicon.ico')) errors.push(message.text());
    });
    await page.goto(`${server.url}/index.html`);
    return { page, errors };
  }

  const messages = () =>
    siteRows<{ email: string; body: string }>(site.folder, 'SELECT email, body FROM messages ORDER BY id');

  const region = (page: Page) => page.locator(`[data-el-id="${FORM_ID}"] .mx-form-errors p`).allTextContents();

  it('runs both snippet scripts, the first ending in a line comment, without an error; bindings fire their actions', async () => {
    const { page, errors } = await open();
    try {
      expect(await page.evaluate(() => (window as unknown as { mxRan?: string[] }).mxRan)).toEqual(['first', 'second']);
      await page.click(`[data-el-id="${NOTE_BUTTON_ID}"]`);
      expect(await page.textContent(`[data-el-id="${NOTE_ID}"]`)).toBe(`Noted (${NOTE_BUTTON_ID})`);
      // An endpoint bound to an element outside any form sends no fields, and a GET sends them in no body.
      await page.click(`[data-el-id="${NOTE_ID}"]`);
      await page.waitForFunction(
        (selector) => document.querySelector(selector)?.textContent === '200',
        `[data-el-id="${NOTE_ID}"]`,
      );
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 120_000);

  it("checks the fields with the page's own sentences, fetches the stamp and submits to the runtime", async () => {
    const { page, errors } = await open();
    const form = `[data-el-id="${FORM_ID}"]`;
    const submit = `${form} button[type="submit"]`;
    try {
      // The two defence fields lead the form; the stamp is the server's, fetched at load.
      await page.waitForFunction(
        (name) => (document.querySelector(`input[name="${name}"]`) as HTMLInputElement | null)?.value !== '',
        TIMING_FIELD,
      );
      const stamp = await page.inputValue(`input[name="${TIMING_FIELD}"]`);
      expect(stamp).toMatch(/^\d+\.[0-9a-f]{16}\.[0-9a-f]{64}$/);
      expect(
        await page.evaluate(
          (selector) =>
            [...(document.querySelector(selector)?.children ?? [])]
              .slice(0, 2)
              .map((child) => child.getAttribute('name')),
          form,
        ),
      ).toEqual([HONEYPOT_FIELD, TIMING_FIELD]);
      expect(await page.inputValue(`input[name="${HONEYPOT_FIELD}"]`)).toBe('');

      // Nothing filled: the browser lets the submit through to the page's checks, which name every field.
      await page.click(submit);
      expect(await region(page)).toEqual(['email is required.', 'message is required.']);
      await page.fill(`${form} [name="email"]`, 'not-an-address');
      await page.fill(`${form} [name="message"]`, 'Hello from the browser.');
      await page.click(submit);
      expect(await region(page)).toEqual(['email must be a valid email address.']);

      // Sent at once: the runtime times the dwell from its own stamp and refuses. Nothing reached the
      // database before either (checked after, so that a slow check cannot outlast the dwell).
      await page.fill(`${form} [name="email"]`, 'cy@example.com');
      await page.click(submit);
      await page.waitForFunction(
        (selector) => document.querySelector(selector)?.textContent !== '',
        `${form} .mx-form-errors`,
      );
      expect(await region(page)).toEqual(['The form was submitted too quickly. Please review it and try again.']);
      expect(messages()).toEqual([]);

      // Sent after the dwell: the row lands, the form resets and fetches a new stamp for the next message.
      const issued = Number(stamp.split('.')[0]);
      await sleep(Math.max(0, issued + DWELL_SECONDS * 1000 + 200 - Date.now()));
      await page.click(submit);
      await page.waitForFunction(
        (selector) => /^Thank you/.test(document.querySelector(selector)?.textContent ?? ''),
        `${form} .mx-form-errors`,
      );
      expect(await region(page)).toEqual(['Thank you, message 1 arrived.']);
      expect(messages()).toEqual([{ email: 'cy@example.com', body: 'Hello from the browser.' }]);
      expect(await page.inputValue(`${form} [name="email"]`)).toBe('');
      await page.waitForFunction(
        ([name, spent]) => {
          const value = (document.querySelector(`input[name="${name}"]`) as HTMLInputElement | null)?.value ?? '';
          return value !== '' && value !== spent;
        },
        [TIMING_FIELD, stamp],
      );
      const next = await page.inputValue(`input[name="${TIMING_FIELD}"]`);
      expect(next).toMatch(/^\d+\.[0-9a-f]{16}\.[0-9a-f]{64}$/);

      // A second message on the same page, after the dwell of the new stamp, lands too.
      await page.fill(`${form} [name="email"]`, 'di@example.com');
      await page.fill(`${form} [name="message"]`, 'And once more.');
      await sleep(Math.max(0, Number(next.split('.')[0]) + DWELL_SECONDS * 1000 + 200 - Date.now()));
      await page.click(submit);
      await page.waitForFunction(
        (selector) => /message 2/.test(document.querySelector(selector)?.textContent ?? ''),
        `${form} .mx-form-errors`,
      );
      expect(await region(page)).toEqual(['Thank you, message 2 arrived.']);
      expect(messages()).toEqual([
        { email: 'cy@example.com', body: 'Hello from the browser.' },
        { email: 'di@example.com', body: 'And once more.' },
      ]);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 120_000);
});

describe('a form sent to its handler by a binding, in a browser', () => {
  const BOUND_DWELL_SECONDS = 2;
  let site: CompiledSite;
  let server: PhpServer;
  let browser: Browser;

  beforeAll(async () => {
    // The form's own button is bound: a click sends the form to the handler as multipart and shows the status.
    const button = `${FORM_ID}-B-1`;
    const sends = binding(button, 'click', 1, {
      action: 'save-via-handler' as SnippetId,
      params: {},
      endpoint: { method: 'POST', url: 'contact', contentType: 'multipart/form-data' },
    });
    const tree = contactPage();
    const bound = {
      ...tree,
      elements: tree.elements.set(button, { ...tree.elements.get(button as ElementId)!, bindings: [sends] }),
    };
    ({ site, server, browser } = await serveForBrowser(
      bound,
      { snippets: SCRIPT_REGISTRY },
      { MX_FORM_MIN_SECONDS: String(BOUND_DWELL_SECONDS), MX_RATE_MAX: '100' },
    ));
  }, 120_000);

  afterAll(() => endVisit({ site, server, browser }), 120_000);

  const stored = () => siteRows<{ email: string }>(site.folder, 'SELECT email FROM messages ORDER BY id');

  it('fetches the form a new stamp after each send, so a second message lands too', async () => {
    const page = await browser.newPage();
    page.setDefaultTimeout(60_000);
    const errors: string[] = [];
    page.on('pageerror', (error) => errors.push(error.message));
    const form = `[data-el-id="${FORM_ID}"]`;
    const stampField = `input[name="${TIMING_FIELD}"]`;
    const freshStamp = async (spent: string) => {
      await page.waitForFunction(
        ([selector, old]) => {
          const value = (document.querySelector(selector) as HTMLInputElement | null)?.value ?? '';
          return value !== '' && value !== old;
        },
        [stampField, spent],
      );
      return page.inputValue(stampField);
    };
    try {
      await page.goto(`${server.url}/index.html`);
      let stamp = await freshStamp('');
      for (const email of ['ed@example.com', 'flo@example.com']) {
        await page.fill(`${form} [name="email"]`, email);
        await page.fill(`${form} [name="message"]`, `From ${email}.`);
        await sleep(Math.max(0, Number(stamp.split('.')[0]) + BOUND_DWELL_SECONDS * 1000 + 200 - Date.now()));
        await page.evaluate((note) => {
          (document.querySelector(note) as HTMLElement).textContent = '';
        }, `[data-el-id="${NOTE_ID}"]`);
        await page.click(`[data-el-id="${FORM_ID}-B-1"]`);
        await page.waitForFunction(
          (note) => document.querySelector(note)?.textContent === 'Sent: 200',
          `[data-el-id="${NOTE_ID}"]`,
        );
        stamp = await freshStamp(stamp);
      }
      expect(stored()).toEqual([{ email: 'ed@example.com' }, { email: 'flo@example.com' }]);
      expect(errors).toEqual([]);
    } finally {
      await page.close();
    }
  }, 120_000);
});
