// Lints the interface and the scripts: the rules of eslint.config.js through ESLint's linter, and the import
// boundaries of scripts/importBoundaries.mjs. Prints one line per finding and exits 1 when there is any.
//
// The project has ESLint's linter (eslint-linter-browserify) and TypeScript but no TypeScript parser for ESLint,
// so each TypeScript module is linted as TypeScript emits it (types removed, JSX kept) and each finding is
// mapped back to its line in the source through the emitted source map.

import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { SourceMapConsumer } from 'source-map-js';
import config, { IGNORES } from '../eslint.config.js';
import { checkImportBoundaries } from './importBoundaries.mjs';

const require = createRequire(import.meta.url);
const { Linter } = require('eslint-linter-browserify');

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const LINTED = /\.(js|mjs|cjs|ts|tsx|mts)$/;

/** A pattern of IGNORES ("dir/**" or a path) as a test on a path relative to the root. */
function ignored(path) {
  return IGNORES.some((pattern) =>
    pattern.endsWith('/**') ? matchesFolder(path, pattern.slice(0, -3)) : path === pattern,
  );
}

function matchesFolder(path, folder) {
  if (folder.endsWith('*')) return path.startsWith(folder.slice(0, -1));
  return path.startsWith(`${folder}/`);
}

/** The files git would keep (tracked, or new and not ignored). */
function projectFiles() {
  const out = execFileSync('git', ['ls-files', '--cached', '--others', '--exclude-standard', '-z'], {
    cwd: ROOT,
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  return [...new Set(out.split('\0'))].filter((path) => path && LINTED.test(path) && !ignored(path)).sort();
}

/** The module as the linter reads it, and a function from its positions back to the source's. */
function prepare(path, text) {
  if (!/\.(ts|tsx|mts)$/.test(path) || path.endsWith('.d.ts') || path.endsWith('.d.mts')) {
    return { code: text, back: (line, column) => ({ line, column }) };
  }
  const emitted = ts.transpileModule(text, {
    fileName: path,
    compilerOptions: {
      target: ts.ScriptTarget.ESNext,
      module: ts.ModuleKind.ESNext,
      jsx: ts.JsxEmit.Preserve,
      sourceMap: true,
      isolatedModules: true,
      useDefineForClassFields: true,
    },
  });
  const map = new SourceMapConsumer(JSON.parse(emitted.sourceMapText));
  const code = emitted.outputText.replace(/\n\/\/# sourceMappingURL=.*\s*$/, '\n');
  return {
    code,
    back: (line, column) => {
      const found = map.originalPositionFor({ line, column: Math.max(0, column - 1) });
      return found.line ? { line: found.line, column: found.column + 1 } : { line, column };
    },
  };
}

const findings = [];
const linter = new Linter({ configType: 'flat', cwd: ROOT });
const files = projectFiles();
for (const path of files) {
  if (path.endsWith('.d.ts') || path.endsWith('.d.mts')) continue;
  const { code, back } = prepare(path, readFileSync(join(ROOT, path), 'utf8'));
  for (const message of linter.verify(code, config, { filename: join(ROOT, path) })) {
    const at = back(message.line ?? 1, message.column ?? 1);
    findings.push(`${path}:${at.line}:${at.column}: ${message.message} (${message.ruleId ?? 'parse'})`);
  }
}

const boundaries = checkImportBoundaries();
for (const folder of boundaries.unplaced) findings.push(`src/${folder}: the folder is in no layer (import boundaries)`);
for (const breach of boundaries.layers)
  findings.push(`src/${breach}: a lower layer imports a higher one (import boundaries)`);
for (const circle of boundaries.circles) findings.push(`src/${circle}: an import circle (import boundaries)`);

for (const line of findings) console.log(line);
console.log(`lint: ${files.length} files, ${findings.length} problems`);
process.exit(findings.length === 0 ? 0 : 1);
