// Lints the interface, the scripts and the benchmarks: ESLint with eslint.config.js (the TypeScript parser with
// the project's types, the React hooks rules), the import boundaries of scripts/importBoundaries.mjs, and the
// host's include layers of scripts/hostIncludes.mjs.
// Prints one line per finding and a count per rule, and exits 1 when there is any finding (warnings included).

import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { writeAgent } from './buildAgent.mjs';
import { writeContract } from './genContract.mjs';
import { checkHostIncludes } from './hostIncludes.mjs';
import { checkImportBoundaries } from './importBoundaries.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');

const findings = [];
const perRule = new Map();
const note = (rule, line) => {
  findings.push(`${line} (${rule})`);
  perRule.set(rule, (perRule.get(rule) ?? 0) + 1);
};

// The generated modules (the command contract, the preview agent's text) are read for their types, like any other.
writeContract();
await writeAgent();
const eslint = new ESLint({ cwd: ROOT, errorOnUnmatchedPattern: false });
const results = await eslint.lintFiles(['.']);
for (const result of results) {
  const path = relative(ROOT, result.filePath);
  for (const message of result.messages) {
    // A disable comment that silences nothing, or a file that does not parse, has no rule.
    const rule = message.ruleId ?? (message.fatal ? 'parse' : 'unused disable comment');
    note(rule, `${path}:${message.line ?? 1}:${message.column ?? 1}: ${message.message}`);
  }
}

const boundaries = checkImportBoundaries();
for (const folder of boundaries.unplaced) note('import boundaries', `src/${folder}: the folder is in no layer`);
for (const breach of boundaries.layers) note('import boundaries', `src/${breach}: a lower layer imports a higher one`);
for (const folder of boundaries.unranked) {
  note('import boundaries', `src/app/${folder}: the component folder has no rank in COMPONENT_RANKS`);
}
for (const breach of boundaries.sideways) {
  note('import boundaries', `src/${breach}: a component folder of src/app imports one of its rank or above`);
}
for (const pair of boundaries.unusedSideways) {
  note('import boundaries', `${pair}: a pair in SIDEWAYS_LEFT that no import needs any more (take it off the list)`);
}
for (const name of boundaries.servicesInApp) {
  note('import boundaries', `src/${name}: holds no component; its place is src/services`);
}
for (const name of boundaries.unusedServicesLeft) {
  note('import boundaries', `${name}: an entry of SERVICES_LEFT that is no service in src/app any more (take it off)`);
}
for (const circle of boundaries.circles) note('import boundaries', `src/${circle}: an import circle`);
const host = checkHostIncludes();
for (const folder of host.unplaced) note('host layers', `host/src/${folder}: the folder is in no layer`);
for (const breach of host.upward) note('host layers', `host/src/${breach}: a lower layer includes a higher one`);
for (const breach of host.sideways) note('host layers', `host/src/${breach}: a folder includes another of its layer`);

for (const line of findings) console.log(line);
for (const [rule, count] of [...perRule].sort((a, b) => b[1] - a[1])) console.log(`lint: ${count} x ${rule}`);
console.log(`lint: ${results.length} files, ${findings.length} problems`);
process.exit(findings.length === 0 ? 0 : 1);
