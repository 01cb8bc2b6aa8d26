// The snippet record every consumer of the library reads: corpus files, the library database, the user's own
// snippets, the compiler and the parameter form. Keys are snake_case, as the files hold them.

export type ParameterType =
  | 'string'
  | 'textarea'
  | 'number'
  | 'range'
  | 'color'
  | 'boolean'
  | 'enum'
  | 'url'
  | 'asset';

export type ParameterValue = string | number | boolean | null;

export interface ParameterV2 {
  name: string;
  label: string;
  type: ParameterType;
  default: ParameterValue;
  description: string;
  group: string;
  min: number | null;
  max: number | null;
  step: number | null;
  options: string[];
  required: boolean;
  mobile_override: ParameterValue;
}

export interface CodeBlocks {
  html_code: string | null;
  css_code: string | null;
  javascript_code: string | null;
  php_code: string | null;
  sql_code: string | null;
  data_code?: string | null;
}

export interface Hook {
  name: string;
  weight: number;
}

export type MobileState = 'verified' | 'assumed' | 'fixed';

export interface MobileDeclaration {
  state: MobileState;
  reason: string | null;
  fallback: string | null;
}

export type ProvidesRole = 'linked.trigger' | 'linked.target' | 'linked.endpoint' | 'handler';

export type Archetype = 'small-business-landing' | 'portfolio' | 'personal-site' | 'blog';

export interface Provenance {
  source: 'hand-written' | 'llm-generated' | 'third-party-derived' | 'coursework' | 'mxweb2-sweep' | 'unknown';
  attribution: string | null;
  disposition: 'clean-room-rewrite' | 'replace' | 'retain-with-attribution' | 'not-applicable';
  notes: string;
}

export type ReviewVerdict = 'pass' | 'fix' | 'quarantine';

export interface Review {
  verdict: ReviewVerdict;
  reason: string;
  clean_room: boolean;
}

export interface ColumnDescriptor {
  name: string;
  type: string;
  nullable: boolean;
  default: string | null;
  primaryKey: boolean;
}

export interface IndexDescriptor {
  name: string;
  columns: string[];
  unique: boolean;
}

export interface TableDescriptor {
  name: string;
  columns: ColumnDescriptor[];
  indexes: IndexDescriptor[];
}

export interface HandlerDeclaration {
  route: string;
  method: 'GET' | 'POST';
  schema: TableDescriptor[];
}

export interface RegionDeclaration {
  name: string;
  empty: 'demo' | 'collapse';
  demo?: string;
}

export type ConsentCategory = 'necessary' | 'analytics' | 'marketing' | 'preferences' | 'functional';

export interface ConsentDeclaration {
  category: ConsentCategory;
  requiresReload: boolean;
}

export interface ValidationRecord {
  state: 'validated';
  verifiedAt: string;
  viewports: string[];
}

export interface SnippetV2 {
  id: string;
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
  mobile: MobileDeclaration;
  provides: string[];
  requires: string[];
  substitutable_for: string[];
  archetypes: string[];
  provenance: Provenance;
  review: Review;
  source_file: string;
  schema_version: 2;
  code_scope?: 'unit' | 'fragment';
  origin?: 'curated' | 'user';
  handler?: HandlerDeclaration;
  navigation?: { payloadFile: string };
  regions?: RegionDeclaration[];
  data_link?: { rel: string; href?: string };
  data_file_name?: string | null;
  consent?: ConsentDeclaration;
  scope?: { properties: string[] };
  validation?: ValidationRecord;
  renders_no_visible_text?: boolean;
}
