// Checks an exported site served at a base address: every written page through html-validate (from its file)
// and axe-core (in Chromium, as served), then the home page's contact form filled in and sent as a visitor does.
// Usage: node check_export.mjs BASE_URL FOLDER PAGE_PATH... ; prints one JSON object.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { HtmlValidate } from 'html-validate';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const [base, folder, ...pages] = process.argv.slice(2);
const validator = new HtmlValidate({ extends: ['html-validate:recommended'], rules: { 'doctype-style': 'off' } });
const out = { validation: {}, axe: {}, form: null, consoleErrors: [] };

for (const page of pages) {
  const file = page.endsWith('/') ? `${page}index.html` : page;
  const report = await validator.validateString(readFileSync(join(folder, file), 'utf8'));
  out.validation[file] = report.results.flatMap((r) =>
    r.messages.map((m) => `${m.ruleId} at line ${m.line}: ${m.message}`),
  );
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ],
});
try {
  // The site sends plain HTTP to HTTPS unless a proxy says the visitor already came over HTTPS.
  const context = await browser.newContext({ extraHTTPHeaders: { 'X-Forwarded-Proto': 'https' } });
  const tab = await context.newPage();
  tab.on('console', (m) => {
    if (m.type() === 'error') out.consoleErrors.push(`${tab.url()}: ${m.text()}`);
  });
  const axeSource = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  for (const page of pages) {
    await tab.goto(`${base}/${page}`, { waitUntil: 'load' });
    await tab.addScriptTag({ content: axeSource });
    out.axe[page] = await tab.evaluate(async () => {
      const r = await window.axe.run(document, { resultTypes: ['violations'] });
      return r.violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map(
          (v) =>
            `${v.id} (${v.impact}): ${v.nodes
              .slice(0, 3)
              .map((n) => n.target.join(' '))
              .join(', ')}`,
        );
    });
  }
  await tab.goto(`${base}/`, { waitUntil: 'load' });
  // The runtime refuses a form sent sooner than a person could fill it in (three seconds by default).
  await tab.waitForTimeout(4_000);
  await tab.fill('form input[name="name"]', 'Ada Visitor');
  await tab.fill('form input[name="email"]', 'ada@example.test');
  await tab.fill('form textarea[name="message"]', 'A message sent through the exported site.');
  const answer = tab.waitForResponse(
    (r) => r.request().method() === 'POST' && new URL(r.url()).pathname.endsWith('/contact'),
    { timeout: 60_000 },
  );
  await tab.click('form [type="submit"]');
  const response = await answer;
  out.form = { status: response.status(), body: await response.text() };
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(out));
