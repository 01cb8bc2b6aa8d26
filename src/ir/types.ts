// The document records: one site record per project and one element tree per page. They cross to the host
// as JSON text with exactly these field names; every view of the interface is a projection of them.

import type { PersistentMap } from './elementMap';
import type { ElementId, BindingId, ElementType, PageId, SnippetId, TriggerEvent } from './ids';

export type { ElementId, BindingId, ElementType, PageId, SnippetId, TriggerEvent } from './ids';

export type JsonValue = string | number | boolean | null | JsonValue[] | JsonObject;
export interface JsonObject {
  [key: string]: JsonValue;
}

/** A declared style value: a length, keyword, colour or var() reference, or a number. */
export type CssValue = string | number;
/** CSS property name to value; custom properties ("--x") are ordinary keys. */
export type StyleMap = { [property: string]: CssValue };

export type ElementKind = 'flow' | 'anchored';

export type AnchorStrategy = 'reflow' | 'scale' | 'fixed' | 'hidden';

export interface AnchorState {
  strategy: AnchorStrategy;
  left: CssValue;
  top: CssValue;
  width: CssValue;
  height: CssValue;
}

export type LayoutMode = 'stack' | 'row' | 'grid';

export interface ContainerLayoutState {
  mode: LayoutMode;
  /** Read only by grid; kept within 1 to 12. */
  columns?: number;
}

export const ELEMENT_STATES = ['hover', 'focus-visible', 'focus', 'active'] as const;
export type ElementState = (typeof ELEMENT_STATES)[number];
export type ElementStates = { [S in ElementState]?: StyleMap };

export interface Requirement {
  role: string;
  reason: string;
  /** Absent means nobody has answered, which differs from false. */
  satisfied?: boolean;
}

export interface MobileOverride {
  style: StyleMap;
  maxWidth: number;
  params?: JsonObject;
}

export type ValidationRule =
  | { kind: 'length'; min?: number; max?: number }
  | { kind: 'pattern'; pattern: string }
  | { kind: 'range'; min?: number; max?: number };

export type FormFieldType = 'text' | 'email' | 'textarea' | 'number' | 'select' | 'checkbox' | 'hidden';

/** One declared field of a form element's schema. */
export interface FieldDescriptor {
  name: string;
  type: FormFieldType;
  label?: string;
  required: boolean;
  validate?: ValidationRule[];
  dbColumn?: string;
  options?: string[];
  value?: string;
}

// ---- Bindings, as the element records hold them ------------------------------------------------------
// A binding lives on its trigger element's `bindings` list; the page compiler turns each one into a listener.

export const HTTP_METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE'] as const;
export type HttpMethod = (typeof HTTP_METHODS)[number];

/** The params key under which a hand-written binding keeps its body. */
export const MANUAL_CODE_PARAM = 'manualCode';

/** The params key that says where a binding's function came from ("converted" after a removal kept it). */
export const ORIGIN_PARAM = 'origin';

export interface BindingTrigger {
  element: ElementId;
  event: TriggerEvent;
}

export type Condition =
  | { kind: 'always' }
  | { kind: 'response-ok' }
  | { kind: 'param-truthy'; param: string }
  | { kind: 'param-equals'; param: string; value: JsonValue }
  | { kind: 'field-present'; field: string };

export interface BindingBranch {
  when: Condition;
  then: SnippetId;
  else?: SnippetId;
}

export interface BindingEndpoint {
  method: HttpMethod;
  /** Project-relative, or an absolute http or https address. */
  url: string;
  contentType: string;
}

export interface Binding {
  id: BindingId;
  trigger: BindingTrigger;
  /** The action snippet; empty only on a binding with no action. */
  action: SnippetId | '';
  targets: ElementId[];
  params: { [name: string]: JsonValue };
  branch?: BindingBranch;
  endpoint?: BindingEndpoint;
  isManual: boolean;
}

export interface BindingRemoval {
  binding: Binding;
  ownerId: ElementId;
  /** The removed element ids the binding named, sorted by code point. */
  lostReferences: ElementId[];
  reason: string;
  /** The same binding converted to hand-written form. */
  manual: Binding;
}

// Props per element type.
export interface DivProps {
  snap?: boolean;
}
export type NoProps = { [key: string]: never };
export interface TextProps {
  content: string;
}
export interface ButtonProps {
  label: string;
  buttonType: 'button' | 'submit' | 'reset';
}
export interface ImageProps {
  src: string;
  alt: string;
  'natural-width'?: number;
  'natural-height'?: number;
}
export interface ListProps {
  items: string[];
  ordered: boolean;
}
export interface FormProps {
  action: string;
  method: 'get' | 'post';
  successUrl?: string;
}
export interface IconProps {
  name: string;
  variant: 'outline' | 'filled';
}
export interface VideoProps {
  src: string;
  poster: string;
  controls: boolean;
  autoplay: boolean;
  loop: boolean;
  muted: boolean;
}
export interface LinkProps {
  label: string;
  href: string;
  targetPageId: string;
}

export interface PropsByType {
  div: DivProps;
  section: NoProps;
  nav: NoProps;
  header: NoProps;
  footer: NoProps;
  main: NoProps;
  text: TextProps;
  button: ButtonProps;
  image: ImageProps;
  list: ListProps;
  form: FormProps;
  snippet: NoProps;
  divider: NoProps;
  icon: IconProps;
  video: VideoProps;
  link: LinkProps;
}

