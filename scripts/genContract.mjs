// Writes the interface's side of the command contract, src/ipc/commands.generated.ts, from
// contract/commands.json: COMMANDS (camelCase key to command name), each command's kind and argument specs,
// and CommandArgsWith, the argument object each command takes. Run by the build, the type check and the test
// configuration before anything reads the file; it rewrites the file only when the text changes.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeSnippetValidator } from './genSnippetValidator.mjs';
import { writeWhenChanged } from './writeWhenChanged.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');

/** The TypeScript type of each argument type; `R` stands for the record's name. */
const TS_TYPES = {
  Text: 'string',
  TextOrNull: 'string | null',
  Boolean: 'boolean',
  Integer: 'number',
  Port: 'number | null',
  UnsignedOrNull: 'number | null',
  Texts: 'string[]',
  TextsOrNull: 'string[] | null',
  Record: 'R',
  RecordList: 'R[]',
  RecordListOrNull: 'R[] | null',
};
/** The types a caller may leave out (the host reads an absent key as null). */
const MAY_BE_ABSENT = new Set(['TextOrNull', 'Port', 'UnsignedOrNull', 'TextsOrNull', 'RecordListOrNull']);

function camel(name) {
  return name.replace(/_([a-z])/g, (_m, letter) => letter.toUpperCase());
}

/** The generated module's text for the contract's commands. */
export function contractModule(commands) {
  const records = new Set();
  for (const c of commands) for (const a of c.args) if (a.length === 3) records.add(a[2]);
  for (const [key, type] of commands.flatMap((c) => c.args)) {
    if (!(type in TS_TYPES)) throw new Error(`The argument ${key} has the unknown type ${type}.`);
  }
  const lines = [
    '// Generated from contract/commands.json by scripts/genContract.mjs at build time; do not edit.',
    '',
    '/** Each command by its camelCase key. */',
    'export const COMMANDS = {',
    ...commands.map((c) => `  ${camel(c.name)}: '${c.name}',`),
    '} as const;',
    '',
    'export type CommandKey = keyof typeof COMMANDS;',
    'export type CommandName = (typeof COMMANDS)[CommandKey];',
    '',
    'export type ArgType =',
    ...Object.keys(TS_TYPES).map((t, i, all) => `  | '${t}'${i === all.length - 1 ? ';' : ''}`),
    '',
    '/** One argument: its key, its type and, for the record types, the record it holds. */',
    'export type ArgSpec = readonly [key: string, type: ArgType, record?: string];',
    '',
    '/** What each command takes, in the order the host reads it, and where it runs (S, A, B or L). */',
    "export const COMMAND_CONTRACT: Readonly<Record<CommandName, { kind: 'S' | 'A' | 'B' | 'L'; args: readonly ArgSpec[] }>> = {",
    ...commands.map((c) => `  ${c.name}: { kind: '${c.kind}', args: ${JSON.stringify(c.args)} },`),
    '};',
    '',
    '/** The records the arguments name; types.ts gives each its type (this module imports nothing). */',
    `export type RecordName = ${[...records]
      .sort()
      .map((r) => `'${r}'`)
      .join(' | ')};`,
    '',
    '/** The argument object each command takes, given the type of each record. */',
    'export interface CommandArgsWith<R extends Record<RecordName, unknown>> {',
    ...commands.map((c) => {
      if (c.args.length === 0) return `  ${c.name}: Record<string, never>;`;
      const members = c.args.map(([key, type, record]) => {
        const optional = MAY_BE_ABSENT.has(type) ? '?' : '';
        return `${key}${optional}: ${TS_TYPES[type].replace('R', `R['${record}']`)}`;
      });
      return `  ${c.name}: { ${members.join('; ')} };`;
    }),
    '}',
    '',
  ];
  return lines.join('\n');
}

/** Writes the generated module when its text differs; answers whether it wrote. */
export function writeContract(root = ROOT) {
  // The snippet record validator is generated at the same moments as the contract.
  writeSnippetValidator(root);
  const { commands } = JSON.parse(readFileSync(join(root, 'contract', 'commands.json'), 'utf8'));
  const text = contractModule(commands);
  const out = join(root, 'src', 'ipc', 'commands.generated.ts');
  return writeWhenChanged(out, text);
}

/** A Vite plugin that writes the module before the build or the dev server reads it. */
export function contractPlugin() {
  return {
    name: 'marlix-command-contract',
    buildStart() {
      writeContract();
      this.addWatchFile(join(ROOT, 'contract', 'commands.json'));
    },
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) writeContract();
