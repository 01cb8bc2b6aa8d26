// The boot page names the code the entry imports at start, so the web engine fetches and parses it while the
// entry itself loads instead of only once the entry has run.

import type { Plugin } from 'vite';

/** What the entry (src/app/main.tsx) imports before the first frame: the shell and the panels shown at start. */
export const START_MODULES = [
  'node_modules/react-dom/client.js',
  'src/app/App.tsx',
  'src/app/shell/projectBoot.ts',
  'src/app/panels/ElementPalette.tsx',
  'src/app/properties/PropertiesPanel.tsx',
];

interface ChunkLike {
  type: 'chunk';
  fileName: string;
  isEntry: boolean;
  facadeModuleId: string | null;
  imports: string[];
}

/**
 * The files of the chunks whose modules are given, with every chunk they import statically, each once, in the
 * order the modules are given; the entry's own file is left out.
 */
export function startChunkFiles(bundle: Record<string, { type: string }>, modules: readonly string[]): string[] {
  const chunks = Object.values(bundle).filter((c): c is ChunkLike => c.type === 'chunk');
  const byFile = new Map(chunks.map((c) => [c.fileName, c]));
  const entries = new Set(chunks.filter((c) => c.isEntry).map((c) => c.fileName));
  const out: string[] = [];
  const visit = (file: string) => {
    if (out.includes(file) || entries.has(file)) return;
    out.push(file);
    for (const imported of byFile.get(file)?.imports ?? []) visit(imported);
  };
  for (const module of modules) {
    // By the end of its path: the packages folder may be a link to another tree's.
    const chunk = chunks.find((c) => c.facadeModuleId?.replaceAll('\\', '/').endsWith(`/${module}`));
    if (!chunk) throw new Error(`No chunk of its own holds ${module}, which the boot page preloads.`);
    visit(chunk.fileName);
  }
  return out;
}

export function startPreloadPlugin(modules: readonly string[] = START_MODULES): Plugin {
  return {
    name: 'mx-start-preload',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (html, ctx) => {
        if (!ctx.bundle) return html;
        return {
          html,
          tags: startChunkFiles(ctx.bundle, modules).map((file) => ({
            tag: 'link',
            attrs: { rel: 'modulepreload', crossorigin: true, href: `/${file}` },
            injectTo: 'head' as const,
          })),
        };
      },
    },
  };
}
