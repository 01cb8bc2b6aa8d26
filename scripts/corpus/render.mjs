#!/usr/bin/env node
// Runs the application's isolation render (the sidecar resources/sidecar/dist/render-snippet.mjs, handed its job
// on standard input exactly as the host hands it) over every renderable corpus record with Debian's Chromium, and
// writes what it found into the render ledger (renders.json). Then run generate.mjs: a record whose present code
// passed at every viewport carries that render as its validation; one whose render failed is marked "fix".
// Last, every record that declares its mobile state "verified" is placed alone on a page through the site
// compiler, and the run fails, naming each, when such a page is wider than a 320-pixel phone (placedFit.ts).
//
//   node scripts/corpus/render.mjs          render the records whose code changed since their last render
//   node scripts/corpus/render.mjs --all    render every record again
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { runnerImport } from 'vite';
import { bareRecords, ROOT } from './generate.mjs';
import { isRenderable, LEDGER_FILE, readLedger, renderKey } from './renders.mjs';

const SIDECAR = join(ROOT, 'resources', 'sidecar', 'dist', 'render-snippet.mjs');
const PLAYWRIGHT = join(ROOT, 'node_modules', 'playwright-core');
const CHROMIUM = '/usr/bin/chromium';
const PARALLEL = 4;
const TIMEOUT_MS = 120_000;

/** One record through the sidecar: the ledger entry it earns. */
function renderOne(record, browsers, scratch) {
  const screenshotDir = mkdtempSync(join(scratch, 'shot-'));
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [SIDECAR], {
      env: { ...process.env, PLAYWRIGHT_BROWSERS_PATH: browsers },
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    let out = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), TIMEOUT_MS);
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('close', () => {
      clearTimeout(timer);
      const line = out.split('\n').find((l) => {
        try {
          const v = JSON.parse(l);
          return v !== null && typeof v === 'object' && 'ok' in v;
        } catch {
          return false;
        }
      });
      const answer = line ? JSON.parse(line) : null;
      resolve(entryOf(record, answer));
    });
    child.stdin.end(`${JSON.stringify({ snippet: record, screenshotDir, playwrightDir: PLAYWRIGHT })}\n`);
  });
}

function entryOf(record, answer) {
  const entry = { key: renderKey(record), renderedAt: new Date().toISOString().replace(/\.\d+Z$/, 'Z') };
  if (answer === null) return { ...entry, passed: false, viewports: [], failure: 'the render ended without a result.' };
  if (answer.ok !== true) {
    const message = answer.error?.message ?? 'the render failed for an unnamed reason.';
    return { ...entry, passed: false, viewports: [], failure: message };
  }
  const { findings = [], skipped = [], viewports = [], passedAllViewports = false } = answer.result ?? {};
  const error = findings.find((f) => f.severity === 'error');
  const passed = passedAllViewports === true && skipped.length === 0 && !error;
  const failure = error?.message ?? skipped[0] ?? (passed ? null : 'it did not render at every viewport.');
  return { ...entry, passed, viewports, ...(passed ? {} : { failure }) };
}

async function main(argv) {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: apt-get install chromium`);
  const all = argv.includes('--all');
  const ledger = readLedger();
  const scratch = mkdtempSync(join(tmpdir(), 'corpus-render-'));
  // The managed browsers folder as the application's browser install lays it out, holding the machine's Chromium.
  const browsers = join(scratch, 'browsers');
  mkdirSync(join(browsers, 'chromium-1', 'chrome-linux'), { recursive: true });
  symlinkSync(CHROMIUM, join(browsers, 'chromium-1', 'chrome-linux', 'chrome'));
  const records = bareRecords().map((entry) => entry.record);
  const todo = records.filter((r) => isRenderable(r) && (all || ledger[r.id]?.key !== renderKey(r)));
  const next = [...todo];
  const worker = async () => {
    for (let record = next.shift(); record; record = next.shift()) {
      ledger[record.id] = await renderOne(record, browsers, scratch);
      console.log(`${record.id}: ${ledger[record.id].passed ? 'passed' : `failed: ${ledger[record.id].failure}`}`);
    }
  };
  try {
    await Promise.all(Array.from({ length: PARALLEL }, worker));
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  const known = new Set(records.map((r) => r.id));
  const sorted = {};
  for (const id of Object.keys(ledger)
    .filter((id) => known.has(id))
    .sort())
    sorted[id] = ledger[id];
  writeFileSync(LEDGER_FILE, `${JSON.stringify(sorted, null, 2)}\n`);
  console.log(`Rendered ${todo.length} records; the ledger holds ${Object.keys(sorted).length}. Now run generate.mjs.`);
}

/** The phone check over every record: its faults, one sentence each. */
async function phoneFit(records) {
  // The check is TypeScript beside the compiler it runs; Vite's module runner loads it as the tests do.
  const { module: fit } = await runnerImport(join(ROOT, 'scripts', 'corpus', 'placedFit.ts'), {
    configFile: false,
    logLevel: 'error',
  });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const registry = Object.fromEntries(records.map((r) => [r.id, r]));
    return await fit.phoneFitFaults(browser, records, registry, join(ROOT, 'resources', 'corpus'));
  } finally {
    await browser.close();
  }
}

await main(process.argv.slice(2));
const faults = await phoneFit(bareRecords().map((entry) => entry.record));
if (faults.length > 0) {
  console.error(`Records that do not fit a phone once placed:\n  ${faults.join('\n  ')}`);
  process.exit(1);
}
console.log('Every record declared verified fits a 320 px page once placed.');
