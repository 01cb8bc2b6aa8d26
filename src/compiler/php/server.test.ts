// @vitest-environment node
// The generated runtime served by PHP's own web server on 127.0.0.1, answering form submissions the way a
// visitor's browser sends them, and the attacks a bot or another site makes, with the rows checked in the
// real SQLite database. The test server serves every file in the site's folder, as a host that ignores
// ".htaccess" does.

import { createHash, createHmac, randomBytes } from 'node:crypto';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { pagePlacing, registry } from './fixtureSite';
import { collectHandlers, FORM_STAMP_ROUTE, HONEYPOT_FIELD, phpRuntimeFiles, phpString, TIMING_FIELD } from './index';
import { runPhp, runPhpJson } from './phpTestSupport';
import { privateFolder, siteDatabase, sleep, startPhpServer, type PhpServer } from './serverSupport';

interface Envelope {
  success: boolean;
  message: string;
  stamp?: string;
}

interface RunningSite extends PhpServer {
  stop: () => Promise<void>;
}

const PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Contact</title></head>
<body><form data-el-id="D-1-FORM-1" action="/contact" method="post">
<input name="email" type="email"><textarea name="message"></textarea><button>Send</button>
</form></body></html>
`;

// Generous: these start servers and run PHP children, on a machine that may be busy with other work.
const SLOW = 60_000;

function writeSite(): string {
  const folder = mkdtempSync(join(tmpdir(), 'marlix-php-site-'));
  const handlers = collectHandlers(
    pagePlacing(['contact-form', 'message-count', 'broken-save', 'noisy-count']),
    registry,
  );
  for (const file of phpRuntimeFiles({}, handlers)) writeFileSync(join(folder, file.fileName), file.content);
  writeFileSync(join(folder, 'index.html'), PAGE);
  return folder;
}

async function startSite(
  env: Record<string, string>,
  folder = writeSite(),
  phpArgs: string[] = [],
): Promise<RunningSite> {
  try {
    const server = await startPhpServer(folder, env, phpArgs);
    return {
      ...server,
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
    `$db = new PDO('sqlite:' . ${phpString(siteDatabase(folder))});
     echo json_encode($db->query('SELECT id, email, body, status FROM messages ORDER BY id')->fetchAll(PDO::FETCH_ASSOC));`,
    null,
  );
}

/** Every file under the folder, as paths relative to it. */
function filesUnder(folder: string, prefix = ''): string[] {
  return readdirSync(join(folder, prefix), { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(folder, join(prefix, entry.name)) : [join(prefix, entry.name)],
  );
}

async function postJson(url: string, body: unknown, headers: Record<string, string> = {}): Promise<Envelope> {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
  expect(response.headers.get('content-type')).toContain('application/json');
  return (await response.json()) as Envelope;
}

async function fetchStamp(url: string): Promise<string> {
  const response = await fetch(`${url}${FORM_STAMP_ROUTE}`);
  expect(response.headers.get('cache-control')).toBe('no-store');
  const answer = (await response.json()) as Envelope;
  expect(answer.success).toBe(true);
  return answer.stamp as string;
}

describe('the runtime answering submissions', () => {
  let site: RunningSite;
  // Stamps fetched at the start and then left to age past the dwell minimum, one per submission.
  const aged: string[] = [];
  const nextStamp = () => {
    const stamp = aged.shift();
    if (stamp === undefined) throw new Error('The test ran out of aged stamps: fetch more in beforeAll.');
    return stamp;
  };
  const post = (route: string, fields: unknown, headers: Record<string, string> = {}) =>
    postJson(`${site.url}${route}`, fields, headers);
  const form = (extra: Record<string, unknown> = {}): Record<string, unknown> => ({
    email: 'ann@example.com',
    message: 'Hello there.',
    [HONEYPOT_FIELD]: '',
    [TIMING_FIELD]: nextStamp(),
    ...extra,
  });
  /** A stamp as this server would have issued it `ago` seconds back, signed with its own key. */
  const issuedAgo = (ago: number) => {
    const key = /'([0-9a-f]{64})'/.exec(
      readFileSync(join(privateFolder(site.folder) as string, 'form-key.php'), 'utf8'),
    )?.[1] as string;
    const body = `${Date.now() - ago * 1000}.${randomBytes(8).toString('hex')}`;
    return `${body}.${createHmac('sha256', key).update(`mx-form-stamp:${body}`).digest('hex')}`;
  };

  beforeAll(async () => {
    site = await startSite({
      MX_FORM_MIN_SECONDS: '1',
      MX_FORM_MAX_SECONDS: '600',
      MX_RATE_MAX: '1000',
      MX_FIELD_MAX_LENGTH: '5000',
    });
    for (let i = 0; i < 90; i += 1) aged.push(await fetchStamp(site.url));
    // The one wait of the suite: the stamps above are then older than the dwell minimum.
    await sleep(1100);
  }, SLOW);
  afterAll(async () => site?.stop(), SLOW);

  it('serves the page beside the runtime', async () => {
    expect(await (await fetch(`${site.url}/index.html`)).text()).toContain('action="/contact"');
  });

  it('answers a valid submission after the dwell and stores its row, creating the table on first use', async () => {
    expect(await post('/contact', form())).toEqual({ success: true, message: 'Thank you, message 1 arrived.' });
    expect(rows(site.folder)).toEqual([{ id: 1, email: 'ann@example.com', body: 'Hello there.', status: 'new' }]);
  });

  it.each<[string, () => Record<string, unknown>, string]>([
    ['an invalid field', () => form({ email: 'not-an-address' }), 'Please give an email address we can answer.'],
    [
      'a missing field',
      () => {
        const fields = form();
        delete fields.message;
        return fields;
      },
      'Please write a message.',
    ],
    [
      'a filled honeypot',
      () => form({ [HONEYPOT_FIELD]: 'https://spam.example' }),
      'The submission was refused as automated.',
    ],
    [
      'a submission sooner than the dwell allows',
      () => form({ [TIMING_FIELD]: issuedAgo(0) }),
      'The form was submitted too quickly. Please review it and try again.',
    ],
  ])(
    'refuses %s with the envelope and stores nothing',
    async (_, fields, message) => {
      const before = rows(site.folder).length;
      expect(await post('/contact', fields())).toEqual({ success: false, message });
      expect(rows(site.folder)).toHaveLength(before);
    },
    SLOW,
  );

  it(
    'accepts a honeypot holding only blanks, and a stamp its server issued long ago but within its life',
    async () => {
      for (const extra of [{ [HONEYPOT_FIELD]: '   ' }, { [TIMING_FIELD]: issuedAgo(590) }]) {
        const answer = await post('/contact', form(extra));
        expect(answer.success).toBe(true);
        expect(answer.message).toMatch(/^Thank you, message \d+ arrived\.$/);
      }
    },
    SLOW,
  );

  it(
    'reads a multipart submission the way a bound endpoint sends it',
    async () => {
      const body = new FormData();
      for (const [key, value] of Object.entries(form({ email: 'bo@example.com' }))) body.append(key, String(value));
      const answer = (await (await fetch(`${site.url}/contact`, { method: 'POST', body })).json()) as Envelope;
      expect(answer.success).toBe(true);
      expect(rows(site.folder).at(-1)).toMatchObject({ email: 'bo@example.com', status: 'new' });
    },
    SLOW,
  );

  it(
    "never refuses a GET for its defences, and hands a handler only the form's own fields",
    async () => {
      const response = await fetch(`${site.url}/messages/count?${HONEYPOT_FIELD}=bot&${TIMING_FIELD}=1&page=2`);
      const count = rows(site.folder).length;
      expect(await response.json()).toEqual({ success: true, message: `${count} new, asked with 1 field(s).` });
    },
    SLOW,
  );

  it.each<[string, string, () => unknown, string]>([
    ['a route without a handler', '/nope', () => form(), 'No handler is registered for POST /nope.'],
    [
      'a JSON body over 64 KiB (not read, so it carries no stamp)',
      '/contact',
      () => JSON.stringify({ ...form(), message: 'x'.repeat(70_000) }),
      'The form could not be checked. Please reload the page and try again.',
    ],
  ])(
    'answers %s with the envelope',
    async (_, route, fields, message) => {
      expect(await post(route, fields())).toEqual({ success: false, message });
    },
    SLOW,
  );

  it(
    'tells the visitor a plain sentence when a handler fails, and logs the cause on the server',
    async () => {
      const answer = await post('/broken', form());
      expect(answer).toEqual({
        success: false,
        message: 'The handler failed: the server could not complete the request. Please try again later.',
      });
      expect(site.log()).toMatch(
        /Site runtime, POST \/broken: PDOException: SQLSTATE\[HY000\]: General error: 1 table messages has no column named no_such_column in .*mx-pdo\.php on line \d+/,
      );
    },
    SLOW,
  );

  it(
    "keeps the database and the defences' state in a private folder whose name nobody can guess",
    async () => {
      const folder = privateFolder(site.folder) as string;
      expect(basename(folder)).toMatch(/^mx-private-[0-9a-f]{32}$/);
      expect(readFileSync(join(folder, '.htaccess'), 'utf8')).toContain('Require all denied');
      expect(statSync(folder).mode & 0o777).toBe(0o700);
      expect(statSync(join(folder, 'form-key.php')).mode & 0o777).toBe(0o600);
      expect(existsSync(join(folder, 'site.sqlite'))).toBe(true);
      for (const legacy of ['mx-data', 'mx-rate', 'site.sqlite'])
        expect(existsSync(join(site.folder, legacy)), legacy).toBe(false);
      // Served, the files that hold the name and the key run and print nothing.
      const key = /'([0-9a-f]{64})'/.exec(readFileSync(join(folder, 'form-key.php'), 'utf8'))?.[1] ?? '';
      expect(key).toHaveLength(64);
      expect(await (await fetch(`${site.url}/mx-private.php`)).text()).toBe('');
      expect(await (await fetch(`${site.url}/${basename(folder)}/form-key.php`)).text()).toBe('');
    },
    SLOW,
  );

  it(
    'hands a visitor who asks by the old names neither the submissions nor when an address wrote',
    async () => {
      const sha1 = createHash('sha1').update('127.0.0.1').digest('hex');
      for (const path of ['/mx-data/site.sqlite', `/mx-rate/${sha1}.txt`]) {
        const answer = await (await fetch(`${site.url}${path}`)).text();
        expect(answer, path).not.toContain('ann@example.com');
        expect(answer, path).toContain('No handler is registered');
      }
      // The rate limit's file names are signed with the site's key: the address's plain hash names none.
      const names = filesUnder(site.folder).map((path) => basename(path));
      expect(names.filter((name) => name.startsWith('rate-'))).toHaveLength(1);
      expect(names.some((name) => name.includes(sha1))).toBe(false);
    },
    SLOW,
  );

  it.each<[string, () => Record<string, unknown>, string]>([
    [
      'no stamp at all',
      () => {
        const fields = form();
        delete fields[TIMING_FIELD];
        return fields;
      },
      'The form could not be checked. Please reload the page and try again.',
    ],
    [
      'an empty stamp',
      () => form({ [TIMING_FIELD]: '' }),
      'The form could not be checked. Please reload the page and try again.',
    ],
    [
      'a bare time the browser wrote',
      () => form({ [TIMING_FIELD]: String(Math.floor(Date.now() / 1000) - 3600) }),
      'The form could not be checked. Please reload the page and try again.',
    ],
    [
      'a stamp whose time was moved back',
      () => form({ [TIMING_FIELD]: nextStamp().replace(/^\d+/, (millis) => String(Number(millis) - 60_000)) }),
      'The form could not be checked. Please reload the page and try again.',
    ],
    [
      'a stamp as an array',
      () => form({ [TIMING_FIELD]: [nextStamp()] }),
      'The form could not be checked. Please reload the page and try again.',
    ],
    [
      'a stamp past its life',
      () => form({ [TIMING_FIELD]: issuedAgo(700) }),
      'The form has expired. Please reload the page and try again.',
    ],
    [
      'a honeypot sent as an array',
      () => form({ [HONEYPOT_FIELD]: ['x'] }),
      'The submission was refused as automated.',
    ],
    ['a honeypot sent as a number', () => form({ [HONEYPOT_FIELD]: 5 }), 'The submission was refused as automated.'],
    [
      'a honeypot sent as an object',
      () => form({ [HONEYPOT_FIELD]: { a: '' } }),
      'The submission was refused as automated.',
    ],
    ['a honeypot sent as null', () => form({ [HONEYPOT_FIELD]: null }), 'The submission was refused as automated.'],
    [
      'a field sent as an array',
      () => form({ email: ['ann@example.com'] }),
      'The field email was not sent as text, so the submission was refused.',
    ],
    [
      'a field sent as a number',
      () => form({ message: 42 }),
      'The field message was not sent as text, so the submission was refused.',
    ],
    [
      'a field over the length cap',
      () => form({ message: 'é'.repeat(5001) }),
      'The field message is longer than 5000 characters. Please shorten it and try again.',
    ],
  ])(
    'refuses a JSON submission with %s and stores nothing',
    async (_, fields, message) => {
      const before = rows(site.folder).length;
      expect(await post('/contact', fields())).toEqual({ success: false, message });
      expect(rows(site.folder)).toHaveLength(before);
    },
    SLOW,
  );

  // A browser that ran no script sends the form without the stamp the page's script plants; a stamp that is
  // there but empty or forged is no sign of that, and keeps the sentence that asks for a reload.
  it.each<[string, (fields: Record<string, unknown>) => void, string]>([
    [
      'no stamp at all',
      (fields) => delete fields[TIMING_FIELD],
      'This form needs JavaScript to be sent. Turn on JavaScript in your browser and try again.',
    ],
    [
      'an empty stamp',
      (fields) => (fields[TIMING_FIELD] = ''),
      'The form could not be checked. Please reload the page and try again.',
    ],
    [
      'a forged stamp',
      (fields) => (fields[TIMING_FIELD] = `${Date.now() - 60_000}.00.00`),
      'The form could not be checked. Please reload the page and try again.',
    ],
  ])(
    "answers a browser's own form post with %s, and stores nothing",
    async (_, change, message) => {
      const fields = form();
      change(fields);
      const before = rows(site.folder).length;
      const body = new URLSearchParams(Object.entries(fields).map(([key, value]) => [key, String(value)]));
      const response = await fetch(`${site.url}/contact`, { method: 'POST', body });
      expect(await response.json()).toEqual({ success: false, message });
      expect(rows(site.folder)).toHaveLength(before);
    },
    SLOW,
  );

  it(
    'takes a message at the length cap whole',
    async () => {
      expect((await post('/contact', form({ message: 'é'.repeat(5000) }))).success).toBe(true);
      expect((rows(site.folder).at(-1) as { body: string }).body).toHaveLength(5000);
    },
    SLOW,
  );

  it(
    'refuses a 7 MiB message sent as a form, and a honeypot sent as a list of form fields',
    async () => {
      const before = rows(site.folder).length;
      const big = new FormData();
      for (const [key, value] of Object.entries(form({ message: 'x'.repeat(7 * 1024 * 1024) })))
        big.append(key, String(value));
      const answer = (await (await fetch(`${site.url}/contact`, { method: 'POST', body: big })).json()) as Envelope;
      expect(answer).toEqual({
        success: false,
        message: 'The field message is longer than 5000 characters. Please shorten it and try again.',
      });
      const listed = new URLSearchParams({ email: 'ann@example.com', message: 'Hi.', [TIMING_FIELD]: nextStamp() });
      listed.append(`${HONEYPOT_FIELD}[]`, 'x');
      const bot = (await (await fetch(`${site.url}/contact`, { method: 'POST', body: listed })).json()) as Envelope;
      expect(bot).toEqual({ success: false, message: 'The submission was refused as automated.' });
      expect(rows(site.folder)).toHaveLength(before);
    },
    SLOW,
  );

  it.each<[string, Record<string, string>, string]>([
    [
      "JSON sent as text/plain (which another site's page may send unasked)",
      { 'Content-Type': 'text/plain;charset=UTF-8' },
      'The submission was not sent as a form or as JSON, so it was not read.',
    ],
    [
      "a POST from another site's page",
      { Origin: 'http://evil.example' },
      'The submission came from another site, so it was refused.',
    ],
    [
      'a POST from another port of this host',
      { Origin: 'http://127.0.0.1:1' },
      'The submission came from another site, so it was refused.',
    ],
    ['a POST from an opaque origin', { Origin: 'null' }, 'The submission came from another site, so it was refused.'],
  ])(
    'refuses %s and stores nothing',
    async (_, headers, message) => {
      const before = rows(site.folder).length;
      expect(await post('/contact', form(), headers)).toEqual({ success: false, message });
      expect(rows(site.folder)).toHaveLength(before);
    },
    SLOW,
  );

  it(
    "accepts a POST from the site's own pages, named by their origin",
    async () => {
      expect((await post('/contact', form(), { Origin: site.url })).success).toBe(true);
    },
    SLOW,
  );

  it(
    'takes each stamp once: a replay is refused, one sent twice at once stores one row',
    async () => {
      const stamp = nextStamp();
      expect((await post('/contact', form({ [TIMING_FIELD]: stamp, message: 'First.' }))).success).toBe(true);
      const before = rows(site.folder).length;
      expect(await post('/contact', form({ [TIMING_FIELD]: stamp, message: 'Replayed.' }))).toEqual({
        success: false,
        message: 'This form was already sent once. Please reload the page to send it again.',
      });
      const twice = nextStamp();
      const answers = await Promise.all(
        [1, 2].map((n) => post('/contact', form({ [TIMING_FIELD]: twice, message: `Twice ${n}.` }))),
      );
      expect(answers.filter((answer) => answer.success)).toHaveLength(1);
      expect(rows(site.folder)).toHaveLength(before + 1);
    },
    SLOW,
  );

  it(
    'gives a stamp back when the handler turns the submission down, so the corrected form goes through',
    async () => {
      const stamp = nextStamp();
      expect(await post('/contact', form({ [TIMING_FIELD]: stamp, email: 'nobody' }))).toEqual({
        success: false,
        message: 'Please give an email address we can answer.',
      });
      expect((await post('/contact', form({ [TIMING_FIELD]: stamp, email: 'dee@example.com' }))).success).toBe(true);
      expect(rows(site.folder).at(-1)).toMatchObject({ email: 'dee@example.com' });
    },
    SLOW,
  );

  it(
    'forgets used stamps once they could no longer be sent',
    async () => {
      const list = join(privateFolder(site.folder) as string, 'used-stamps.txt');
      const expired = `${Date.now() - 3600_000}.0123456789abcdef`;
      writeFileSync(list, `${expired}\n${readFileSync(list, 'utf8')}`);
      expect((await post('/contact', form())).success).toBe(true);
      const kept = readFileSync(list, 'utf8');
      expect(kept).not.toContain(expired);
      expect(kept.trim().split('\n').length).toBeGreaterThan(3);
    },
    SLOW,
  );
  /** A request as a browser sends it: its own form post (a navigation) unless told it is a script's fetch. */
  function send(
    path: string,
    method: string,
    body: string,
    headers: Record<string, string> = {},
  ): Promise<{ status: number; headers: Record<string, string | string[] | undefined>; text: string }> {
    const url = new URL(`${site.url}${path}`);
    return new Promise((resolve, reject) => {
      const request = httpRequest(
        {
          host: url.hostname,
          port: url.port,
          path: url.pathname,
          method,
          headers: { 'Content-Length': Buffer.byteLength(body), ...headers },
        },
        (response) => {
          const chunks: Buffer[] = [];
          response.on('data', (chunk: Buffer) => chunks.push(chunk));
          response.on('end', () =>
            resolve({
              status: response.statusCode ?? 0,
              headers: response.headers,
              text: Buffer.concat(chunks).toString('utf8'),
            }),
          );
        },
      );
      request.on('error', reject);
      request.end(body);
    });
  }
  const nativePost = {
    'Content-Type': 'application/x-www-form-urlencoded',
    Accept: 'text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8',
    'Sec-Fetch-Mode': 'navigate',
  };

  it(
    'refuses a stamp another site signed, and a field of bytes that are not UTF-8, storing nothing',
    async () => {
      const before = rows(site.folder).length;
      const body = `${Date.now() - 5000}.${randomBytes(8).toString('hex')}`;
      const foreign = `${body}.${createHmac('sha256', randomBytes(32).toString('hex')).update(`mx-form-stamp:${body}`).digest('hex')}`;
      expect(await post('/contact', form({ [TIMING_FIELD]: foreign }))).toEqual({
        success: false,
        message: 'The form could not be checked. Please reload the page and try again.',
      });
      const raw = `email=ann%40example.com&message=%FF%FEHi&${HONEYPOT_FIELD}=&${TIMING_FIELD}=${encodeURIComponent(nextStamp())}`;
      const garbled = await send('/contact', 'POST', raw, { 'Content-Type': 'application/x-www-form-urlencoded' });
      expect(JSON.parse(garbled.text)).toEqual({
        success: false,
        message: 'The field message does not hold readable text, so the submission was refused.',
      });
      expect(rows(site.folder)).toHaveLength(before);
    },
    SLOW,
  );

  it(
    'stores one row of twenty posts sent at once with one stamp, and tells the others it was sent',
    async () => {
      const before = rows(site.folder).length;
      const stamp = nextStamp();
      const answers = await Promise.all(
        Array.from({ length: 20 }, (_, n) => post('/contact', form({ [TIMING_FIELD]: stamp, message: `Rush ${n}.` }))),
      );
      expect(answers.filter((answer) => answer.success)).toHaveLength(1);
      for (const answer of answers.filter((each) => !each.success)) {
        expect(answer.message).toBe('This form was already sent once. Please reload the page to send it again.');
      }
      expect(rows(site.folder)).toHaveLength(before + 1);
    },
    SLOW,
  );

  it(
    "answers a browser's own form post with a small page: the sentence and a link back to the form",
    async () => {
      const before = rows(site.folder).length;
      const referer = `${site.url}/index.html`;
      const sent = await send(
        '/contact',
        'POST',
        new URLSearchParams(form({ message: 'Sent without script.' }) as Record<string, string>).toString(),
        { ...nativePost, Referer: referer, Origin: site.url },
      );
      expect(sent.status).toBe(200);
      expect(sent.headers['content-type']).toContain('text/html');
      expect(sent.text).toContain('<h1>Your message was sent</h1>');
      expect(sent.text).toContain(`<a href="${referer}">Back to the form</a>`);
      expect(rows(site.folder)).toHaveLength(before + 1);
      // A refusal reads the same way, and a link back to another site's page is never offered.
      const refused = await send(
        '/contact',
        'POST',
        new URLSearchParams(form({ [HONEYPOT_FIELD]: 'bot' }) as Record<string, string>).toString(),
        { ...nativePost, Referer: 'https://elsewhere.example/form.html' },
      );
      expect(refused.text).toContain('<h1>Your message was not sent</h1>');
      expect(refused.text).toContain('<p>The submission was refused as automated.</p>');
      expect(refused.text).toContain('<a href="/">Back to the form</a>');
      expect(rows(site.folder)).toHaveLength(before + 1);
      // The script's own fetch still reads JSON.
      expect((await post('/contact', form({ [HONEYPOT_FIELD]: 'bot' }))).success).toBe(false);
    },
    SLOW,
  );

  it.each<[string, string, string, number, string | undefined]>([
    ['a GET to a POST route', '/contact', 'GET', 405, 'POST'],
    ['a PUT to a POST route', '/contact', 'PUT', 405, 'POST'],
    ['a DELETE to a GET route', '/messages/count', 'DELETE', 405, 'GET, HEAD'],
    ['a POST to the stamp route', FORM_STAMP_ROUTE, 'POST', 405, 'GET, HEAD'],
    ['a POST to a route nothing answers', '/nope', 'POST', 404, undefined],
  ])(
    'answers %s with its status, the methods it takes and the envelope, and stores nothing',
    async (_, path, method, status, allow) => {
      const before = rows(site.folder).length;
      const answer = await send(path, method, method === 'GET' ? '' : JSON.stringify(form()), {
        'Content-Type': 'application/json',
      });
      expect(answer.status).toBe(status);
      expect(answer.headers.allow).toBe(allow);
      expect(answer.headers['content-type']).toContain('application/json');
      expect(JSON.parse(answer.text)).toEqual({
        success: false,
        message: `No handler is registered for ${method} ${path}.`,
      });
      expect(rows(site.folder)).toHaveLength(before);
    },
    SLOW,
  );

  it.each<[string, number, string]>([
    [
      "a body over the server's post_max_size",
      9 * 1024 * 1024,
      'The submission is larger than this site accepts. Please shorten it and try again.',
    ],
  ])(
    'refuses %s in a sentence and stores nothing',
    async (_, size, message) => {
      const before = rows(site.folder).length;
      const body = new URLSearchParams(form({ message: 'x'.repeat(size) }) as Record<string, string>).toString();
      const answer = await send('/contact', 'POST', body, { 'Content-Type': 'application/x-www-form-urlencoded' });
      expect(JSON.parse(answer.text)).toEqual({ success: false, message });
      expect(rows(site.folder)).toHaveLength(before);
    },
    SLOW,
  );
});

describe("the runtime on a server that shows PHP's warnings", () => {
  let site: RunningSite;
  beforeAll(async () => {
    site = await startSite({}, writeSite(), ['-d', 'display_errors=1', '-d', 'error_reporting=E_ALL']);
  }, SLOW);
  afterAll(async () => site?.stop(), SLOW);

  it(
    "keeps a handler's warning, and the path it names, out of the answer and in the log",
    async () => {
      const response = await fetch(`${site.url}/noisy`);
      const text = await response.text();
      expect(JSON.parse(text)).toEqual({ success: true, message: 'Counted .' });
      expect(text).not.toContain(site.folder);
      expect(site.log()).toContain('Undefined array key "missing"');
      expect(site.log()).toContain(join(site.folder, 'mx-handlers.php'));
    },
    SLOW,
  );
});

describe('the per-address rate limit', () => {
  let site: RunningSite;
  beforeAll(async () => {
    site = await startSite({ MX_RATE_MAX: '2', MX_FORM_MIN_SECONDS: '0' });
  }, SLOW);
  afterAll(async () => site?.stop(), SLOW);

  it(
    'refuses the submission past the limit, counting refused ones too, and never a GET',
    async () => {
      const send = async (fields: Record<string, string>) =>
        postJson(`${site.url}/contact`, { ...fields, [TIMING_FIELD]: await fetchStamp(site.url) });
      expect((await send({ email: 'a@example.com', message: 'One.' })).success).toBe(true);
      expect(await send({ email: 'a@example.com' })).toEqual({ success: false, message: 'Please write a message.' });
      expect(await send({ email: 'a@example.com', message: 'Three.' })).toEqual({
        success: false,
        message: 'Too many submissions have arrived from this address. Please try again later.',
      });
      expect(((await (await fetch(`${site.url}/messages/count`)).json()) as Envelope).success).toBe(true);
    },
    SLOW,
  );
});

describe('a site that an earlier runtime served', () => {
  it(
    'moves the database and the rate files out of the folders anyone could name, keeping every row',
    async () => {
      const folder = writeSite();
      mkdirSync(join(folder, 'mx-data'));
      mkdirSync(join(folder, 'mx-rate'));
      writeFileSync(join(folder, 'mx-rate', `${createHash('sha1').update('127.0.0.1').digest('hex')}.txt`), '1\n');
      runPhpJson(
        `$db = new PDO('sqlite:' . ${phpString(join(folder, 'mx-data', 'site.sqlite'))});
       $db->exec("CREATE TABLE messages (id INTEGER PRIMARY KEY, email TEXT NOT NULL, body TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'new')");
       $db->exec("INSERT INTO messages (email, body) VALUES ('old@example.com', 'Kept.')");
       echo '[]';`,
        null,
      );
      const site = await startSite({ MX_FORM_MIN_SECONDS: '0' }, folder);
      try {
        const answer = await postJson(`${site.url}/contact`, {
          email: 'new@example.com',
          message: 'New.',
          [TIMING_FIELD]: await fetchStamp(site.url),
        });
        expect(answer).toEqual({ success: true, message: 'Thank you, message 2 arrived.' });
        expect(rows(folder).map((row) => (row as { email: string }).email)).toEqual([
          'old@example.com',
          'new@example.com',
        ]);
        expect(existsSync(join(folder, 'mx-data'))).toBe(false);
        expect(existsSync(join(folder, 'mx-rate'))).toBe(false);
        expect(existsSync(join(privateFolder(folder) as string, 'earlier-rate-state'))).toBe(true);
        expect(await (await fetch(`${site.url}/mx-data/site.sqlite`)).text()).not.toContain('old@example.com');
      } finally {
        await site.stop();
      }
    },
    SLOW,
  );
});

describe('the runtime run from the command line, as the local handler test runs it', () => {
  it(
    "lets a POST through without the visitor's defences and names a failure's cause",
    () => {
      const folder = writeSite();
      try {
        const run = (route: string, post: Record<string, unknown>) =>
          runPhp(
            [
              '-d',
              'display_errors=stderr',
              '-r',
              `$_SERVER['REQUEST_METHOD'] = 'POST'; $_SERVER['REQUEST_URI'] = ${phpString(route)}; $_POST = json_decode(stream_get_contents(STDIN), true); require 'mx-routes.php';`,
            ],
            JSON.stringify(post),
            { MX_PRIVATE_DIR: join(folder, 'private') },
            folder,
          );
        const stored = run('/contact', { email: 'cli@example.com', message: 'From a test.' });
        expect(JSON.parse(stored.stdout)).toEqual({ success: true, message: 'Thank you, message 1 arrived.' });
        const broken = run('/broken', {});
        expect(JSON.parse(broken.stdout).message).toMatch(
          /^The handler failed: SQLSTATE\[HY000\]: General error: 1 table messages has no column named no_such_column$/,
        );
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    },
    SLOW,
  );
});

describe('a site whose private folder cannot be made', () => {
  it(
    'answers the stamp and the submission with sentences that name no path, and stores nothing',
    async () => {
      const folder = writeSite();
      // A folder under a file: neither the database nor the defences' state can live there.
      const site = await startSite({ MX_PRIVATE_DIR: join(folder, 'index.html', 'private') }, folder);
      try {
        const stamp = (await (await fetch(`${site.url}${FORM_STAMP_ROUTE}`)).json()) as Envelope;
        expect(stamp).toEqual({
          success: false,
          message: 'The form could not be stamped, so it cannot be sent. Please try again later.',
        });
        const answer = await postJson(`${site.url}/contact`, {
          email: 'ann@example.com',
          message: 'Hello.',
          [HONEYPOT_FIELD]: '',
          [TIMING_FIELD]: '',
        });
        expect(answer).toEqual({
          success: false,
          message: 'The form could not be checked. Please reload the page and try again.',
        });
        expect(existsSync(join(folder, 'index.html', 'private'))).toBe(false);
        expect(readdirSync(folder).filter((name) => name.startsWith('mx-private'))).toEqual([]);
      } finally {
        await site.stop();
      }
    },
    SLOW,
  );
});
