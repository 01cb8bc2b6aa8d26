// Builds the preview agent and its guard (src/services/canvas/agent/, TypeScript run in every preview frame) into
// the text the frame receives: src/services/canvas/agent/agentText.generated.ts, two string constants, each
// bundled by rolldown into a classic script with nothing left over from modules. Run by the build, the type
// check, the lint and the test configuration before anything reads the file; it rewrites the file only when the
// text changes.

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { rolldown } from 'rolldown';
import { writeWhenChanged } from './writeWhenChanged.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
export const AGENT_DIR = join('src', 'services', 'canvas', 'agent');
const ENTRY_ID = 'mx-agent-entry.js';

/**
 * One module of the agent's folder bundled into plain statements, with no imports or exports left, between the
 * opening and the closing text of a function; `call` runs the module's entry, by a name the module exports.
 */
async function classicScript(root, module, call, [before, after]) {
  const entry = `import { ${call.split('(')[0]} } from ${JSON.stringify(join(root, AGENT_DIR, module))};\n${call};\n`;
  const bundle = await rolldown({
    input: ENTRY_ID,
    // The bundle names each module by its path from here: the same text from wherever the build is run.
    cwd: root,
    platform: 'browser',
    logLevel: 'silent',
    plugins: [
      {
        name: 'mx-agent-entry',
        resolveId: (id) => (id === ENTRY_ID ? id : null),
        load: (id) => (id === ENTRY_ID ? entry : null),
      },
    ],
  });
  try {
    const { output } = await bundle.generate({ format: 'esm', minify: false, comments: false, sourcemap: false });
    if (output.length !== 1) throw new Error(`${module} built into more than one chunk.`);
    const body = output[0].code.trim();
    if (/^\s*(import|export)\b/m.test(body)) throw new Error(`${module} kept an import or export.`);
    const code = `${before}\n'use strict';\n${body}\n${after}`;
    // Spliced into the page inside a script element, which this text would end or upset.
    if (/<\/script|<!--/i.test(code)) throw new Error(`${module} holds text that ends or upsets its script element.`);
    return code;
  } finally {
    await bundle.close();
  }
}

/** The guard, a function of the storage seed that the page's document calls, and the agent, which runs as read. */
export async function agentScripts(root = ROOT) {
  const [guard, agent] = await Promise.all([
    classicScript(root, 'guard.ts', 'runGuard(seed)', ['(function (seed) {', '})']),
    classicScript(root, 'agent.ts', 'runAgent()', ['(function () {', '})();']),
  ]);
  return { guard, agent };
}

/** The generated module's text. */
export function agentModule({ guard, agent }) {
  return [
    '// Generated from src/services/canvas/agent/ by scripts/buildAgent.mjs at build time; do not edit.',
    '',
    '/** The guard as the text of a function expression, to be called with the storage seed. */',
    `export const GUARD_TEXT = ${JSON.stringify(guard)};`,
    '',
    '/** The agent as the text of a classic script. */',
    `export const AGENT_TEXT = ${JSON.stringify(agent)};`,
    '',
  ].join('\n');
}

/** Writes the generated module when its text differs; answers whether it wrote. */
export async function writeAgent(root = ROOT) {
  const text = agentModule(await agentScripts(root));
  const out = join(root, AGENT_DIR, 'agentText.generated.ts');
  return writeWhenChanged(out, text);
}

/** A Vite plugin that writes the module before the build or the dev server reads it, and again on an edit. */
export function agentPlugin() {
  const isSource = (id) => id.startsWith(join(ROOT, AGENT_DIR)) && !id.endsWith('.generated.ts');
  return {
    name: 'marlix-preview-agent',
    async buildStart() {
      await writeAgent();
    },
    async watchChange(id) {
      if (isSource(id)) await writeAgent();
    },
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) await writeAgent();
