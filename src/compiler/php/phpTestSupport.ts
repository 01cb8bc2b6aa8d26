// Running real PHP from the tests: one child per call, input as JSON on standard input, answer as JSON on
// standard output. Not part of the application.

import { spawnSync } from 'node:child_process';

export interface PhpRun {
  status: number | null;
  stdout: string;
  stderr: string;
}

/** Runs `php` with the arguments, feeding `input` on standard input, in `cwd` when given; 60 s at most (a loaded machine can take many seconds to start it). */
export function runPhp(args: string[], input = '', env: NodeJS.ProcessEnv = {}, cwd?: string): PhpRun {
  const result = spawnSync('php', args, {
    input,
    ...(cwd === undefined ? {} : { cwd }),
    encoding: 'utf8',
    timeout: 60_000,
    env: { ...process.env, ...env },
  });
  if (result.error !== undefined) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

/** Runs a PHP script (without its opening tag) that reads JSON from standard input and prints JSON. */
export function runPhpJson<T>(script: string, input: unknown, env: NodeJS.ProcessEnv = {}): T {
  const run = runPhp(['-d', 'display_errors=stderr', '-r', script], JSON.stringify(input), env);
  if (run.status !== 0) throw new Error(`php exited with ${run.status}: ${run.stderr}${run.stdout}`);
  try {
    return JSON.parse(run.stdout) as T;
  } catch {
    throw new Error(`php printed no JSON: ${run.stdout}${run.stderr}`);
  }
}
