// The hook taxonomy: the closed set of behaviours a snippet record may declare, each with the weight that
// orders script assembly (lower first), and the aliases that map the older corpus's hook values onto it.

import { compareCodePoints } from '../ir/walk';

export const HOOK_TAXONOMY: ReadonlyMap<string, number> = new Map([
  ['inject.head', 20],
  ['inject.body_end', 30],
  ['css.token', 100],
  ['css.layout', 110],
  ['css.box', 120],
  ['css.typography', 130],
  ['css.color', 140],
  ['css.effect', 150],
  ['css.pseudo', 160],
  ['css.selector', 170],
  ['css.interaction', 180],
  ['css.responsive', 190],
  ['dom.query', 200],
  ['dom.manipulate', 210],
  ['dom.attribute', 220],
  ['dom.event', 230],
  ['dom.selection', 240],
  ['dom.media', 250],
  ['dom.canvas', 260],
  ['dom.history', 270],
  ['js.async', 300],
  ['js.promise', 310],
  ['js.error', 320],
  ['js.timeout', 330],
  ['js.timer', 340],
  ['js.collection', 350],
  ['js.validate', 360],
  ['data.localstorage', 400],
  ['data.json', 410],
  ['data.date', 420],
  ['data.math', 430],
  ['data.attr', 440],
  ['net.fetch', 500],
  ['net.upload', 510],
  ['net.clipboard', 520],
  ['php.handler', 590],
  ['db.query', 600],
  ['db.schema', 610],
  ['db.session', 620],
  ['db.migration', 630],
  ['auth.login', 700],
  ['auth.session', 710],
  ['auth.hash', 720],
  ['wasm.init', 800],
  ['wasm.memory', 810],
  ['linked.trigger', 850],
  ['linked.target', 860],
  ['linked.endpoint', 870],
  ['a11y.role', 900],
  ['a11y.label', 910],
  ['a11y.live', 920],
  ['a11y.contrast', 930],
]);

export type HookConfidence = 'exact' | 'lossy';

export interface HookResolution {
  hook: string;
  confidence: HookConfidence;
}

const ALIAS_TABLE: Array<[string, string[], string[]?]> = [
  // [canonical hook, exact legacy values, lossy legacy values]
  ['inject.head', ['head-injection', 'css-import']],
  ['inject.body_end', ['body-end-injection']],
  [
    'css.layout',
    [
      'css-display',
      'css-position',
      'css-flexbox',
      'css-grid',
      'css-grid-area',
      'css-gap',
      'css-float',
      'css-columns',
      'css-content',
      'css-vertical-align',
      'css-z-index',
    ],
  ],
  [
    'css.box',
    [
      'css-width',
      'css-height',
      'css-box-sizing',
      'css-border',
      'css-border-image',
      'css-border-radius',
      'css-appearance',
      'css-aspect-ratio',
      'css-clipping',
      'css-object-fit',
      'css-outline',
      'css-overflow',
      'css-padding',
    ],
    ['css-styling'],
  ],
  [
    'css.typography',
    [
      'css-font-family',
      'css-font-size',
      'css-font-weight',
      'css-font-variant',
      'css-letter-spacing',
      'css-line-height',
      'css-list-style',
      'css-text-align',
      'css-text-decoration',
      'css-text-indent',
      'css-text-transform',
      'css-white-space',
    ],
  ],
  ['css.color', ['css-background', 'css-opacity']],
  [
    'css.effect',
    [
      'css-box-shadow',
      'css-animation',
      'css-keyframes',
      'css-transition',
      'css-transform',
      'css-filter',
      'css-perspective',
      'css-text-shadow',
      'scroll-behavior',
      'css-scroll-behavior',
    ],
  ],
  ['css.pseudo', ['css-pseudo-class', 'css-pseudo-element']],
  ['css.selector', ['css-attribute-selector', 'css-data-attribute', 'css-nth-child', 'css-sibling-selector']],
  ['css.interaction', ['css-cursor', 'css-pointer-events', 'css-user-select']],
  ['css.responsive', ['css-media-queries']],
  ['css.token', ['css-variables']],
  [
    'dom.event',
    [
      'dom-event',
      'click-event',
      'javascript-click-event',
      'javascript-input-event',
      'preventdefault',
      'window-scroll',
      'form-submission',
    ],
  ],
  ['dom.manipulate', ['dom-manipulation', 'data-manipulation', 'javascript-update-value']],
  ['dom.attribute', ['dom-attribute', 'css-classlist']],
  ['dom.selection', ['dom-selection']],
  ['dom.media', ['html5-media']],
  ['dom.canvas', ['canvas-api', 'javascript-canvas-api']],
  ['dom.history', ['history-api']],
  ['js.async', ['async'], ['web-worker']],
  ['js.promise', ['promise']],
  ['js.error', ['error-handling'], ['feature-detection']],
  ['js.timeout', ['timeout']],
  ['js.timer', ['setinterval']],
  ['js.collection', ['array-foreach', 'array-method', 'object-method', 'string-method']],
  ['js.validate', ['form-validation']],
  ['data.localstorage', ['localstorage']],
  ['data.json', ['json']],
  ['data.date', ['date']],
  ['data.math', ['math']],
  ['data.attr', ['data-attributes']],
  ['net.fetch', ['api-fetch']],
  ['net.upload', ['file-upload']],
  ['net.clipboard', ['clipboard-api']],
  ['db.query', ['database-query']],
  ['db.schema', ['schema-creation']],
  ['db.migration', ['schema-modification']],
  ['auth.session', ['session-management']],
  ['auth.login', ['authentication']],
  ['wasm.memory', ['wasm-memory']],
  ['linked.trigger', ['linked-action-trigger']],
  ['linked.target', ['linked-action-target']],
  ['linked.endpoint', ['linked-action-endpoint']],
  ['php.handler', ['php_handler']],
];

