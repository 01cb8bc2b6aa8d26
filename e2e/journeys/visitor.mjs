// A visitor in Debian's Chromium (playwright-core), for the journeys: reads one JSON job from argv[2] and
// prints one JSON line with what the visitor saw.
//   {"kind": "send", "url", "form", "fields": {name: value}, "check": [names], "status", "dwellSeconds"}
//     opens the page, waits for the form's server stamp, fills the fields as a person types, ticks the boxes,
//     waits out the dwell, presses the form's submit button and reads the status line the form shows.
//   {"kind": "probe", "url", "requests": [{method, path, fields, big}]} sends requests from the page as a
//     script without the form's checks would (a bot, or a visitor whose browser skips them), answering each
//     status, Allow header and body.
//   {"kind": "audit", "urls": [...], "axe": path} runs axe-core on each page and answers its violations.
//   {"kind": "click", "url", "click", "read"} opens the page, clicks what the selector finds as a person would,
//     and answers what the expression "read" evaluates to in the page.
//   {"kind": "widths", "url", "viewports": [px]} opens the page on a screen of each width and answers the
//     document's width there (what a phone would scroll sideways to see).
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

const job = JSON.parse(process.argv[2]);
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-sync'],
});
const out = {};
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const page = await context.newPage();
  page.setDefaultTimeout(60_000);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  if (job.kind === 'send') {
    await page.goto(job.url);
    const stamp = `${job.form} input[name="mx_rendered_at"]`;
    await page.waitForFunction((selector) => (document.querySelector(selector)?.value ?? '') !== '', stamp);
    const issued = Number((await page.inputValue(stamp)).split('.')[0]);
    for (const [name, value] of Object.entries(job.fields)) {
      await page.click(`${job.form} [name="${name}"]`);
      await page.keyboard.type(value, { delay: 5 });
    }
    for (const name of job.check ?? []) await page.check(`${job.form} [name="${name}"]`);
    const wait = issued + job.dwellSeconds * 1000 + 300 - Date.now();
    if (wait > 0) await page.waitForTimeout(wait);
    await page.click(`${job.form} button[type="submit"]`);
    await page.waitForFunction((selector) => {
      const text = document.querySelector(selector)?.textContent ?? '';
      return text !== '' && !text.startsWith('Sending');
    }, job.status);
    out.status = await page.textContent(job.status);
  } else if (job.kind === 'probe') {
    await page.goto(job.url);
    // The page's own stamp rides along, as it would from a visitor whose browser skipped the form's checks.
    let stamp = '';
    if (job.form !== undefined) {
      const field = `${job.form} input[name="mx_rendered_at"]`;
      await page.waitForFunction((selector) => (document.querySelector(selector)?.value ?? '') !== '', field);
      stamp = await page.inputValue(field);
      const wait = Number(stamp.split('.')[0]) + job.dwellSeconds * 1000 + 300 - Date.now();
      if (wait > 0) await page.waitForTimeout(wait);
    }
    out.answers = await page.evaluate(
      async ([requests, stamp]) => {
        const answers = [];
        for (const request of requests) {
          const init = { method: request.method };
          if (request.fields !== undefined) {
            const body = new FormData();
            if (stamp !== '') {
              body.set('mx_website', '');
              body.set('mx_rendered_at', stamp);
            }
            for (const [key, value] of Object.entries(request.fields)) body.set(key, value);
            if (request.big !== undefined) body.set(request.big.name, 'x'.repeat(request.big.bytes));
            init.body = body;
          }
          const response = await fetch(request.path, init);
          answers.push({ status: response.status, allow: response.headers.get('allow'), body: await response.text() });
        }
        return answers;
      },
      [job.requests, stamp],
    );
  } else if (job.kind === 'click') {
    await page.goto(job.url);
    await page.click(job.click);
    out.seen = await page.evaluate(job.read);
  } else if (job.kind === 'widths') {
    out.widths = {};
    for (const width of job.viewports) {
      await page.setViewportSize({ width, height: 800 });
      await page.goto(job.url, { waitUntil: 'load' });
      out.widths[width] = await page.evaluate(() => document.documentElement.scrollWidth);
    }
  } else if (job.kind === 'audit') {
    const axe = readFileSync(job.axe, 'utf8');
    out.pages = {};
    for (const url of job.urls) {
      await page.goto(url);
      await page.addScriptTag({ content: axe });
      const result = await page.evaluate(async () => {
        const found = await window.axe.run(document, { resultTypes: ['violations'] });
        return found.violations.map((v) => ({
          id: v.id,
          impact: v.impact,
          nodes: v.nodes.map((n) => n.target.join(' ')),
        }));
      });
      out.pages[url] = result;
    }
  }
  out.errors = errors;
} finally {
  await browser.close();
}
process.stdout.write(`${JSON.stringify(out)}\n`);
