// @vitest-environment node
// The lint rules read TypeScript as written and the React hooks rules check what they name: small modules with
// a known fault each, linted through eslint.config.js as the lint step does (as a benchmark file, which is read
// without the project's types, so that no type program is built here).

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const eslint = new ESLint({ cwd: ROOT });

async function rulesBroken(code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: join(ROOT, 'bench', 'lintProbe.tsx') });
  return result.messages.map((message) => `${message.line}: ${message.ruleId ?? `parse: ${message.message}`}`);
}

describe('lint rules', () => {
  it.each([
    [
      'a hook after an early return',
      `import { useState } from 'react';\nexport function Panel({ open }: { open: boolean }) {
  if (!open) return null;
  const [n] = useState<number>(0);
  return <p>{n}</p>;
}`,
      ['4: react-hooks/rules-of-hooks'],
    ],
    [
      'a hook in a loop',
      `import { useEffect } from 'react';\nexport function Panel({ ids }: { ids: readonly string[] }) {
  for (const id of ids) useEffect(() => console.log(id), [id]);
  return null;
}`,
      ['3: react-hooks/rules-of-hooks'],
    ],
    [
      'an effect reading a prop it does not list',
      `import { useEffect, useState } from 'react';\nexport function Panel({ id }: { id: string }) {
  const [n, setN] = useState(0);
  useEffect(() => setN(id.length), []);
  return <p>{n}</p>;
}`,
      ['4: react-hooks/exhaustive-deps'],
    ],
    [
      'a callback over a stale value',
      `import { useCallback, useState } from 'react';\nexport function Panel({ onSave }: { onSave(text: string): void }) {
  const [text] = useState('');
  const save = useCallback(() => onSave(text), [onSave]);
  return <button onClick={save}>Save</button>;
}`,
      ['4: react-hooks/exhaustive-deps'],
    ],
    [
      'TypeScript as written: types, assertions, enums, generics and a kept underscore name',
      `import { useEffect, useState } from 'react';\ninterface Box<T> { readonly value: T }
enum Side { Left, Right }
type Id = string & { readonly brand: 'id' };
export function Panel<T extends object>({ box, id }: { box: Box<T>; id: Id }) {
  const [side] = useState<Side>(Side.Left);
  const { value: _dropped, ...rest } = box as Box<T> & { other?: number };
  useEffect(() => console.log(id, side, rest), [id, side, rest]);
  return null;
}`,
      [],
    ],
    [
      'a name declared and never read',
      `export function Panel() {
  const unused = 1;
  return null;
}`,
      ['2: @typescript-eslint/no-unused-vars'],
    ],
  ])('%s', async (_name, code, expected) => {
    expect(await rulesBroken(code)).toEqual(expected);
  });
});
