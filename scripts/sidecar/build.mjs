// Builds the isolation render sidecar from its source into resources/sidecar/dist/render-snippet.mjs: one
// module for Node, with the template renderer it shares with the interface bundled in. The built file is kept
// in the tree (it ships beside the application); a test checks that it is the build of the present source.
import { rolldown } from 'rolldown';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SIDECAR_OUT = join(root, 'resources', 'sidecar', 'dist', 'render-snippet.mjs');

export async function buildRenderSidecar(write = true) {
  const bundle = await rolldown({
    input: join(root, 'scripts', 'sidecar', 'render-snippet.ts'),
    platform: 'node',
    external: [/^node:/, 'playwright-core'],
  });
  const options = {
    format: 'esm',
    banner:
      '// Built by scripts/sidecar/build.mjs from scripts/sidecar/render-snippet.ts: edit the source, not this file.',
  };
  const { output } = write ? await bundle.write({ ...options, file: SIDECAR_OUT }) : await bundle.generate(options);
  await bundle.close();
  return output[0].code;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await buildRenderSidecar(true);
  console.log(`built ${SIDECAR_OUT}`);
}
