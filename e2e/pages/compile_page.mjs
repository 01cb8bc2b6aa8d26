// Loads e2e/pages/assets_page.ts through Vite's module loader and prints the compiled page as JSON.
// Usage: node e2e/pages/compile_page.mjs USER_AGENT ICON_TEXTS_JSON_FILE
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
globalThis.window ??= globalThis;
const server = await createServer({
  root,
  configFile: false,
  logLevel: 'silent',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
});
try {
  const mod = await server.ssrLoadModule('/e2e/pages/assets_page.ts');
  const texts = JSON.parse(readFileSync(process.argv[3], 'utf8'));
  process.stdout.write(JSON.stringify(await mod.assetsPage(process.argv[2], texts)));
} finally {
  await server.close();
}
