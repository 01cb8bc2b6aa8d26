// What a snippet record needs from outside the page it is placed on, and who supplies each need. Placement
// reads this vocabulary to write an element's requirements and to say what a drop costs before it lands.

import type { SnippetRegistry, SnippetV2 } from './snippetRecord';
import { ownValue } from '../ir/own';

/** A role with this prefix names a linked action, not a resource. */
export const LINKAGE_ROLE_PREFIX = 'linked.';

export function isLinkageRole(role: string): boolean {
  return role.startsWith(LINKAGE_ROLE_PREFIX);
}

/** Who supplies a dependency: the compiler, the page, the server, or the corpus's pinned copies. */
export type DependencyProvision = 'engine' | 'page' | 'host' | 'vendor';

export interface DependencyOffering {
  name: string;
  provision: DependencyProvision;
  /** What the page or host has to carry, as one phrase. */
  how: string;
  known: boolean;
}

export interface RequirementSpec {
  role: string;
  source: 'dependencies' | 'required_scripts' | 'requires';
  reason: string;
}

export interface TransitiveRequirement extends RequirementSpec {
  /** The snippet ids between the placed record and the requirement, nearest first. */
  via: string[];
}

const vendored = (what: string) => `the vendored ${what}, shipped with the site on export`;

/**
 * Server roles every generated PHP backend is built on, so a handler that names them asks for nothing the site's
 * PHP lacks: the runtime that tests the handlers carries PDO with its SQLite and MySQL drivers and sessions, and a
 * server that runs the exported backend at all carries them too.
 */
export const BACKEND_CARRIED_ROLES: ReadonlySet<string> = new Set(['PDO', 'pdo-driver', 'php-session']);

/** Keyed by the exact spelling records use. */
export const DEPENDENCY_CATALOGUE: ReadonlyMap<string, { provision: DependencyProvision; how: string }> = new Map([
  ['net-runtime', { provision: 'engine', how: 'the network runtime the compiler emits with every placed snippet' }],
  [
    'browser-api-runtime',
    { provision: 'engine', how: 'the browser API runtime the compiler emits with every placed snippet' },
  ],
  [
    'canvas-runtime',
    { provision: 'engine', how: 'the 2D canvas runtime the compiler emits with every placed snippet' },
  ],
  [
    'observer-runtime',
    { provision: 'engine', how: 'the observer runtime the compiler emits with every placed snippet' },
  ],
  ['wasm-init', { provision: 'engine', how: 'the WebAssembly loader the compiler emits with every placed snippet' }],
  ['php-session', { provision: 'host', how: 'the PHP session extension on the server this page is served from' }],
  ['php-curl', { provision: 'host', how: 'the cURL extension on the server this page is served from' }],
  ['pdo-driver', { provision: 'host', how: 'a PDO driver on the server this page is served from' }],
  ['PDO', { provision: 'host', how: 'the PHP PDO extension on the server this page is served from' }],
  ['cURL', { provision: 'host', how: 'the cURL extension on the server this page is served from' }],
  ['MySQL', { provision: 'host', how: 'a MySQL server this page connects to at run time' }],
  ['PostgreSQL', { provision: 'host', how: 'a PostgreSQL server this page connects to at run time' }],
  ['SQLite', { provision: 'host', how: 'a SQLite database file this page opens at run time' }],
  ['PHP GD Library', { provision: 'host', how: 'the PHP GD extension on the server this page is served from' }],
  ['db_connection.php', { provision: 'host', how: 'the project’s own database connection file' }],
  ['FontAwesome', { provision: 'page', how: 'the Font Awesome stylesheet, loaded in the page head' }],
  ['Google Fonts', { provision: 'page', how: 'the Google Fonts stylesheet, loaded in the page head' }],
  ['font-awesome', { provision: 'page', how: 'the Font Awesome stylesheet, loaded in the page head' }],
  ['google-fonts', { provision: 'page', how: 'the Google Fonts stylesheet, loaded in the page head' }],
  [
    'tom-select',
    {
      provision: 'vendor',
      how: vendored('tom-select 2.6.2 script and stylesheet, corpus/vendor/tom-select/2.6.2/ (Apache-2.0)'),
    },
  ],
  [
    'imask',
    { provision: 'vendor', how: vendored('imask script, corpus/vendor/imask/unstated/dist/imask.min.js (MIT)') },
  ],
  [
    'nouislider',
    {
      provision: 'vendor',
      how: vendored('noUiSlider script and stylesheet, corpus/vendor/nouislider/unstated/ (MIT)'),
    },
  ],
  [
    'vanilla-calendar-pro',
    {
      provision: 'vendor',
      how: vendored('vanilla-calendar-pro 3.4.0 script, corpus/vendor/vanilla-calendar-pro/3.4.0/index.js (MIT)'),
    },
  ],
  [
    'coloris',
    { provision: 'vendor', how: vendored('coloris script and stylesheet, corpus/vendor/coloris/unstated/ (MIT)') },
  ],
  [
    'dropzone',
    { provision: 'vendor', how: vendored('dropzone 6.3.5 script and stylesheet, corpus/vendor/dropzone/6.3.5/ (MIT)') },
  ],
  [
    'star-rating.js',
    {
      provision: 'vendor',
      how: vendored('star-rating.js script and stylesheet, corpus/vendor/star-rating.js/unstated/ (MIT)'),
    },
  ],
  [
    'signature_pad',
    {
      provision: 'vendor',
      how: vendored(
        'signature_pad 5.1.4 script, corpus/vendor/signature_pad/5.1.4/dist/signature_pad.umd.min.js (MIT)',
      ),
    },
  ],
  [
    'jsvectormap',
    {
      provision: 'vendor',
      how: vendored('jsvectormap script, stylesheet and world map data, corpus/vendor/jsvectormap/unstated/ (MIT)'),
    },
  ],
  ['plyr', { provision: 'vendor', how: vendored('plyr 3.8.5 script and stylesheet, corpus/vendor/plyr/3.8.5/ (MIT)') }],
  [
    'fslightbox',
    { provision: 'vendor', how: vendored('fslightbox script, corpus/vendor/fslightbox/unstated/index.js (MIT)') },
  ],
  [
    'fullcalendar',
    {
      provision: 'vendor',
      how: vendored('fullcalendar 6.1.22 script, corpus/vendor/fullcalendar/6.1.22/index.global.min.js (MIT)'),
    },
  ],
  [
    'driver.js',
    { provision: 'vendor', how: vendored('driver.js script and stylesheet, corpus/vendor/driver.js/unstated/ (MIT)') },
  ],
  [
    'hugerte',
    {
      provision: 'vendor',
      how: vendored(
        'HugeRTE 1.0.14 editor bundle with its theme, model, icons, skins and plugins, corpus/vendor/hugerte/1.0.14/ (MIT)',
      ),
    },
  ],
  [
    'chart.js',
    {
      provision: 'vendor',
      how: vendored('chart.js 4.6.1 browser bundle, corpus/vendor/chart.js/4.6.1/dist/chart.umd.js (MIT)'),
    },
  ],
]);

