#!/bin/bash
# Compiles the corpus's contact form into the folder given (see contact_site.ts). The script is bundled with
# Vite's build API, as plain Node cannot run TypeScript here.
set -euo pipefail
out=$1
root="$(cd "$(dirname "$0")/../../.." && pwd)"
bundle=$(mktemp -d)
trap 'rm -rf "$bundle"' EXIT
cd "$root"
node --input-type=module -e "
import { build } from 'vite';
await build({
  configFile: false,
  logLevel: 'silent',
  build: {
    ssr: 'host/tests/support/contact_site.ts',
    outDir: '$bundle',
    emptyOutDir: false,
    minify: false,
    target: 'node20',
    rollupOptions: { output: { format: 'es', entryFileNames: 'contact_site.mjs' } },
  },
});
"
node "$bundle/contact_site.mjs" "$out" "$root"
