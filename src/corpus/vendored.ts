// The pinned library copies the corpus carries for its library dependencies: which files each library
// ships, under which site-relative path an exported site writes them, and in which order a page references
// them. The order is the catalogue's, so a page's references never depend on where snippets were placed.

export type VendorFileKind = 'style' | 'script';

export interface VendorFile {
  /** "corpus/vendor/<library>/<version>/<path>" */
  repoPath: string;
  /** "vendor/<library>/<version>/<path>": where an export writes the file. */
  exportPath: string;
  kind: VendorFileKind;
}

export interface VendoredDependency {
  name: string;
  library: string;
  /** The pin, or "unstated" when the copy states none. */
  version: string;
  licence: string;
  /** The global name the script defines. */
  global: string;
  files: VendorFile[];
}

export interface VendoredAssetRef {
  /** The dependency name that pulled the file in. */
  dependency: string;
  /** The site-relative path the file is written under. */
  fileName: string;
  /** The same path: the document's default reference. */
  href: string;
  kind: VendorFileKind;
}

export const VENDOR_HREF_PREFIX = 'vendor/';

type FileSpec = [VendorFileKind, string];

function library(
  name: string,
  version: string,
  licence: string,
  global: string,
  files: FileSpec[],
): VendoredDependency {
  return {
    name,
    library: name,
    version,
    licence,
    global,
    files: files.map(([kind, path]) => ({
      kind,
      repoPath: `corpus/vendor/${name}/${version}/${path}`,
      exportPath: `${VENDOR_HREF_PREFIX}${name}/${version}/${path}`,
    })),
  };
}

const s = (path: string): FileSpec => ['style', path];
const j = (path: string): FileSpec => ['script', path];

const HUGERTE_SKINS = ['skin.min.css', 'skin.shadowdom.min.css', 'content.min.css', 'content.inline.min.css'];
const HUGERTE_PLUGINS = [
  'advlist',
  'autolink',
  'lists',
  'link',
  'image',
  'charmap',
  'preview',
  'anchor',
  'searchreplace',
  'visualblocks',
  'code',
  'fullscreen',
  'insertdatetime',
  'media',
  'table',
  'help',
  'wordcount',
];

const HUGERTE_FILES: FileSpec[] = [
  ...HUGERTE_SKINS.map((file) => s(`skins/ui/oxide/${file}`)),
  ...HUGERTE_SKINS.map((file) => s(`skins/ui/oxide-dark/${file}`)),
  s('skins/content/default/content.min.css'),
  s('skins/content/dark/content.min.css'),
  j('hugerte.min.js'),
  j('themes/silver/theme.min.js'),
  j('models/dom/model.min.js'),
  j('icons/default/icons.min.js'),
  j('plugins/help/js/i18n/keynav/en.js'),
  ...HUGERTE_PLUGINS.map((plugin) => j(`plugins/${plugin}/plugin.min.js`)),
];

/** In catalogue order; each library's files in document order. */
export const VENDORED_DEPENDENCIES: readonly VendoredDependency[] = [
  library('tom-select', '2.6.2', 'Apache-2.0', 'TomSelect', [
    s('dist/css/tom-select.bootstrap5.min.css'),
    j('dist/js/tom-select.base.min.js'),
  ]),
  library('imask', 'unstated', 'MIT', 'IMask', [j('dist/imask.min.js')]),
  library('nouislider', 'unstated', 'MIT', 'noUiSlider', [s('dist/nouislider.min.css'), j('dist/nouislider.min.js')]),
  library('vanilla-calendar-pro', '3.4.0', 'MIT', 'VanillaCalendarPro', [j('index.js')]),
  library('coloris', 'unstated', 'MIT', 'Coloris', [s('dist/coloris.min.css'), j('dist/umd/coloris.min.js')]),
  library('dropzone', '6.3.5', 'MIT', 'Dropzone', [j('dist/dropzone-min.js'), s('dist/dropzone.css')]),
  library('star-rating.js', 'unstated', 'MIT', 'StarRating', [
    s('dist/star-rating.min.css'),
    j('dist/star-rating.min.js'),
  ]),
  library('signature_pad', '5.1.4', 'MIT', 'SignaturePad', [j('dist/signature_pad.umd.min.js')]),
  library('jsvectormap', 'unstated', 'MIT', 'jsVectorMap', [
    s('dist/jsvectormap.css'),
    j('dist/jsvectormap.min.js'),
    j('dist/maps/world.js'),
  ]),
  library('plyr', '3.8.5', 'MIT', 'Plyr', [s('dist/plyr.css'), j('dist/plyr.min.js')]),
  library('fslightbox', 'unstated', 'MIT', 'fsLightboxInstances', [j('index.js')]),
  library('fullcalendar', '6.1.22', 'MIT', 'FullCalendar', [j('index.global.min.js')]),
  library('driver.js', 'unstated', 'MIT', 'driver.js', [s('dist/driver.css'), j('dist/driver.js.iife.js')]),
  library('hugerte', '1.0.14', 'MIT', 'hugeRTE', HUGERTE_FILES),
  library('chart.js', '4.6.1', 'MIT', 'Chart', [j('dist/chart.umd.js')]),
];

export function vendoredDependencyFor(name: string): VendoredDependency | null {
  return VENDORED_DEPENDENCIES.find((dependency) => dependency.name === name) ?? null;
}

/** The files of every pinned library named, in catalogue order; a name the catalogue lacks adds nothing. */
export function vendoredAssetsFor(names: Iterable<string>): VendoredAssetRef[] {
  const wanted = new Set(names);
  const out: VendoredAssetRef[] = [];
  for (const dependency of VENDORED_DEPENDENCIES) {
    if (!wanted.has(dependency.name)) continue;
    for (const file of dependency.files) {
      out.push({ dependency: dependency.name, fileName: file.exportPath, href: file.exportPath, kind: file.kind });
    }
  }
  return out;
}
