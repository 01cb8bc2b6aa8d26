// For tests only: the host's five version commands answered at the bridge the way the host answers them,
// over an in-memory "history.jsonl" (lines, so a test can cut or damage one) and a snapshot per content
// address. What the host itself does is tested against the real files on the host's side and end to end.

import { createHash } from 'node:crypto';

import { installFakeShell, type FakeShell } from '../ipc/fakeShell';
import { treeShapeIssue } from '../ir/treeShape';

export interface HostPage {
  lines: string[];
  snapshots: Map<string, string>;
}

export interface FakeVersionHost {
  shell: FakeShell;
  page(pageId: string): HostPage;
  /** The records the host would list, newest first. */
  listed(pageId: string): Record<string, unknown>[];
  /** The next call of the command is refused with the host's text; later calls answer again. */
  refuseNext(name: string, text: string): void;
  /** The next call of the command waits until `release` is called. */
  holdNext(name: string): { release(): void };
  uninstall(): void;
}

const sha256 = (text: string) => createHash('sha256').update(Buffer.from(text, 'utf8')).digest('hex');
const ADDRESS = /^[0-9a-f]{64}$/;

function parseLine(line: string): Record<string, unknown> | null {
  try {
    const value = JSON.parse(line) as Record<string, unknown>;
    const ok =
      typeof value === 'object' &&
      value !== null &&
      typeof value.hash === 'string' &&
      Number.isInteger(value.createdAt) &&
      typeof value.kind === 'string' &&
      (value.description === null || value.description === undefined || typeof value.description === 'string') &&
      typeof value.sessionId === 'string' &&
      typeof value.isSessionFirst === 'boolean';
    return ok ? { ...value, description: value.description ?? null } : null;
  } catch {
    return null;
  }
}

export function installFakeVersionHost(): FakeVersionHost {
  const shell = installFakeShell();
  const pages = new Map<string, HostPage>();
  const page = (pageId: string) => {
    let held = pages.get(pageId);
    if (held === undefined) pages.set(pageId, (held = { lines: [], snapshots: new Map() }));
    return held;
  };
  const checkAddress = (hash: unknown) => {
    if (typeof hash !== 'string' || !ADDRESS.test(hash)) {
      throw `${JSON.stringify(hash)} is not a valid snapshot address, so it cannot name a snapshot file`;
    }
  };
  const listed = (pageId: string) => {
    const records = page(pageId)
      .lines.map(parseLine)
      .filter((r): r is Record<string, unknown> => r !== null);
    const first = new Map<string, [number, string]>();
    for (const r of records) {
      const seen = first.get(r.sessionId as string);
      const mine: [number, string] = [r.createdAt as number, r.hash as string];
      if (seen === undefined || mine[0] < seen[0] || (mine[0] === seen[0] && mine[1] < seen[1]))
        first.set(r.sessionId as string, mine);
    }
    return records
      .map((r): Record<string, unknown> => {
        const f = first.get(r.sessionId as string) as [number, string];
        return { ...r, isSessionFirst: r.isSessionFirst === true || (r.createdAt === f[0] && r.hash === f[1]) };
      })
      .sort(
        (a, b) =>
          (b.createdAt as number) - (a.createdAt as number) ||
          ((a.hash as string) < (b.hash as string) ? -1 : (a.hash as string) > (b.hash as string) ? 1 : 0),
      );
  };

  const handlers = new Map<string, (args: Record<string, unknown>) => unknown>();
  const once = new Map<string, (args: Record<string, unknown>) => unknown>();
  const answer = (name: string, handler: (args: Record<string, unknown>) => unknown) => {
    handlers.set(name, handler);
    shell.answer(name, (args) => {
      const first = once.get(name);
      once.delete(name);
      return first !== undefined ? first(args) : handler(args);
    });
  };

  answer('list_versions', (args) => listed(args.pageId as string));
  answer('save_version', (args) => {
    const kind = String(args.kind).trim().toLowerCase();
    if (kind !== 'manual' && kind !== 'auto')
      throw `${JSON.stringify(args.kind)} is not a version kind: a version is either manual or auto`;
    const text = args.canonicalJson as string;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw 'The page tree is not valid JSON.';
    }
    const issue = treeShapeIssue(parsed);
    if (issue !== null) throw issue;
    const held = page(args.pageId as string);
    const hash = sha256(text);
    const created = !held.snapshots.has(hash);
    held.snapshots.set(hash, text);
    const { description, sessionId, isSessionFirst, createdAt } = args;
    held.lines.push(
      JSON.stringify({ hash, createdAt, kind, description: description ?? null, sessionId, isSessionFirst }),
    );
    return { hash, created };
  });
  answer('load_version', (args) => {
    checkAddress(args.hash);
    const text = page(args.pageId as string).snapshots.get(args.hash as string);
    if (text === undefined)
      throw `no snapshot at ${args.hash as string}.json.gz; that version's content is no longer on disk`;
    return text;
  });
  answer('delete_version', (args) => {
    checkAddress(args.hash);
    const held = page(args.pageId as string);
    held.lines = held.lines.filter((line) => {
      const r = parseLine(line);
      return !(r !== null && r.hash === args.hash && r.createdAt === args.createdAt);
    });
    if (!held.lines.some((line) => parseLine(line)?.hash === args.hash)) held.snapshots.delete(args.hash as string);
    return null;
  });
  answer('rename_version', (args) => {
    checkAddress(args.hash);
    const held = page(args.pageId as string);
    const index = held.lines.findIndex((line) => {
      const r = parseLine(line);
      return r !== null && r.hash === args.hash && r.createdAt === args.createdAt;
    });
    if (index < 0) throw `no version record for ${args.hash as string} taken at ${String(args.createdAt)} to rename`;
    held.lines[index] = JSON.stringify({ ...parseLine(held.lines[index]), description: args.description ?? null });
    return null;
  });

  return {
    shell,
    page,
    listed,
    refuseNext(name, text) {
      once.set(name, () => {
        throw text;
      });
    },
    holdNext(name) {
      let release: () => void = () => {};
      const gate = new Promise<void>((resolve) => (release = resolve));
      once.set(name, (args) => gate.then(() => (handlers.get(name) as (a: Record<string, unknown>) => unknown)(args)));
      return { release: () => release() };
    },
    uninstall: () => shell.uninstall(),
  };
}
