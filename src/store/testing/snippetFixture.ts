// A whole captured record for the store tests; each test changes members on its own copy.
import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { SnippetId } from '../../ir/ids';

export function capturedRecord(id = 'my-card', name = 'My card'): SnippetV2 {
  return {
    id: id as SnippetId,
    name,
    category: 'Cards',
    subcategory: '',
    description: 'A card captured from the about page.',
    tags: ['card'],
    code_blocks: {
      html_code: '<article class="card"><h3>{{title}}</h3></article>',
      css_code: '.card { padding: 1rem; }',
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
    dependencies: [],
    required_scripts: [],
    hooks: [{ name: 'css.layout', weight: 110 }],
    parameters: [
      {
        name: 'title',
        label: 'Title',
        type: 'string',
        default: 'Hello',
        description: 'The card title.',
        group: 'Content',
        min: null,
        max: null,
        step: null,
        options: [],
        required: true,
        mobile_override: null,
      },
    ],
    mobile: { state: 'assumed', reason: null, fallback: null },
    provides: [],
    requires: [],
    substitutable_for: [],
    archetypes: ['portfolio'],
    provenance: { source: 'hand-written', attribution: null, disposition: 'not-applicable', notes: '' },
    review: { verdict: 'pass', reason: 'Captured by the user.', clean_room: true },
    source_file: 'capture',
    schema_version: 2,
    origin: 'user',
  };
}