interface ElementBase<T extends ElementType> {
  /** Stable, immutable, never reused; equals the element's key in `elements`. */
  id: ElementId;
  name: string;
  type: T;
  kind: ElementKind;
  snippetId?: SnippetId;
  params: JsonObject;
  style?: StyleMap;
  children: ElementId[];
  /** Absent only on the root. */
  parent?: ElementId;
  anchor?: AnchorState;
  layout?: ContainerLayoutState;
  bindings: Binding[];
  requires: Requirement[];
  mobile?: MobileOverride;
  scope?: string[];
  states?: ElementStates;
  region?: string;
  props: PropsByType[T];
}

export type ElementOfType<T extends ElementType> = T extends 'snippet'
  ? ElementBase<T> & { snippetId: SnippetId }
  : T extends 'form'
    ? ElementBase<T> & { schema?: FieldDescriptor[] }
    : ElementBase<T>;

/** One element, narrowed by `type`. */
export type Element = { [T in ElementType]: ElementOfType<T> }[ElementType];

interface TreeFields {
  root: ElementId;
  retired?: ElementId[];
  retiredBindings?: BindingId[];
  /** Absent means enabled. */
  mobileEnabled?: boolean;
  version: 1;
}

/**
 * A page tree as it is saved, versioned and sent to the host. Read only at those seams: `readTree` turns it
 * into an `ElementTree`, `writeTree` turns one back.
 */
export interface ElementTreeRecord extends TreeFields {
  /** Flat, the root included. */
  elements: Record<ElementId, Element>;
}

/** The elements of an in-memory tree: a persistent map reached only through the model's accessors. */
export type ElementMap = PersistentMap<Element>;

/**
 * A page tree in memory: sound (every check `readTree` makes holds), and its elements in a persistent map so
 * an edit shares everything it did not change with the tree before it.
 */
export interface ElementTree extends TreeFields {
  elements: ElementMap;
}

// ---- Site record ----------------------------------------------------------------------------------------

export const TOKEN_KINDS = [
  'color',
  'length',
  'font-family',
  'font-weight',
  'number',
  'radius',
  'shadow',
  'other',
] as const;
export type TokenKind = (typeof TOKEN_KINDS)[number];

export interface DesignToken {
  id: string;
  /** Always "--mx-" + id. */
  cssName: string;
  name: string;
  kind: TokenKind;
  value: string;
  description?: string;
}

export interface SiteTheme {
  id: string;
  name: string;
  tokens: DesignToken[];
}

export interface PageHeadOverrides {
  title?: string;
  description?: string;
  socialImage?: string;
  canonical?: string;
}

export interface PageMeta {
  id: PageId;
  name: string;
  fileName: string;
  route?: string;
  createdAt: string;
  updatedAt: string;
  errorPage?: boolean;
  head?: PageHeadOverrides;
}

export const SITE_FILE_KINDS = [
  'htaccess',
  'sitemap',
  'robots',
  'not-found',
  'index-php',
  'readme',
  'theme-boot',
] as const;
export type SiteFileKind = (typeof SITE_FILE_KINDS)[number];

export interface SiteDelivery {
  publicAddress?: string;
  socialImage?: string;
  contactEmail?: string;
  hostFolder?: string;
  turnedOff?: SiteFileKind[];
  tickedSteps?: string[];
  offeredPages?: string[];
  deployedAt?: string;
  databaseProvisioned?: boolean;
  mode?: 'single-file' | 'multi-file';
}

export interface SiteAssetsRecord {
  fonts: string[];
  icons: string[];
}

export interface SiteFontRecord {
  id: string;
  family: string;
  file: string;
  weight: string;
  style: 'normal' | 'italic';
  licence: string;
}

export interface SiteSpriteSymbol {
  name: string;
  variant: 'outline' | 'filled';
}

export type DbDriver = 'sqlite' | 'mysql';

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

/** The tables a site's database holds, in order. The empty schema has none. */
export interface Schema {
  tables: TableDescriptor[];
}

/** The facts of a MySQL connection; the password never lives here. */
export interface MySqlConnection {
  host: string;
  port: number;
  database: string;
  user: string;
}

export interface BackendConfig {
  driver: DbDriver;
  schema: Schema;
  /** Never the password. */
  mysql?: MySqlConnection;
}

export const SCALING_KINDS = ['reflow', 'scale', 'fixed', 'hidden', 'relocate', 'resize'] as const;
export type ScalingKind = (typeof SCALING_KINDS)[number];

export interface ProposedScaling {
  kind: ScalingKind;
  rationale: string;
  confidence?: number;
}

export interface ScalingDecision {
  elementId: ElementId;
  target: string;
  kind: ScalingKind;
  proposal: ProposedScaling;
  alternatives: ProposedScaling[];
  confidence: number;
  source: 'engine' | 'llm';
  resolved: boolean;
  resolvedBy: 'user' | 'default' | null;
  resolvedAt: string | null;
}

export interface ScalingPlan {
  decisions: ScalingDecision[];
}

export interface Site {
  schemaVersion: 2;
  name: string;
  homePageId: PageId;
  pages: PageMeta[];
  /** Kept sorted by id. */
  tokens: DesignToken[];
  themes?: SiteTheme[];
  defaultThemeId?: string;
  scalingPlans?: Record<PageId, ScalingPlan>;
  lastPageId?: PageId;
  backend?: BackendConfig;
  script?: string;
  delivery?: SiteDelivery;
  assets?: SiteAssetsRecord;
  fonts?: SiteFontRecord[];
  sprite?: SiteSpriteSymbol[];
}
