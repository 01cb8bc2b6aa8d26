// The records of the compiler: what a compile is given, what it answers, the warnings it raises and the
// context every pass shares.

import type { SnippetRegistry } from '../corpus/snippetRecord';
import type { VendoredAssetRef } from '../corpus/vendored';
import type { ElementId } from '../ir/ids';
import type { DbDriver, DesignToken, SiteTheme } from '../ir/types';

export type { VendoredAssetRef } from '../corpus/vendored';

/** One file of the generated PHP runtime. */
export interface PhpRuntimeFile {
  fileName: string;
  content: string;
}

export const COMPILER_WARNING_CODES = [
  'root-missing',
  'unknown-child',
  'malformed-props',
  'mobile-override-not-emitted',
  'unsatisfied-requirement',
  'empty-image-src',
  'forbidden-url-scheme',
  'unresolved-icon-name',
  'unrouted-form',
  'form-no-submit',
  'region-not-filled',
  'region-not-declared',
  'nav-not-bound',
  'snippet-unresolved',
  'snippet-template-failed',
  'unsupported-parameter',
  'unresolved-token-ref',
  'unknown-hook',
  'unresolved-font-family',
  'reserved-token-id',
  'unknown-token-shadow',
  'invalid-style-property',
  'reserved-style-property',
  'chrome-style-property',
  'unknown-scope-property',
  'unsupported-scope-property',
  'free-box-unsupported-property',
  'anchored-missing-strategy',
  'anchored-strategy-warning',
  'binding-not-emitted',
  'dead-link',
] as const;

export type CompilerWarningCode = (typeof COMPILER_WARNING_CODES)[number];

export interface CompilerWarning {
  code: CompilerWarningCode;
  /** The element it belongs to, or null for the document. */
  elementId: ElementId | null;
  message: string;
}

/** One offered font face; `src` is already in url(...) form. */
export interface FontFaceDeclaration {
  family: string;
  file: string;
  weight: string;
  style: string;
  src: string;
}

export interface SiteIconGeometry {
  viewBox: string;
  fillMode: 'fill' | 'stroke';
  /** The shape elements as markup texts. */
  elements: string[];
}

export interface SpriteSymbolPlan {
  /** "variant/name" */
  key: string;
  id: string;
  geometry: SiteIconGeometry;
}

export interface SiteAssetsOption {
  /** Families the application can ship; absent means no font warning is raised. */
  knownFontFamilies?: readonly string[];
  fontFaces?: readonly FontFaceDeclaration[];
  /** Icon key "variant/name" to its geometry. */
  iconGeometry?: Readonly<Record<string, SiteIconGeometry>>;
  spriteSymbols?: readonly SpriteSymbolPlan[];
  /** Project-relative asset path to the src a document carries instead (a data URI in the preview). */
  projectAssetSrcs?: Readonly<Record<string, string>>;
}

/** One page of the site as the compiler knows it, in site order. */
export interface NavPage {
  id: string;
  fileName: string;
  name?: string;
  route?: string;
}

export interface ThemeOption {
  tokens: readonly DesignToken[];
  themes?: readonly SiteTheme[];
  defaultThemeId?: string;
}

/** Every field optional; an absent field means the fact is not given. */
export interface CompileOptions {
  snippets?: SnippetRegistry;
  theme?: ThemeOption;
  pages?: readonly NavPage[];
  currentPageId?: string;
  viewportWidthPx?: number;
  /** Compile the mobile variant: every anchored element resolves to hidden. */
  mobileOverride?: boolean;
  /** Substitute the mobile parameter values. */
  mobileCompile?: boolean;
  siteAssets?: SiteAssetsOption;
  contactEmail?: string;
  /** The database the generated PHP runtime opens; "sqlite" when absent. */
  backendDriver?: DbDriver;
  /** The clock durationMs is measured with. */
  now?: () => number;
  /** One level of indentation; two spaces when absent. */
  indent?: string;
}

export interface DataFile {
  fileName: string;
  content: string;
}

export interface HeadLink {
  rel: string;
  href: string;
}

export interface UsedAssets {
  fonts: string[];
  icons: string[];
}

export interface CompileResult {
  /** The sprite block (when any) and the element tree's markup. */
  html: string;
  /** The whole stylesheet, ending with a newline. */
  css: string;
  /** The compiler's script, or the empty text. */
  js: string;
  dataFiles: DataFile[];
  headLinks: HeadLink[];
  vendorAssets: VendoredAssetRef[];
  usedAssets: UsedAssets;
  /**
   * The generated PHP runtime the page's handlers run on ("mx-config.php", "mx-pdo.php", "mx-handlers.php",
   * "mx-routes.php"), to be written beside the page; empty when the page places no handler.
   */
  phpFiles: PhpRuntimeFile[];
  warnings: CompilerWarning[];
  /** Measured beside the artefacts, never inside them. */
  durationMs: number;
}

export interface ScopedCssBlock {
  className: string;
  css: string;
}

export interface SnippetCssPlan {
  /** One block per record with a non-empty rendering, in first-placement order. */
  shared: string[];
  scoped: ScopedCssBlock[];
  /** Element id of a diverging placement to its instance class. */
  instanceClasses: ReadonlyMap<string, string>;
}

export interface EmitContext {
  options: CompileOptions;
  warnings: CompilerWarning[];
  /** Identities of the warnings already raised. */
  reported: Set<string>;
  /** Every warning in the order raised, repeats included: what a recompile replays around what it re-emits. */
  raised?: CompilerWarning[];
  /** Requirement roles some element on the page has answered. */
  carriedRoles: Set<string>;
  snippetCss: SnippetCssPlan;
  /**
   * "../" once per route segment of the page being compiled: a page with a route is written in folders,
   * and every reference to a file at the export root must climb out of them.
   */
  rootPrefix: string;
}

export interface ThemeColorMeta {
  themeId: string;
  value: string;
}

/** The facts a document's head carries (derived by the head module). */
export interface DocumentHead {
  title?: string;
  siteName: string;
  description?: string;
  canonicalUrl?: string;
  ogUrl?: string;
  socialImage?: string;
  themeColors: ThemeColorMeta[];
  /** JSON text already escaped for a script element. */
  breadcrumbJsonLd?: string;
}

export interface DocumentOptions {
  title?: string;
  lang?: string;
  indent?: string;
  layout?: 'inline' | 'linked';
  cssName?: string;
  jsName?: string;
  head?: DocumentHead;
  /** The theme id the html element opens with. */
  dataTheme?: string;
  /** The address of the theme boot script. */
  bootScriptSrc?: string;
  /** Put before every library file's href. */
  vendorHrefPrefix?: string;
}
