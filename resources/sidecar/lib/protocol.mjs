// What every sidecar shares: the job on standard input, progress lines on standard error, the one result
// line on standard output, and the managed Chromium (Debian's, recorded in the managed browsers folder by the
// browser install; nothing is ever downloaded).
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

// The whole of standard input, parsed; null when it is not one JSON object.
export async function readJob() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  try {
    const job = JSON.parse(Buffer.concat(chunks).toString('utf8'));
    return job !== null && typeof job === 'object' && !Array.isArray(job) ? job : null;
  } catch {
    return null;
  }
}

export function progress(message, type = 'progress') {
  process.stderr.write(JSON.stringify({ type, message: String(message), at: new Date().toISOString() }) + '\n');
}

export function writeResult(result) {
  process.stdout.write(JSON.stringify(result) + '\n');
}

export function failure(code, message) {
  return { ok: false, error: { code, message } };
}

// The executable of the highest "chromium-<revision>" folder below PLAYWRIGHT_BROWSERS_PATH, or null.
export function managedChromium(browsersDir = process.env.PLAYWRIGHT_BROWSERS_PATH) {
  if (!browsersDir || !existsSync(browsersDir)) return null;
  const found = [];
  for (const name of readdirSync(browsersDir)) {
    const match = /^chromium-\+?(\d+)$/.exec(name);
    if (!match) continue;
    for (const relative of ['chrome-linux64/chrome', 'chrome-linux/chrome']) {
      const exe = join(browsersDir, name, relative);
      if (existsSync(exe)) {
        found.push({ revision: Number(match[1]), exe });
        break;
      }
    }
  }
  found.sort((a, b) => b.revision - a.revision);
  return found.length ? found[0].exe : null;
}

const BASE_ARGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

function isRoot() {
  return typeof process.getuid === 'function' && process.getuid() === 0;
}

// Headless Chromium with its sandbox wherever the sandbox can run. Chromium refuses to start its sandbox as
// root, and some systems cannot start it at all: only then is it turned off, and the progress says so.
export async function launchChromium(chromium, executablePath, say = progress) {
  const launch = (extra) => chromium.launch({ executablePath, headless: true, args: [...BASE_ARGS, ...extra] });
  if (isRoot()) {
    say('The browser runs without its sandbox, because Chromium cannot use its sandbox when it runs as the root user.');
    return launch(['--no-sandbox']);
  }
  try {
    return await launch([]);
  } catch (error) {
    if (!/sandbox/i.test(String(error?.message ?? error))) throw error;
    say('The browser runs without its sandbox, because the sandbox cannot start on this system.');
    return launch(['--no-sandbox']);
  }
}

export function firstLine(error) {
  const text = String(error?.message ?? error ?? '').trim();
  return (text.split('\n').find((line) => line.trim() !== '') ?? 'no reason was given').trim();
}