/** A linked role is the engine's; a catalogue name has its catalogue provision; anything else is the page's. */
export function provisionFor(role: string): DependencyProvision {
  if (isLinkageRole(role)) return 'engine';
  return DEPENDENCY_CATALOGUE.get(role)?.provision ?? 'page';
}

export function dependencyOffering(role: string): DependencyOffering {
  const entry = DEPENDENCY_CATALOGUE.get(role);
  if (entry !== undefined) return { name: role, provision: entry.provision, how: entry.how, known: true };
  return { name: role, provision: 'page', how: `the ${role} resource this snippet loads`, known: false };
}

/** One line of the drop offer: what the dependency asks of the page. */
export function offerText(offering: Pick<DependencyOffering, 'name' | 'how'>): string {
  return `${offering.name} needs ${offering.how}.`;
}

// Records arrive from the host and from the user's own captures; a list that is not a list of texts
// contributes nothing rather than failing the placement.
function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];
}

/** The record's own requirements, each role once: the first field that names it wins. */
export function requirementsForSnippet(record: SnippetV2): RequirementSpec[] {
  const out: RequirementSpec[] = [];
  const seen = new Set<string>();
  const add = (role: string, source: RequirementSpec['source'], reason: string) => {
    if (seen.has(role)) return;
    seen.add(role);
    out.push({ role, source, reason });
  };
  for (const name of texts(record.dependencies))
    add(name, 'dependencies', `${record.id} declares a dependency on ${name}.`);
  for (const name of texts(record.required_scripts))
    add(name, 'required_scripts', `${record.id} cannot function without ${name}.`);
  for (const role of texts(record.requires)) add(role, 'requires', `${record.id} requires the role ${role}.`);
  return out;
}

/**
 * The record's requirements, each role once across the whole walk; a role naming another record of the
 * registry (and not a linked role) is followed depth-first, with that record's id in front of `via`. The
 * placed record counts as visited from the start, so a cycle ends.
 */
export function transitiveRequirements(record: SnippetV2, registry: SnippetRegistry): TransitiveRequirement[] {
  const out: TransitiveRequirement[] = [];
  const roles = new Set<string>();
  const visited = new Set<string>([record.id]);
  const visit = (current: SnippetV2, via: string[]) => {
    for (const spec of requirementsForSnippet(current)) {
      if (!roles.has(spec.role)) {
        roles.add(spec.role);
        out.push({ ...spec, via });
      }
      const next = ownValue(registry, spec.role);
      if (next !== undefined && !isLinkageRole(spec.role) && !visited.has(spec.role)) {
        visited.add(spec.role);
        visit(next, [spec.role, ...via]);
      }
    }
  };
  visit(record, []);
  return out;
}
