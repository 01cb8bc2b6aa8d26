// Writes the site a handler test receives for the corpus's contact form: a page whose form holds the
// "contact-form-handler" record, compiled with `compile`, its runtime files into the folder given as the
// first argument, and "statements.json" with the create-only statements of the handler's schema.
// Bundled and run by contact_site.sh; not part of the application.

import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { createTableStatements } from '../../../src/backend/ddl';
import { compile } from '../../../src/compiler/compile';
import { node, pageTree, snippetNode } from '../../../src/compiler/testSite';
import type { SnippetRegistry, SnippetTableDescriptor, SnippetV2 } from '../../../src/corpus/snippetRecord';
import type { ElementId } from '../../../src/ir/ids';

const [outDir, root] = process.argv.slice(2);
const corpus = join(root, 'resources', 'corpus', 'v2');
const registry: Record<string, SnippetV2> = {};
for (const file of readdirSync(corpus).filter((name) => name.endsWith('.json'))) {
  const record = JSON.parse(readFileSync(join(corpus, file), 'utf8')) as SnippetV2;
  registry[record.id] = record;
}
const tree = pageTree(
  node('D-1', 'div', { children: ['D-1-FORM-1'] as ElementId[] }),
  node('D-1-FORM-1', 'form', {
    props: { action: '/contact', method: 'post' },
    schema: [
      { name: 'name', type: 'text', label: 'Name', required: true },
      { name: 'email', type: 'email', label: 'Email', required: true },
      { name: 'message', type: 'textarea', label: 'Message', required: true },
    ],
    children: ['D-1-FORM-1-B-1', 'D-1-FORM-1-S-1'] as ElementId[],
  }),
  node('D-1-FORM-1-B-1', 'button', { props: { label: 'Send', buttonType: 'submit' } }),
  snippetNode('D-1-FORM-1-S-1', 'contact-form-handler'),
);
const result = compile(tree, { snippets: registry as SnippetRegistry, backendDriver: 'sqlite' });
if (result.phpFiles.length === 0) throw new Error(`no runtime files: ${JSON.stringify(result.warnings)}`);
mkdirSync(outDir, { recursive: true });
for (const file of result.phpFiles) writeFileSync(join(outDir, file.fileName), file.content);
const tables = (registry['contact-form-handler'].handler?.schema ?? []) as SnippetTableDescriptor[];
const statements = tables.flatMap((table) => createTableStatements(table as never, 'sqlite'));
writeFileSync(join(outDir, 'statements.json'), JSON.stringify(statements));
