// Builds the one attribution document (resources/corpus/ATTRIBUTION.md) from the corpus, the interface's
// packages and the licence files of what ships, so its counts, versions and licence texts never drift from the
// files themselves. The host's `attribution` command serves it, and the interface carries the same file as its
// answer when no host runs.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { libraryAttributionText } from '../library/generate.mjs';
import { plainLicence } from '../plainLicence.mjs';

export const CORPUS_LICENCE = `MIT No Attribution

Copyright (c) 2026 The Marlix! authors

Permission is hereby granted, free of charge, to any person obtaining a copy of this
software and associated documentation files (the "Software"), to deal in the Software
without restriction, including without limitation the rights to use, copy, modify,
merge, publish, distribute, sublicense, and/or sell copies of the Software, and to
permit persons to whom the Software is furnished to do so.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,
INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A
PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT
HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION
OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE
SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
`;

// The pinned libraries the corpus ships, in catalogue order. The files and the npm release each folder was
// taken from are read from src/corpus/vendorFiles.json, which scripts/corpus/fetch-vendor.sh writes.
const lib = (name, folder, licence, global, usedFor) => ({ name, folder, licence, global, usedFor });
export const PINNED = [
  lib('tom-select', '2.6.2', 'Apache-2.0', 'TomSelect', 'the searchable service picker of the booking request form'),
  lib('imask', 'unstated', 'MIT', 'IMask', 'input masks'),
  lib('nouislider', 'unstated', 'MIT', 'noUiSlider', 'range sliders'),
  lib('vanilla-calendar-pro', '3.4.0', 'MIT', 'VanillaCalendarPro', 'date pickers and calendars'),
  lib('coloris', 'unstated', 'MIT', 'Coloris', 'colour pickers'),
  lib('dropzone', '6.3.5', 'MIT', 'Dropzone', 'file drop areas'),
  lib('star-rating.js', 'unstated', 'MIT', 'StarRating', 'star ratings'),
  lib('signature_pad', '5.1.4', 'MIT', 'SignaturePad', 'signature fields'),
  lib('jsvectormap', 'unstated', 'MIT', 'jsVectorMap', 'vector maps of the world'),
  lib('plyr', '3.8.5', 'MIT', 'Plyr', 'media players'),
  lib('fslightbox', 'unstated', 'MIT', 'fsLightboxInstances', 'image lightboxes'),
  lib('fullcalendar', '6.1.22', 'MIT', 'FullCalendar', 'event calendars'),
  lib('driver.js', 'unstated', 'MIT', 'driver.js', 'guided tours'),
  lib('hugerte', '1.0.14', 'MIT', 'hugeRTE', 'rich text editors'),
  lib('chart.js', '4.6.1', 'MIT', 'Chart', 'the bar chart of figures'),
];

function pinnedFacts(root) {
  try {
    return JSON.parse(readFileSync(join(root, 'src', 'corpus', 'vendorFiles.json'), 'utf8'));
  } catch {
    throw new Error('src/corpus/vendorFiles.json is missing; run scripts/corpus/fetch-vendor.sh first.');
  }
}

const fence = plainLicence;

// The packages the interface bundles into the application, in the order the document lists them.
const INTERFACE_PACKAGES = [
  ['react', 'React'],
  ['react-dom', 'React DOM'],
  ['zustand', 'Zustand, the interface state'],
  ['immer', 'Immer, the interface state'],
  ['monaco-editor', 'Monaco Editor, the code editor'],
  ['ajv', 'Ajv, JSON checks'],
  ['node-sql-parser', 'node-sql-parser, the reading of SQL statements'],
  ['eslint-linter-browserify', 'ESLint bundled for the browser, the checks of page scripts'],
];

function packageFacts(root, name) {
  try {
    const facts = JSON.parse(readFileSync(join(root, 'node_modules', name, 'package.json'), 'utf8'));
    return { version: String(facts.version), licence: String(facts.license) };
  } catch {
    throw new Error(`The package ${name} is missing; run npm ci first.`);
  }
}

function readLicence(root, path) {
  try {
    return readFileSync(join(root, path), 'utf8');
  } catch {
    throw new Error(`The licence file ${path} is missing; run npm ci and scripts/corpus/fetch-vendor.sh first.`);
  }
}

