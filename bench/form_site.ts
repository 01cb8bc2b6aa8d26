// Writes the site bench/form serves: the Library's contact form placed with its handler (as "Add and place"
// places them), compiled with `compile`, as "index.html" with its runtime, the site's own ".htaccess" and
// "index.php", and "bare.php", a plain PHP script that inserts the same row into its own SQLite file.
// Bundled and run by bench/form; not part of the application.

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { htaccessText, indexPhpText } from '../src/services/export/siteFiles';
import { buildDocumentHtml } from '../src/compiler/document';
import { compile } from '../src/compiler/compile';
import type { SnippetV2 } from '../src/corpus/snippetRecord';
import { createProjectStore } from '../src/store/createProjectStore';

const [outDir, root] = process.argv.slice(2);
const record = (id: string) =>
  JSON.parse(readFileSync(join(root, 'resources', 'corpus', 'v2', `${id}.json`), 'utf8')) as SnippetV2;
const form = record('contact-form');
const handler = record('contact-form-handler');
const store = createProjectStore();
store.getState().placeSnippet({ snippet: form, parentId: store.getState().tree.root, companions: [handler] });
const result = compile(store.getState().tree, { snippets: { [form.id]: form, [handler.id]: handler } });
mkdirSync(outDir, { recursive: true });
writeFileSync(join(outDir, 'index.html'), buildDocumentHtml(result, { title: 'Contact' }));
for (const file of result.phpFiles) writeFileSync(join(outDir, file.fileName), file.content);
writeFileSync(join(outDir, 'index.php'), indexPhpText(null));
writeFileSync(join(outDir, '.htaccess'), htaccessText({ hasHandler: true, errorDocument: null }));
writeFileSync(
  join(outDir, 'bare.php'),
  `<?php
// The same row, stored by the plainest script a host runs: one connection, one prepared insert.
$db = new PDO('sqlite:' . __DIR__ . '/bare-data/bare.sqlite');
$db->setAttribute(PDO::ATTR_ERRMODE, PDO::ERRMODE_EXCEPTION);
$db->exec('CREATE TABLE IF NOT EXISTS contact_messages (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT NOT NULL, phone TEXT, message TEXT NOT NULL, received_at TEXT NOT NULL)');
$insert = $db->prepare('INSERT INTO contact_messages (name, email, phone, message, received_at) VALUES (?, ?, ?, ?, ?)');
$insert->execute([$_POST['name'] ?? '', $_POST['email'] ?? '', null, $_POST['message'] ?? '', gmdate('Y-m-d H:i:s')]);
header('Content-Type: application/json');
echo json_encode(['success' => true, 'message' => 'Stored.']);
`,
);
mkdirSync(join(outDir, 'bare-data'), { recursive: true });
