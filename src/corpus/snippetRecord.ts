// The library's snippet record, kept whole exactly as registered (snake_case keys, schema version 2). Every
// consumer of the library reads this one shape: corpus files, the library database, the user's own
// snippets, the compiler and the placement of a snippet on a page.

import type { SnippetId } from '../ir/ids';

export type CodeScope = 'unit' | 'fragment';
export type SnippetOrigin = 'curated' | 'user';

export interface CodeBlocks {
  html_code: string | null;
  css_code: string | null;
  javascript_code: string | null;
  php_code: string | null;
  sql_code: string | null;
  data_code?: string | null;
}

export interface Hook {
  /** A canonical hook name such as "dom.event". */
  name: string;
  /** Assembly weight; lower assembles earlier. */
  weight: number;
}

export type ParameterType = 'string' | 'textarea' | 'number' | 'range' | 'color' | 'boolean' | 'enum' | 'url' | 'asset';

export type ParameterScalar = string | number | boolean | null;

export interface ParameterV2 {
  name: string;
  label: string;
  type: ParameterType;
  default: ParameterScalar;
  description: string;
  group: string;
  min: number | null;
  max: number | null;
  step: number | null;
  options: string[];
  required: boolean;
  /** The value at mobile widths; null counts as none. */
  mobile_override: ParameterScalar;
}

/** A parameter with what it says of itself; the rest unset: no limits, not required, one value at every width. */
export function newParameter(
  fields: Pick<ParameterV2, 'name' | 'label' | 'type' | 'default'> & Partial<ParameterV2>,
): ParameterV2 {
  const { name, label, type, default: value, ...rest } = fields;
  return {
    name,
    label,
    type,
    default: value,
    description: '',
    group: '',
    min: null,
    max: null,
    step: null,
    options: [],
    required: false,
    mobile_override: null,
    ...rest,
  };
}

export interface SnippetMobile {
  state: 'verified' | 'assumed' | 'fixed';
  reason: string | null;
  fallback: string | null;
}

export type ProvidesRole = 'linked.trigger' | 'linked.target' | 'linked.endpoint' | 'handler';
/** A provides role, or the id of a snippet this one only makes sense alongside. */
export type RequiresRole = string;

export type Archetype = 'small-business-landing' | 'portfolio' | 'personal-site' | 'blog';

export interface SnippetColumnDescriptor {
  name: string;
  type: string;
  nullable: boolean;
  default: string | null;
  primaryKey: boolean;
}

export interface SnippetIndexDescriptor {
  name: string;
  columns: string[];
  unique: boolean;
}

export interface SnippetTableDescriptor {
  name: string;
  columns: SnippetColumnDescriptor[];
  indexes: SnippetIndexDescriptor[];
}

export interface HandlerDeclaration {
  route: string;
  method: 'GET' | 'POST';
  schema: SnippetTableDescriptor[];
}

export interface NavigationDeclaration {
  /** One file name, no folders. */
  payloadFile: string;
}

export interface SnippetRegion {
  name: string;
  empty: 'demo' | 'collapse';
  demo?: string;
}

export interface DataLink {
  rel: string;
  href?: string;
}

export type ConsentCategory = 'necessary' | 'analytics' | 'marketing' | 'preferences' | 'functional';

export interface ConsentDeclaration {
  category: ConsentCategory;
  requiresReload: boolean;
}

export interface SnippetProvenance {
  source: 'hand-written' | 'llm-generated' | 'third-party-derived' | 'coursework' | 'mxweb2-sweep' | 'unknown';
  attribution: string | null;
  disposition: 'clean-room-rewrite' | 'replace' | 'retain-with-attribution' | 'not-applicable';
  notes: string;
}

export type ReviewVerdict = 'pass' | 'fix' | 'quarantine';

export interface SnippetReview {
  verdict: ReviewVerdict;
  reason: string;
  clean_room: boolean;
}

export interface ValidationRecord {
  state: 'validated';
  verifiedAt: string;
  viewports: string[];
}

export interface SnippetV2 {
  id: SnippetId;
  name: string;
  category: string;
  subcategory: string;
  description: string;
  tags: string[];
  code_blocks: CodeBlocks;
  dependencies: string[];
  required_scripts: string[];
  hooks: Hook[];
  parameters: ParameterV2[];
  mobile: SnippetMobile;
  provides: ProvidesRole[];
  requires: RequiresRole[];
  substitutable_for: string[];
  archetypes: Archetype[];
  provenance: SnippetProvenance;
  review: SnippetReview;
  source_file: string;
  schema_version: 2;
  code_scope?: CodeScope;
  origin?: SnippetOrigin;
  handler?: HandlerDeclaration;
  navigation?: NavigationDeclaration;
  regions?: SnippetRegion[];
  data_link?: DataLink;
  data_file_name?: string | null;
  consent?: ConsentDeclaration;
  scope?: { properties: string[] };
  validation?: ValidationRecord;
  renders_no_visible_text?: boolean;
}

/** Snippet records by id. */
export type SnippetRegistry = Readonly<Record<string, SnippetV2>>;

/** The value a parameter holds (the same as `ParameterScalar`). */
export type ParameterValue = ParameterScalar;