export function attributionText(root, records) {
  const total = records.length;
  const bySource = new Map();
  for (const record of records)
    bySource.set(record.provenance.source, (bySource.get(record.provenance.source) ?? 0) + 1);
  const retained = records.filter((r) => r.provenance.disposition === 'retain-with-attribution');
  const rewritten = records.filter((r) => r.provenance.disposition === 'clean-room-rewrite');
  const replaced = records.filter((r) => r.provenance.disposition === 'replace');
  const triaged = records.filter((r) => r.provenance.notes.trim() !== '').length;
  const users = (name) => records.filter((r) => r.dependencies.includes(name)).map((r) => `\`${r.id}\``);
  const none = '_None._';
  const list = (items, line) => (items.length === 0 ? none : items.map(line).join('\n'));

  const parts = [];
  const components = INTERFACE_PACKAGES.map(([name, what]) => {
    const facts = packageFacts(root, name);
    return `- ${what} (\`${name}\` ${facts.version}). Licence: ${facts.licence}.`;
  });
  parts.push(`# Attribution

Marlix! and the sites it writes carry the work of other people. This document names that work and the
licence under which each part is used: the components of the interface, its icons and typefaces, and, for
everything in the snippet library that did not start in this project, what was kept, where it came from and
under which licence it travels. The library part accompanies the snippet corpus (\`corpus/v2\`, ${total}
records) and the pinned library files in \`corpus/vendor\`.

## Components of the interface

${components.join('\n')}

## The snippet corpus

Every record in \`corpus/v2\` was written for this project by hand. The snippets are yours to use: copy them,
change them and publish them in your sites with no notice required, under the licence below.

${fence(CORPUS_LICENCE)}`);

  parts.push(`## Snippets retained with attribution

${list(retained, (r) => `- \`${r.id}\`: ${r.name}. Origin: ${r.provenance.source}. Attribution: ${r.provenance.attribution}. Disposition: retain-with-attribution. Note: ${r.provenance.notes}`)}`);

  parts.push(`## The application's icon set

The interface's icons are Tabler Icons (\`@tabler/icons\` ${packageFacts(root, '@tabler/icons').version}, the outline set), MIT licence.

${fence(readLicence(root, 'node_modules/@tabler/icons/LICENSE'))}`);

  const inter = readLicence(root, 'node_modules/@fontsource-variable/inter/LICENSE');
  const mono = readLicence(root, 'node_modules/@fontsource-variable/jetbrains-mono/LICENSE');
  const copyrightLine = (text) =>
    text
      .split('\n')[0]
      .replace(/\s+\S+\[[^\]]*\]\.ttf:.*$/, '')
      .trim();
  parts.push(`## Typefaces

### SIL Open Font License 1.1

- Inter (\`@fontsource-variable/inter\`): ${copyrightLine(inter)}
- JetBrains Mono (\`@fontsource-variable/jetbrains-mono\`): ${copyrightLine(mono)}

Both families are used by the application's own interface. Typefaces a user imports into a project carry the
licence recorded at import with them.

${fence(inter.slice(inter.indexOf('This Font Software')))}`);

  parts.push(libraryAttributionText(join(root, 'node_modules')).trim());

  parts.push(`## Coursework acknowledgements

${none}

## Snippets rewritten

Records carrying \`disposition: clean-room-rewrite\`:

${list(rewritten, (r) => `- \`${r.id}\`: ${r.name}. ${r.provenance.notes}`)}

## Snippets replaced

Records carrying \`disposition: replace\`:

${list(replaced, (r) => `- \`${r.id}\`: ${r.name}. ${r.provenance.notes}`)}

## Similarity pass

No outside snippet collection was consulted while writing the corpus, so there was nothing to compare it
against; a similarity pass applies once records from outside sources are added.

## Provenance coverage

- Records: ${total}.
${[...bySource.entries()]
  .sort()
  .map(([source, count]) => `- Source ${source}: ${count} of ${total}.`)
  .join('\n')}
- Records with a reviewer's note: ${triaged} of ${total}.
- Records retained with attribution: ${retained.length}; rewritten: ${rewritten.length}; replaced: ${replaced.length}.`);

  const facts = pinnedFacts(root);
  const libraries = PINNED.map((lib) => {
    const licence = readLicence(root, `resources/corpus/vendor/${lib.name}/LICENCE.txt`);
    const prefix = `corpus/vendor/${lib.name}/${lib.folder}/`;
    const files = Object.keys(facts.files)
      .filter((path) => path.startsWith(prefix))
      .map((path) => path.slice(prefix.length));
    const release = facts.releases[lib.name];
    const used = users(lib.name);
    const usedBy =
      used.length > 0
        ? `Used by ${used.join(', ')}: ${lib.usedFor}.`
        : `Carried for records that need ${lib.usedFor}; no shipped record uses it yet.`;
    const pin = lib.folder === 'unstated' ? lib.name : `${lib.name} ${lib.folder}`;
    return `### ${pin} (${lib.licence})

${usedBy} Global name \`${lib.global}\`. The published files of the npm package \`${release}\`, unchanged,
live in \`${prefix}\` (${files.map((f) => `\`${f}\``).join(', ')}) and are written to an exported site under
\`vendor/${lib.name}/${lib.folder}/\`. The licence is kept beside them as \`corpus/vendor/${lib.name}/LICENCE.txt\`.

${fence(licence)}`;
  });
  parts.push(`## Pinned libraries

These libraries ship with the corpus so a placed snippet works offline; nothing is fetched from a CDN.

${libraries.join('\n\n')}`);

  return parts.join('\n\n') + '\n';
}