/** Every legacy hook value of the older corpus, mapped onto a canonical hook. */
export const HOOK_ALIASES: ReadonlyMap<string, HookResolution> = new Map(
  ALIAS_TABLE.flatMap(([hook, exact, lossy = []]) => [
    ...exact.map((value): [string, HookResolution] => [value, { hook, confidence: 'exact' }]),
    ...lossy.map((value): [string, HookResolution] => [value, { hook, confidence: 'lossy' }]),
  ]),
);

export function isCanonicalHook(name: unknown): name is string {
  return typeof name === 'string' && HOOK_TAXONOMY.has(name);
}

/** A canonical name resolves to itself; a legacy value through its alias; anything else to null. Exact lookups. */
export function resolveHook(value: string): HookResolution | null {
  if (HOOK_TAXONOMY.has(value)) return { hook: value, confidence: 'exact' };
  return HOOK_ALIASES.get(value) ?? null;
}

export interface HookListResolution {
  /** Canonical hooks, without repeats, in assembly order. */
  hooks: string[];
  unresolved: string[];
  /** The values that resolved only lossily. */
  lossy: string[];
}

export function resolveHookList(values: readonly unknown[]): HookListResolution {
  const hooks: string[] = [];
  const unresolved: string[] = [];
  const lossy: string[] = [];
  for (const value of values) {
    const resolution = typeof value === 'string' ? resolveHook(value) : null;
    if (resolution === null) {
      unresolved.push(String(value));
      continue;
    }
    hooks.push(resolution.hook);
    if (resolution.confidence === 'lossy') lossy.push(value as string);
  }
  return { hooks: sortHooksForAssembly(hooks), unresolved, lossy };
}

/** The taxonomy weight; throws for a name outside the taxonomy. */
export function hookWeight(name: string): number {
  const weight = HOOK_TAXONOMY.get(name);
  if (weight === undefined) throw new Error(`Unknown canonical hook: ${name}`);
  return weight;
}

/** The weight, or 100 for a name still being typed. */
export function assemblyWeightFor(name: string): number {
  return HOOK_TAXONOMY.get(name) ?? 100;
}

/** Without repeats, by weight and then by name in code-point order; the input is not changed. */
export function sortHooksForAssembly(names: readonly string[]): string[] {
  return [...new Set(names)].sort((left, right) => {
    const byWeight = assemblyWeightFor(left) - assemblyWeightFor(right);
    return byWeight !== 0 ? byWeight : compareCodePoints(left, right);
  });
}
