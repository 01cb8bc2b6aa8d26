// The build of the preview agent and its guard (scripts/buildAgent.mjs) into the text the frame receives.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { AGENT_DIR, agentScripts } from './buildAgent.mjs';

/** A scratch tree whose agent folder holds these modules; removed after `run`. */
async function withAgentFolder(files: Record<string, string>, run: (root: string) => Promise<void>): Promise<void> {
  const root = mkdtempSync(join(tmpdir(), 'mx-agent-build-'));
  try {
    mkdirSync(join(root, AGENT_DIR), { recursive: true });
    for (const [name, text] of Object.entries(files)) writeFileSync(join(root, AGENT_DIR, name), text);
    await run(root);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

const GUARD =
  'export function runGuard(seed: unknown): void {\n  (window as unknown as { seen: unknown }).seen = seed;\n}\n';

describe('the preview agent build', () => {
  it('bundles the guard into a function of the seed and the agent into a script that runs as it is read', async () => {
    await withAgentFolder(
      {
        'guard.ts': GUARD,
        'agent.ts': "import { mark } from './mark';\nexport function runAgent(): void {\n  mark();\n}\n",
        'mark.ts': "export function mark(): void {\n  document.body.setAttribute('data-ran', '');\n}\n",
      },
      async (root) => {
        const { guard, agent } = await agentScripts(root);
        expect(guard).not.toMatch(/\bimport\b|\bexport\b/);
        expect(agent).not.toMatch(/\bimport\b|\bexport\b/);
        new Function(`${guard}({ k: 'v' });`)();
        expect((window as unknown as { seen: unknown }).seen).toEqual({ k: 'v' });
        new Function(agent)();
        expect(document.body.hasAttribute('data-ran')).toBe(true);
        document.body.removeAttribute('data-ran');
      },
    );
  });

  it('never lets the text end or upset the script element it is spliced into', async () => {
    const agentWith = (text: string) => `export function runAgent(): void {\n  document.title = '${text}';\n}\n`;
    // A closing tag in a string is escaped by the bundler, and still reads the same.
    await withAgentFolder({ 'guard.ts': GUARD, 'agent.ts': agentWith('</script>') }, async (root) => {
      const { agent } = await agentScripts(root);
      expect(agent).not.toMatch(/<\/script/i);
      new Function(agent)();
      expect(document.title).toBe('</script>');
    });
    // An opening comment is not, and is refused.
    await withAgentFolder({ 'guard.ts': GUARD, 'agent.ts': agentWith('<!--') }, async (root) => {
      await expect(agentScripts(root)).rejects.toThrow(/ends or upsets its script element/);
    });
  });
});
