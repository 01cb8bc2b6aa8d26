// Records shared by the tests of the command client.

import type { SnippetRecord } from './snippetRecordGuard';
import type { CommandName } from './types';

export function snippetRecordFixture(): SnippetRecord {
  return {
    id: 'hero-banner',
    name: 'Hero banner',
    category: 'layout',
    subcategory: 'hero',
    description: 'A wide banner with a heading.',
    tags: ['hero'],
    dependencies: [],
    required_scripts: [],
    provides: [],
    requires: [],
    substitutable_for: [],
    archetypes: ['small-business-landing'],
    code_blocks: {
      html_code: '<section>{{title}}</section>',
      css_code: null,
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
    hooks: [{ name: 'css.layout', weight: 110 }],
    parameters: [
      {
        name: 'title',
        label: 'Title',
        type: 'string',
        description: 'The heading.',
        group: '',
        default: 'Welcome',
        mobile_override: null,
        min: null,
        max: null,
        step: null,
        options: [],
        required: true,
      },
    ],
    mobile: { state: 'assumed', reason: null, fallback: null },
    provenance: { source: 'hand-written', attribution: null, disposition: 'not-applicable', notes: '' },
  };
}

export type Offline = { value: unknown } | { rejects: string };

/** One client function: how to call it, what it sends, and what it answers. */
export interface ClientCase {
  label: string;
  call: () => Promise<unknown>;
  command: CommandName;
  args: Record<string, unknown>;
  offline: Offline;
  /** What the fake host answers; by default a marker object the function must pass through. */
  hostAnswer?: unknown;
  /** What the function answers then, when it is not the host's answer itself. */
  gives?: unknown;
  /** The function turns refusals into an answer instead of rejecting. */
  neverRejects?: boolean;
}

export const installReportOffline = {
  ok: false,
  detail: 'No desktop backend is running, so nothing can be installed.',
};
