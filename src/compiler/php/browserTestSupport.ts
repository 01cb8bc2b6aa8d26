// A compiled site as a visitor meets it, for the tests: written out, served by PHP's own web server on
// 127.0.0.1, and Debian's Chromium, headless and quiet offline, to open it. Not part of the application.

import { chromium, type Browser } from 'playwright-core';

import type { ElementTree } from '../../ir/types';
import type { CompileOptions } from '../types';
import { phpString } from './phpText';
import { runPhpJson } from './phpTestSupport';
import {
  privateFolder,
  siteDatabase,
  startPhpServer,
  writeCompiledSite,
  type CompiledSite,
  type PhpServer,
} from './serverSupport';

/** No sandbox (the tests may run as root), no GPU, and nothing fetched behind the test's back. */
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export const launchChromium = (): Promise<Browser> =>
  chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });

export interface VisitedSite {
  site: CompiledSite;
  server: PhpServer;
  browser: Browser;
}

/**
 * The tree compiled and written out, served with `env`, and Chromium started. Should a step fail, what the
 * steps before it started is ended before the failure is raised, so a failed start leaves nothing running.
 */
export async function serveForBrowser(
  tree: ElementTree,
  options: CompileOptions,
  env: Record<string, string>,
): Promise<VisitedSite> {
  const site = writeCompiledSite(tree, options);
  let server: PhpServer | undefined;
  try {
    server = await startPhpServer(site.folder, env);
    return { site, server, browser: await launchChromium() };
  } catch (error) {
    await endVisit({ site, server });
    throw error;
  }
}

/** Ends what `serveForBrowser` started; any part may be missing, as after a failed start. */
export async function endVisit(visit: Partial<VisitedSite>): Promise<void> {
  await visit.browser?.close();
  await visit.server?.stop();
  visit.site?.remove();
}

/** The rows `query` reads from the site's SQLite database; none while the runtime has made no database. */
export function siteRows<T>(folder: string, query: string): T[] {
  if (privateFolder(folder) === null) return [];
  return runPhpJson<T[]>(
    `$path = ${phpString(siteDatabase(folder))};
     if (!is_file($path)) { echo '[]'; return; }
     $db = new PDO('sqlite:' . $path);
     echo json_encode($db->query(${phpString(query)})->fetchAll(PDO::FETCH_ASSOC));`,
    null,
  );
}
