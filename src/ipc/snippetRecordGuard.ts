// The type of a stored snippet record as the command client sees it (snake_case
// keys), and the guard that refuses `load_snippet` answers that are not whole
// records: the one shape check of corpus/snippetShape.ts.

import { CODE_SLOTS, hasSnippetShape } from '../corpus/snippetShape';

export { CODE_SLOTS };

export type CodeSlot = (typeof CODE_SLOTS)[number];

export type SnippetCodeBlocks = Record<CodeSlot, string | null> & { data_code?: string | null };

export type ParameterValue = string | number | boolean | null;

export interface SnippetParameterRecord {
  name: string;
  label: string;
  type: string;
  description: string;
  group: string;
  default: ParameterValue;
  mobile_override: ParameterValue;
  min: number | null;
  max: number | null;
  step: number | null;
  options: string[];
  required: boolean;
  [key: string]: unknown;
}

export interface SnippetHookRecord {
  name: string;
  weight: number;
  [key: string]: unknown;
}

export interface SnippetMobileRecord {
  state: 'verified' | 'assumed' | 'fixed';
  reason: string | null;
  fallback: string | null;
  [key: string]: unknown;
}

/** A snippet record kept whole as registered; members beyond these pass through untouched. */
export interface SnippetRecord {
  id: string;
  name: string;
  category: string;
  subcategory: string;
  description: string;
  tags: string[];
  dependencies: string[];
  required_scripts: string[];
  provides: string[];
  requires: string[];
  substitutable_for: string[];
  archetypes: string[];
  code_blocks: SnippetCodeBlocks;
  hooks: SnippetHookRecord[];
  parameters: SnippetParameterRecord[];
  mobile: SnippetMobileRecord;
  [key: string]: unknown;
}

/** True when the value has every member a stored snippet record must have, of the right type. */
export function isSnippetRecord(value: unknown): value is SnippetRecord {
  return hasSnippetShape(value);
}
