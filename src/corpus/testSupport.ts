// The shipped corpus as tests read it: a record by id, and the contact form with its handler as a registry.
// Not part of the application.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import type { SnippetRegistry, SnippetV2 } from './snippetRecord';

/** The shipped record with this id. */
export const corpus = (id: string): SnippetV2 =>
  JSON.parse(readFileSync(join(__dirname, '../../resources/corpus/v2', `${id}.json`), 'utf8')) as SnippetV2;

/** The Library's contact form, its handler, and a registry of the two. */
export function contactFormCorpus(): { FORM: SnippetV2; HANDLER: SnippetV2; REGISTRY: SnippetRegistry } {
  const FORM = corpus('contact-form');
  const HANDLER = corpus('contact-form-handler');
  return { FORM, HANDLER, REGISTRY: { [FORM.id]: FORM, [HANDLER.id]: HANDLER } };
}
