// Writes the snippet record validator, src/corpus/gate/snippetSchema.generated.js, compiled ahead of time from
// scripts/corpus/snippet-v2.schema.json by ajv's standalone code generator. The window's content policy
// forbids evaluating code, so the validator cannot be compiled at run time. Rewrites the file only when the
// text changes.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv from 'ajv';
import standaloneCode from 'ajv/dist/standalone/index.js';
import { writeWhenChanged } from './writeWhenChanged.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');

// The generator names its two run-time helpers with require() even in module output; both are small and
// are written into the module instead, so it imports nothing.
const RUNTIME = {
  'ajv/dist/runtime/ucs2length': `(function ucs2length(str) {
  let length = 0;
  let pos = 0;
  while (pos < str.length) {
    length++;
    const value = str.charCodeAt(pos++);
    if (value >= 0xd800 && value <= 0xdbff && pos < str.length && (str.charCodeAt(pos) & 0xfc00) === 0xdc00) pos++;
  }
  return length;
})`,
  'ajv/dist/runtime/equal': `(function equal(a, b) {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return a !== a && b !== b;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.prototype.hasOwnProperty.call(b, key) && equal(a[key], b[key]));
})`,
};

export function snippetValidatorModule(schemaText) {
  const ajv = new Ajv({ allErrors: true, strict: false, code: { source: true, esm: true } });
  const validate = ajv.compile(JSON.parse(schemaText));
  const code = standaloneCode(ajv, validate).replace(/require\("([^"]+)"\)\.default/g, (whole, name) => {
    if (!(name in RUNTIME)) throw new Error(`the validator needs ${name}, which the generator does not inline`);
    return RUNTIME[name];
  });
  return `// Generated from scripts/corpus/snippet-v2.schema.json by scripts/genSnippetValidator.mjs: do not edit.\n${code}\n`;
}

export function writeSnippetValidator(root = ROOT) {
  const text = snippetValidatorModule(readFileSync(join(root, 'scripts', 'corpus', 'snippet-v2.schema.json'), 'utf8'));
  const out = join(root, 'src', 'corpus', 'gate', 'snippetSchema.generated.js');
  return writeWhenChanged(out, text);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) writeSnippetValidator();
