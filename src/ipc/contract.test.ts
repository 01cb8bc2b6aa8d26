// Parity of the interface with the command contract (contract/commands.json), the file the host's dispatcher
// table is generated from too (its side: host/tests/lib/command_contract_test.cpp). The generated module must
// be the file's current form, and every client function must send what the host reads: only the contract's
// keys, every key the host requires, each value of the type the host's reader accepts.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { PROJECT_CASES } from './clientCases';
import { SERVICE_CASES } from './clientServiceCases';
import { installFakeShell, type FakeShell } from './fakeShell';
import { COMMAND_CONTRACT, COMMANDS, type ArgSpec, type ArgType } from './types';

interface ContractFile {
  commands: { name: string; kind: 'S' | 'A' | 'B' | 'L'; args: ArgSpec[] }[];
}

const contract = JSON.parse(
  readFileSync(join(__dirname, '..', '..', 'contract', 'commands.json'), 'utf8'),
) as ContractFile;

const MAY_BE_ABSENT: ReadonlySet<ArgType> = new Set([
  'TextOrNull',
  'Port',
  'UnsignedOrNull',
  'TextsOrNull',
  'RecordListOrNull',
]);

const isRecord = (v: unknown): boolean => typeof v === 'object' && v !== null && !Array.isArray(v);
const isTexts = (v: unknown): boolean => Array.isArray(v) && v.every((s) => typeof s === 'string');
const isInteger = (v: unknown): boolean => typeof v === 'number' && Number.isSafeInteger(v);

/** Whether the host's reader of the type takes the value (records: the shape only; their readers check more). */
function accepts(spec: ArgSpec, value: unknown): boolean {
  const [, type, record] = spec;
  const orNull = (check: (v: unknown) => boolean) => value === null || check(value);
  switch (type) {
    case 'Text':
      return typeof value === 'string';
    case 'TextOrNull':
      return orNull((v) => typeof v === 'string');
    case 'Boolean':
      return typeof value === 'boolean';
    case 'Integer':
      return isInteger(value);
    case 'Port':
      return orNull((v) => isInteger(v) && (v as number) >= 0 && (v as number) <= 65535);
    case 'UnsignedOrNull':
      return orNull((v) => isInteger(v) && (v as number) >= 0);
    case 'Texts':
      return isTexts(value);
    case 'TextsOrNull':
      return orNull(isTexts);
    case 'Record':
      return record === 'ProviderKind' ? typeof value === 'string' : isRecord(value);
    case 'RecordList':
      return Array.isArray(value) && value.every(isRecord);
    case 'RecordListOrNull':
      return orNull((v) => Array.isArray(v) && v.every(isRecord));
  }
}

describe('the command contract', () => {
  it('is the generated module, command for command, in the same order', () => {
    const names = contract.commands.map((c) => c.name);
    expect(Object.values(COMMANDS)).toEqual(names);
    expect(Object.keys(COMMAND_CONTRACT)).toEqual(names);
    for (const c of contract.commands) {
      expect(COMMAND_CONTRACT[c.name as keyof typeof COMMAND_CONTRACT], c.name).toEqual({ kind: c.kind, args: c.args });
    }
  });

  describe('every client function sends what the host reads', () => {
    let shell: FakeShell;
    beforeEach(() => {
      shell = installFakeShell();
    });
    afterEach(() => shell.uninstall());

    const cases = [...PROJECT_CASES, ...SERVICE_CASES];

    it('covers every command', () => {
      expect(new Set(cases.map((c) => c.command))).toEqual(new Set(contract.commands.map((c) => c.name)));
    });

    it.each(cases)('$label', async (c) => {
      shell.answer(c.command, () => ('hostAnswer' in c ? c.hostAnswer : null));
      await c.call().catch(() => undefined);
      expect(shell.invocations.length, c.label).toBe(1);
      const { name, args } = shell.invocations[0] as { name: string; args: Record<string, unknown> };
      expect(name).toBe(c.command);
      const specs = COMMAND_CONTRACT[c.command].args;
      const keys = specs.map((s) => s[0]);
      for (const key of Object.keys(args)) expect(keys, `${c.label} sends ${key}`).toContain(key);
      for (const spec of specs) {
        const [key, type] = spec;
        if (!(key in args)) {
          expect(MAY_BE_ABSENT.has(type), `${c.label} leaves out ${key}`).toBe(true);
          continue;
        }
        expect(accepts(spec, args[key]), `${c.label}: ${key} as ${type}: ${JSON.stringify(args[key])}`).toBe(true);
      }
    });
  });
});
