// @vitest-environment node
// The generated entry point under PHP's own web server, with a router that does what the site's rewrite
// does: a file is served as it is, anything else goes to "index.php".
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { pagePlacing, registry } from '../../compiler/php/fixtureSite';
import { collectHandlers, FORM_STAMP_ROUTE, phpRuntimeFiles } from '../../compiler/php/index';
import { spawn, type ChildProcess } from 'node:child_process';
import { freePort, sleep, stopChild } from '../../compiler/php/serverSupport';
import { indexPhpText } from './siteFiles';

const REWRITE_ROUTER = `<?php
$path = parse_url((string) ($_SERVER['REQUEST_URI'] ?? '/'), PHP_URL_PATH);
if (is_string($path) && $path !== '/' && is_file(__DIR__ . $path)) {
    return false;
}
$_SERVER['SCRIPT_NAME'] = '/index.php';
require __DIR__ . '/index.php';
`;

const SLOW = 60_000;

describe('index.php', () => {
  let folder = '';
  let child: ChildProcess | null = null;
  let url = '';

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'marlix-entry-'));
    const handlers = collectHandlers(pagePlacing(['contact-form']), registry);
    for (const file of phpRuntimeFiles({}, handlers)) writeFileSync(join(folder, file.fileName), file.content);
    writeFileSync(join(folder, 'index.html'), '<!doctype html><title>Home</title>');
    writeFileSync(join(folder, '404.html'), '<!doctype html><title>Page not found</title>');
    writeFileSync(join(folder, 'index.php'), indexPhpText('404.html'));
    writeFileSync(join(folder, 'rewrite.php'), REWRITE_ROUTER);
    const port = await freePort();
    url = `http://127.0.0.1:${port}`;
    child = spawn('php', ['-S', `127.0.0.1:${port}`, 'rewrite.php'], { cwd: folder, stdio: 'ignore' });
    for (let waited = 0; waited < 30_000; waited += 50) {
      if (
        await fetch(`${url}/index.html`).then(
          (r) => r.ok,
          () => false,
        )
      )
        break;
      await sleep(50);
    }
  }, SLOW);

  afterAll(async () => {
    if (child !== null) await stopChild(child);
    rmSync(folder, { recursive: true, force: true });
  });

  it(
    'answers a mistyped address at any depth with the error page, and a claimed route with its handler',
    async () => {
      for (const path of ['/nope', '/a/b/c/missing.html']) {
        const response = await fetch(`${url}${path}`);
        expect(response.status).toBe(404);
        expect(response.headers.get('content-type')).toContain('text/html');
        expect(await response.text()).toContain('Page not found');
      }
      // The runtime's own stamp route is a claimed GET: a form can fetch its stamp through the entry point.
      const stamp = await fetch(`${url}${FORM_STAMP_ROUTE}`);
      expect(stamp.status).toBe(200);
      expect(stamp.headers.get('content-type')).toContain('application/json');
      expect(await stamp.json()).toMatchObject({ success: true });
      // A POST goes to the dispatcher and answers JSON, never the error page.
      const post = await fetch(`${url}/contact`, { method: 'POST', body: new URLSearchParams({ email: 'a@b.test' }) });
      expect(post.headers.get('content-type')).toContain('application/json');
      expect(await post.json()).toHaveProperty('success');
    },
    SLOW,
  );

  it(
    'answers a method a route does not take with 405, the methods it takes and the envelope, not the error page',
    async () => {
      for (const method of ['GET', 'PUT']) {
        const response = await fetch(`${url}/contact`, { method });
        expect(response.status).toBe(405);
        expect(response.headers.get('allow')).toBe('POST');
        expect(await response.json()).toEqual({
          success: false,
          message: `No handler is registered for ${method} /contact.`,
        });
      }
      // A HEAD asks as a GET does, and gets no body.
      const head = await fetch(`${url}/contact`, { method: 'HEAD' });
      expect(head.status).toBe(405);
    },
    SLOW,
  );
});
