// @vitest-environment node
// The generated runtime served by PHP's own web server on 127.0.0.1, answering form submissions the way a
// visitor's browser sends them, with the rows checked in the real SQLite database.

import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { pagePlacing, registry } from './fixtureSite';
import { collectHandlers, FORM_STAMP_ROUTE, HONEYPOT_FIELD, phpRuntimeFiles, phpString, TIMING_FIELD } from './index';
import { runPhpJson } from './phpTestSupport';
import { sleep, startPhpServer } from './serverSupport';

interface Envelope {
  success: boolean;
  message: string;
  stamp?: string;
}

interface RunningSite {
  url: string;
  folder: string;
  stop: () => Promise<void>;
}

const PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Contact</title></head>
<body><form data-el-id="D-1-FORM-1" action="/contact" method="post">
<input name="email" type="email"><textarea name="message"></textarea><button>Send</button>
</form></body></html>
`;

async function startSite(env: Record<string, string>): Promise<RunningSite> {
  const folder = mkdtempSync(join(tmpdir(), 'marlix-php-site-'));
  const handlers = collectHandlers(pagePlacing(['contact-form', 'message-count', 'broken-save']), registry);
  for (const file of phpRuntimeFiles({}, handlers)) writeFileSync(join(folder, file.fileName), file.content);
  writeFileSync(join(folder, 'index.html'), PAGE);
  try {
    const server = await startPhpServer(folder, env);
    return {
      url: server.url,
      folder,
      stop: async () => {
        await server.stop();
        rmSync(folder, { recursive: true, force: true });
      },
    };
  } catch (error) {
    rmSync(folder, { recursive: true, force: true });
    throw error;
  }
}

function rows(folder: string): unknown[] {
  return runPhpJson<unknown[]>(
    `$db = new PDO('sqlite:' . ${phpString(join(folder, 'mx-data', 'site.sqlite'))});
     echo json_encode($db->query('SELECT id, email, body, status FROM messages ORDER BY id')->fetchAll(PDO::FETCH_ASSOC));`,
    null,
  );
}

describe('the runtime answering submissions', () => {
  let site: RunningSite;
  let agedStamp = '';

  const post = async (route: string, fields: Record<string, string>): Promise<Envelope> => {
    const response = await fetch(`${site.url}${route}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(fields),
    });
    expect(response.headers.get('content-type')).toContain('application/json');
    return (await response.json()) as Envelope;
  };
  const stamp = async (): Promise<string> => {
    const response = await fetch(`${site.url}${FORM_STAMP_ROUTE}`);
    expect(response.headers.get('cache-control')).toBe('no-store');
    const answer = (await response.json()) as Envelope;
    expect(answer.success).toBe(true);
    return answer.stamp as string;
  };
  const form = (extra: Record<string, string> = {}) => ({
    email: 'ann@example.com',
    message: 'Hello there.',
    [HONEYPOT_FIELD]: '',
    [TIMING_FIELD]: agedStamp,
    ...extra,
  });

  beforeAll(async () => {
    site = await startSite({ MX_FORM_MIN_SECONDS: '1', MX_RATE_MAX: '100' });
    agedStamp = await stamp();
    // The one wait of the suite: the stamp above is then older than the dwell minimum.
    await sleep(1100);
  }, 120_000);
  afterAll(async () => site?.stop());

  it('serves the page beside the runtime', async () => {
    expect(await (await fetch(`${site.url}/index.html`)).text()).toContain('action="/contact"');
  });

  it('answers a valid submission after the dwell and stores its row, creating the table on first use', async () => {
    expect(await post('/contact', form())).toEqual({ success: true, message: 'Thank you, message 1 arrived.' });
    expect(rows(site.folder)).toEqual([{ id: 1, email: 'ann@example.com', body: 'Hello there.', status: 'new' }]);
  });

  it.each<[string, Record<string, string>, string]>([
    ['an invalid field', { email: 'not-an-address' }, 'Please give an email address we can answer.'],
    ['a missing field', { message: '' }, 'Please write a message.'],
    ['a filled honeypot', { [HONEYPOT_FIELD]: 'https://spam.example' }, 'The submission was refused as automated.'],
  ])('refuses %s with the envelope and stores nothing', async (_, extra, message) => {
    const fields: Record<string, string> = form(extra);
    if (extra.message === '') delete fields.message;
    const before = rows(site.folder).length;
    expect(await post('/contact', fields)).toEqual({ success: false, message });
    expect(rows(site.folder)).toHaveLength(before);
  });

  it('refuses a submission sent sooner than the dwell allows, timed on the server', async () => {
    const fresh = await stamp();
    expect(await post('/contact', form({ [TIMING_FIELD]: fresh }))).toEqual({
      success: false,
      message: 'The form was submitted too quickly. Please review it and try again.',
    });
  });

  const aheadSeconds = () => String(Math.floor(Date.now() / 1000) + 3600);
  it.each<[string, () => Record<string, string>]>([
    ['a visitor whose clock runs an hour ahead', () => ({ [TIMING_FIELD]: aheadSeconds() })],
    ['a form sent with no stamp', () => ({ [TIMING_FIELD]: '' })],
    ['a stamp whose time was moved back (not one the server issued, so no stamp)', () => ({
      [TIMING_FIELD]: agedStamp.replace(/^\d+/, (millis) => String(Number(millis) - 60_000)),
    })],
    ['a honeypot holding only blanks', () => ({ [HONEYPOT_FIELD]: '   ' })],
  ])('accepts %s', async (_, extra) => {
    const answer = await post('/contact', form(extra()));
    expect(answer.success).toBe(true);
    expect(answer.message).toMatch(/^Thank you, message \d+ arrived\.$/);
  });

  it('reads a multipart submission the way a bound endpoint sends it', async () => {
    const body = new FormData();
    for (const [key, value] of Object.entries(form({ email: 'bo@example.com' }))) body.append(key, value);
    const answer = (await (await fetch(`${site.url}/contact`, { method: 'POST', body })).json()) as Envelope;
    expect(answer.success).toBe(true);
    expect(rows(site.folder).at(-1)).toMatchObject({ email: 'bo@example.com', status: 'new' });
  });

  it('never refuses a GET, and hands a handler only the form\'s own fields', async () => {
    const response = await fetch(`${site.url}/messages/count?${HONEYPOT_FIELD}=bot&${TIMING_FIELD}=1&page=2`);
    const count = rows(site.folder).length;
    expect(await response.json()).toEqual({ success: true, message: `${count} new, asked with 1 field(s).` });
  });

  it.each<[string, string, Record<string, string> | string, string]>([
    ['a route without a handler', '/nope', {}, 'No handler is registered for POST /nope.'],
    ['a handler that throws', '/broken', {}, 'The handler failed: '],
    ['a JSON body over 64 KiB (ignored, so the fields are missing)', '/contact', JSON.stringify({ ...form(), message: 'x'.repeat(70_000) }), 'Please give an email address we can answer.'],
  ])('answers %s with the envelope', async (_, route, fields, message) => {
    const body = typeof fields === 'string' ? fields : JSON.stringify(fields);
    const response = await fetch(`${site.url}${route}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    const answer = (await response.json()) as Envelope;
    expect(answer.success).toBe(false);
    expect(answer.message.startsWith(message)).toBe(true);
  });

  it('keeps the database and the defences\' state in folders closed to visitors', async () => {
    for (const folder of ['mx-data', 'mx-rate']) {
      expect(readFileSync(join(site.folder, folder, '.htaccess'), 'utf8')).toContain('Require all denied');
      expect(statSync(join(site.folder, folder)).mode & 0o777).toBe(0o700);
    }
    expect(existsSync(join(site.folder, 'site.sqlite'))).toBe(false);
    const keyFile = join(site.folder, 'mx-rate', 'form-key.php');
    expect(statSync(keyFile).mode & 0o777).toBe(0o600);
    const key = /'([0-9a-f]{64})'/.exec(readFileSync(keyFile, 'utf8'))?.[1] ?? '';
    expect(key).toHaveLength(64);
    // Served, the key file runs and prints nothing.
    const served = await (await fetch(`${site.url}/mx-rate/form-key.php`)).text();
    expect(served).not.toContain(key);
  });
});

describe('the per-address rate limit', () => {
  let site: RunningSite;
  beforeAll(async () => {
    site = await startSite({ MX_RATE_MAX: '2', MX_FORM_MIN_SECONDS: '0' });
  }, 120_000);
  afterAll(async () => site?.stop());

  it('refuses the submission past the limit, counting refused ones too, and never a GET', async () => {
    const send = async (fields: Record<string, string>) =>
      (await (await fetch(`${site.url}/contact`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(fields) })).json()) as Envelope;
    expect((await send({ email: 'a@example.com', message: 'One.' })).success).toBe(true);
    expect(await send({ email: 'a@example.com' })).toEqual({ success: false, message: 'Please write a message.' });
    expect(await send({ email: 'a@example.com', message: 'Three.' })).toEqual({
      success: false,
      message: 'Too many submissions have arrived from this address. Please try again later.',
    });
    expect(((await (await fetch(`${site.url}/messages/count`)).json()) as Envelope).success).toBe(true);
  });
});
