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

/**
 * Every code the compiler raises with its severity for a written page. `error`: the sentence says the page is
 * broken (content missing, a control that cannot work, a box drawn empty). `warning`: the output still works as
 * built (a dropped declaration, a fallback, an advisory about narrow viewports).
 */
export const COMPILER_WARNING_SEVERITY = {
  'root-missing': 'error',
  'unknown-child': 'error',
  'malformed-props': 'warning',
  'mobile-override-not-emitted': 'warning',
  'unsatisfied-requirement': 'warning',
  'empty-image-src': 'error',
  'forbidden-url-scheme': 'error',
  'unresolved-icon-name': 'error',
  'unrouted-form': 'warning',
  'form-no-submit': 'error',
  'region-not-filled': 'warning',
  'region-not-declared': 'warning',
  'nav-not-bound': 'error',
  'snippet-unresolved': 'error',
  'snippet-template-failed': 'error',
  'unsupported-parameter': 'warning',
  'unresolved-token-ref': 'warning',
  'unknown-hook': 'warning',
  'unresolved-font-family': 'warning',
  'reserved-token-id': 'warning',
  'unknown-token-shadow': 'warning',
  'invalid-style-property': 'warning',
  'reserved-style-property': 'warning',
  'chrome-style-property': 'warning',
  'unknown-scope-property': 'warning',
  'unsupported-scope-property': 'warning',
  'free-box-unsupported-property': 'warning',
  'anchored-missing-strategy': 'warning',
  'anchored-strategy-warning': 'warning',
  'binding-not-emitted': 'error',
  'dead-link': 'warning',
} as const satisfies Record<string, 'error' | 'warning'>;

export type CompilerWarningCode = keyof typeof COMPILER_WARNING_SEVERITY;

export const COMPILER_WARNING_CODES = Object.keys(COMPILER_WARNING_SEVERITY) as readonly CompilerWarningCode[];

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
