// The CSS pass: a page's whole stylesheet. Imports the snippets need, a fixed reset, the font faces the page
// uses, the tokens, one rule per element in document order with its state rules, the narrow-viewport
// blocks of anchored elements, and the snippet stylesheets. Within a rule declarations are ordered by
// property name, never by the order a user set them, so equal style maps compile to equal bytes.

import { isFreeBox, FREE_BOX_STYLE_PROPERTIES, freeBoxUnsupportedProperties } from '../ir/freebox';
import { hasOwn, isPlainRecord } from '../ir/own';
import { publishingAncestor, publishRefusal, takesPartInScope, type PublishRefusal } from '../ir/styling/cascade';
import { cssValueRunsScript, tokenIdFromCssName, tokenIdFromRef, tokenRecordIssue } from '../ir/tokens';
import type { AnchorStrategy, DesignToken, Element, ElementTree } from '../ir/types';
import { compareCodePoints, findElement } from '../ir/walk';
import { indentOf, knownTokenIds, warn } from './context';
import {
  ANCHOR_STRATEGIES,
  anchoredDeclarations,
  containerDeclarations,
  cssValue,
  designWidthFor,
  effectiveStrategy,
  flowDeclarationsOf,
  isSharedFlowList,
  mergeDeclarations,
  naturalSizeCeiling,
  strategyMediaQuery,
} from './layout';
import {
  collectFontFamilyUses,
  firstFontFamilyName,
  matchesKnownFamily,
  namesNoFontFile,
  stateMapsOf,
  styleMapOf,
  usedFontFamilies,
} from './pageAssets';
import { pageElements } from './pageWalk';
import { fromRoot, projectAssetSrc, rewriteCssUrls } from './references';
import { splitImports } from './snippetCss';
import { fontFaceBlock, isValidPropertyName, themeRootCss } from './themeCss';
import type { CompilerWarning, EmitContext } from './types';

export const CSS_PREAMBLE: readonly string[] = [
  '/* Generated from the element tree. This file is rewritten on every compile. */',
  '*, *::before, *::after { box-sizing: border-box; }',
  'body { margin: 0; }',
  'a { color: inherit; font: inherit; }',
  // Element rules set display (a text element is a flex box), which would beat the attribute's own hiding: the
  // page's actions hide elements with it.
  '[hidden] { display: none !important; }',
];

const ROOT_DECLARATIONS = ['width: 100%', 'min-height: 100vh'];
const PUBLISHED = '--mx-inh-';
const CHROME = '--ui-';

const REFUSAL_REASONS: Record<Exclude<PublishRefusal, 'unknown-property'>, string> = {
  inherited: 'the browser already inherits it',
  'not-applicable': 'the style catalogue does not offer it for this element',
  'model-owned': 'the element’s kind owns it',
};

interface Declaration {
  property: string;
  value: string;
}

/** Project images inside url(...) reached from the page's folder (or through the preview's mapped source). */
function withAssetUrls(context: EmitContext, value: string): string {
  const mapped = context.options.siteAssets?.projectAssetSrcs;
  if (context.rootPrefix === '' && (mapped === undefined || mapped === null)) return value;
  return rewriteCssUrls(value, (path) => projectAssetSrc(path, context.rootPrefix, mapped));
}

function themeTokens(context: EmitContext): DesignToken[] {
  const tokens = context.options.theme?.tokens;
  return Array.isArray(tokens) ? [...tokens] : [];
}

/** Names sorted in place below this count, without the copy a library sort makes of the list. */
const SORTED_IN_PLACE = 16;

/** A style map's property names in code-point order. */
function propertiesInOrder(map: Record<string, unknown>): string[] {
  const properties = Object.keys(map);
  if (properties.length > SORTED_IN_PLACE) return properties.sort(compareCodePoints);
  // A style map holds a few names, often in order already: an insertion sort of the fresh list makes no garbage.
  for (let i = 1; i < properties.length; i += 1) {
    const name = properties[i];
    let at = i;
    while (at > 0 && compareCodePoints(properties[at - 1], name) > 0) {
      properties[at] = properties[at - 1];
      at -= 1;
    }
    properties[at] = name;
  }
  return properties;
}

/** The value a declaration is written with, or null when it is not written (unusable names are warned about). */
function declaredValue(
  context: EmitContext,
  element: Element,
  property: string,
  raw: unknown,
  source: string,
  known: Set<string> | null,
): string | null {
  if (typeof raw !== 'string' && typeof raw !== 'number') return null;
  if (!isValidPropertyName(property)) {
    warn(
      context,
      'invalid-style-property',
      element.id,
      `${element.id} declares ${property}${source}, which is not a CSS property name.`,
    );
    return null;
  }
  if (property.startsWith(PUBLISHED)) {
    warn(
      context,
      'reserved-style-property',
      element.id,
      `${element.id} declares ${property}${source}, which the publisher mechanism owns, so it was not emitted.`,
    );
    return null;
  }
  if (property.startsWith(CHROME)) {
    warn(
      context,
      'chrome-style-property',
      element.id,
      `${element.id} declares ${property}${source}, which the application's own chrome owns, so it was not emitted. Give the site its own custom property outside the --ui- namespace.`,
    );
    return null;
  }
  if (known !== null) {
    const shadowed = tokenIdFromCssName(property);
    if (shadowed !== null && !known.has(shadowed)) {
      warn(
        context,
        'unknown-token-shadow',
        element.id,
        `${element.id} declares ${property}${source}, which shadows the token ${shadowed}, which the supplied theme does not define.`,
      );
    }
    const referenced = tokenIdFromRef(raw);
    if (referenced !== null && !known.has(referenced)) {
      warn(
        context,
        'unresolved-token-ref',
        element.id,
        `${element.id} references the token ${referenced} (var(--mx-${referenced})), which the supplied theme does not define.`,
      );
    }
  }
  if (cssValueRunsScript(String(raw))) {
    warn(
      context,
      'forbidden-url-scheme',
      element.id,
      `${element.id} declares ${property}${source} with a value the browser would run as script, so it was not emitted.`,
    );
    return null;
  }
  return withAssetUrls(context, cssValue(raw));
}

/** The declarations one style map yields, names in code-point order; unusable names are warned about. */
function declaredDeclarations(
  context: EmitContext,
  element: Element,
  map: Record<string, unknown>,
  source: string,
): Declaration[] {
  const known = knownTokenIds(context);
  const out: Declaration[] = [];
  for (const property of propertiesInOrder(map)) {
    const value = declaredValue(context, element, property, map[property], source, known);
    if (value !== null) out.push({ property, value });
  }
  return out;
}

/**
 * `declaredDeclarations` written straight into a rule's pieces, each line after a line feed, with no record per
 * declaration; answers how many.
 */
function pushDeclaredLines(
  context: EmitContext,
  element: Element,
  map: Record<string, unknown>,
  source: string,
  pieces: string[],
): number {
  const known = knownTokenIds(context);
  const indent = indentOf(context);
  let count = 0;
  for (const property of propertiesInOrder(map)) {
    const value = declaredValue(context, element, property, map[property], source, known);
    if (value === null) continue;
    pieces.push('\n', indent, property, ': ', value, ';');
    count += 1;
  }
  return count;
}

function scopeNames(element: Element): string[] {
  return Array.isArray(element.scope) ? element.scope.filter((name): name is string => typeof name === 'string') : [];
}

/** What the element publishes to its descendants, and what it reads from a publishing ancestor. */
function publishedDeclarations(
  context: EmitContext,
  tree: ElementTree,
  element: Element,
  base: Record<string, unknown>,
  published: readonly string[],
): Declaration[] {
  const out: Declaration[] = [];
  const allowed: string[] = [];
  for (const property of scopeNames(element)) {
    if (!isValidPropertyName(property)) {
      warn(
        context,
        'invalid-style-property',
        element.id,
        `${element.id} publishes ${property}, which is not a CSS property name.`,
      );
      continue;
    }
    const refusal = publishRefusal(property, element.type, element.kind);
    if (refusal === 'unknown-property') {
      warn(
        context,
        'unknown-scope-property',
        element.id,
        `${element.id} publishes ${property}, which the style catalogue does not name.`,
      );
    } else if (refusal !== null) {
      warn(
        context,
        'unsupported-scope-property',
        element.id,
        `${element.id} publishes ${property}, which ${REFUSAL_REASONS[refusal]}.`,
      );
    } else {
      allowed.push(property);
    }
  }
  if ((allowed.length === 0 && published.length === 0) || !takesPartInScope(tree, element.id)) return out;
  for (const property of allowed) {
    const value = base[property];
    if (hasOwn(base, property) && (typeof value === 'string' || typeof value === 'number')) {
      out.push({ property: `${PUBLISHED}${property}`, value: withAssetUrls(context, cssValue(value)) });
    }
  }
  for (const property of published) {
    if (!isValidPropertyName(property) || hasOwn(base, property)) continue;
    if (publishingAncestor(tree, element.id, property) !== null)
      out.push({ property, value: `var(${PUBLISHED}${property})` });
  }
  return out;
}

function baseDeclarations(tree: ElementTree, element: Element): readonly string[] {
  if (element.kind === 'anchored') return anchoredDeclarations(element);
  const container = containerDeclarations(element);
  const natural = naturalSizeCeiling(element);
  const root = element.id === tree.root;
  // Most elements add nothing to their type's declarations: those need no merge and no copy.
  if (container.length === 0 && natural.length === 0 && !root) return flowDeclarationsOf(element);
  const lists = [flowDeclarationsOf(element), container, natural];
  if (root) lists.push(ROOT_DECLARATIONS);
  return mergeDeclarations(lists);
}

// The base declarations of most elements are one of a dozen shared lists: their lines are written once.
const sharedBaseLines = new WeakMap<readonly string[], Map<string, string>>();

/** The declarations as the rule's lines, joined; empty when there are none (the caller drops it). */
function baseLines(declarations: readonly string[], indent: string): string {
  let byIndent = sharedBaseLines.get(declarations);
  const kept = byIndent?.get(indent);
  if (kept !== undefined) return kept;
  const text = declarations.map((declaration) => `${indent}${declaration};`).join('\n');
  if (isSharedFlowList(declarations)) {
    if (byIndent === undefined) {
      byIndent = new Map();
      sharedBaseLines.set(declarations, byIndent);
    }
    byIndent.set(indent, text);
  }
  return text;
}

function elementRules(
  context: EmitContext,
  tree: ElementTree,
  element: Element,
  published: readonly string[],
): string[] {
  const indent = indentOf(context);
  const base = styleMapOf(element.style) ?? {};
  // Each rule is joined from its pieces into one flat text: built by concatenation it was a chain of a dozen
  // pieces, and every piece of every rule on a large page stayed alive, and was copied by the collector, until
  // the stylesheet was read.
  const pieces = ['.el-', element.id, ' {'];
  // An element that publishes nothing on a page where nothing is published (most elements) has its declared
  // declarations written straight into its pieces, already in order.
  if (published.length === 0 && !(Array.isArray(element.scope) && element.scope.length > 0)) {
    const baseText = baseLines(baseDeclarations(tree, element), indent);
    if (baseText !== '') pieces.push('\n', baseText);
    pushDeclaredLines(context, element, base, '', pieces);
  } else {
    const declared = declaredDeclarations(context, element, base, '');
    const publishing = publishedDeclarations(context, tree, element, base, published);
    // The declared list is in code-point order already; only published declarations need a sort.
    const sorted =
      publishing.length === 0
        ? declared
        : [...declared, ...publishing].sort((left, right) => compareCodePoints(left.property, right.property));
    const baseText = baseLines(baseDeclarations(tree, element), indent);
    if (baseText !== '') pieces.push('\n', baseText);
    for (const declaration of sorted) pieces.push('\n', indent, declaration.property, ': ', declaration.value, ';');
  }
  pieces.push('\n}');
  const rules = [pieces.join('')];
  if (element.states === undefined) return rules;
  for (const [state, map] of stateMapsOf(element)) {
    const statePieces = ['.el-', element.id, ':where(:', state, ') {'];
    if (pushDeclaredLines(context, element, map, ` in its ${state} variant`, statePieces) === 0) continue;
    statePieces.push('\n}');
    rules.push(statePieces.join(''));
  }
  return rules;
}

function fontBlocks(context: EmitContext, tree: ElementTree): string[] {
  const assets = context.options.siteAssets;
  const tokens = themeTokens(context);
  const known = assets?.knownFontFamilies;
  if (Array.isArray(known)) {
    const unshippable = (family: string) => !namesNoFontFile(family) && !matchesKnownFamily(family, known);
    for (const use of collectFontFamilyUses(tree, tokens)) {
      if (use.elementId === null) continue;
      const family = firstFontFamilyName(use.value);
      if (!unshippable(family)) continue;
      const element = findElement(tree, use.elementId);
      warn(
        context,
        'unresolved-font-family',
        use.elementId,
        `${element?.name ?? use.elementId} (${use.elementId}) sets the font family "${family}", which the application cannot ship, so the browser may fall back to a different face.`,
      );
    }
    for (const token of tokens) {
      if (token?.kind !== 'font-family' || typeof token.value !== 'string') continue;
      const family = firstFontFamilyName(token.value);
      if (!unshippable(family)) continue;
      warn(
        context,
        'unresolved-font-family',
        null,
        `The font-family token ${token.id} names the family "${family}", which the application cannot ship, so the browser may fall back to a different face.`,
      );
    }
  }
  const faces = Array.isArray(assets?.fontFaces) ? assets.fontFaces : [];
  if (faces.length === 0) return [];
  const used = new Set(usedFontFamilies(tree, tokens).map((family) => family.toLowerCase()));
  return (
    faces
      .filter((face) => typeof face?.family === 'string' && used.has(face.family.toLowerCase()))
      // A font file written at the export root is reached from the page's folder.
      .map((face) =>
        fontFaceBlock({ ...face, src: rewriteCssUrls(String(face.src), (path) => fromRoot(path, context.rootPrefix)) }),
      )
  );
}

function checkTokens(context: EmitContext, tokens: readonly DesignToken[]): void {
  for (const token of tokens) {
    if (typeof token !== 'object' || token === null) continue;
    const issue = tokenRecordIssue(token);
    if (issue !== null) warn(context, 'reserved-token-id', null, issue);
    else if (cssValueRunsScript(String(token.value))) {
      warn(
        context,
        'forbidden-url-scheme',
        null,
        `The token ${token.id} holds a value the browser would run as script, so it was not emitted.`,
      );
    }
  }
}

function tokenBlock(context: EmitContext): string {
  const theme = context.options.theme;
  if (theme === undefined || theme === null) return '';
  const rewrite = (value: string) => withAssetUrls(context, value);
  const themes = Array.isArray(theme.themes) ? theme.themes : [];
  if (themes.length > 0) {
    for (const named of themes) checkTokens(context, Array.isArray(named?.tokens) ? named.tokens : []);
    return themeRootCss({ themes, defaultThemeId: theme.defaultThemeId }, indentOf(context), rewrite);
  }
  const tokens = themeTokens(context);
  if (tokens.length === 0) return '';
  checkTokens(context, tokens);
  return themeRootCss(tokens, indentOf(context), rewrite);
}

function raiseFreeBoxWarnings(context: EmitContext, tree: ElementTree): void {
  const set = FREE_BOX_STYLE_PROPERTIES.join(', ');
  for (const element of pageElements(tree)) {
    if (!isFreeBox(element)) continue;
    const style = styleMapOf(element.style);
    for (const property of freeBoxUnsupportedProperties(style === null ? undefined : (style as Element['style']))) {
      warn(
        context,
        'free-box-unsupported-property',
        element.id,
        `${element.name} (${element.id}) is a free box, and ${property} is outside the free box's property set (${set}). The declaration is emitted, but the free box's panel and cascade carry the set alone.`,
      );
    }
  }
}

function anchorBlocks(context: EmitContext, tree: ElementTree): string[] {
  const blocks: string[] = [];
  const width = designWidthFor(context.options);
  for (const element of pageElements(tree)) {
    if (element.kind !== 'anchored') continue;
    const anchor: unknown = element.anchor;
    const declared = isPlainRecord(anchor) ? String(anchor.strategy) : null;
    if (declared !== null && !(ANCHOR_STRATEGIES as readonly string[]).includes(declared)) {
      warn(
        context,
        'anchored-missing-strategy',
        element.id,
        `${element.id} declares no usable anchor strategy, so its narrow-viewport block falls back to scale.`,
      );
    }
    const strategy = effectiveStrategy(tree, element, context.options);
    if (strategy === 'fixed' || strategy === 'scale') {
      warn(
        context,
        'anchored-strategy-warning',
        element.id,
        `${element.id} is anchored with the ${strategy} strategy, which can break in viewports narrower than 768px.`,
      );
    }
    if (
      context.options.mobileOverride === true &&
      strategy === 'hidden' &&
      (declared === 'scale' || declared === 'fixed')
    ) {
      warn(
        context,
        'mobile-override-not-emitted',
        element.id,
        `${element.name} (${element.id}) declares the ${declared as AnchorStrategy} strategy, which the mobile page replaces with hidden.`,
      );
    }
    const block = strategyMediaQuery(element, strategy, width);
    if (block !== '') blocks.push(block);
  }
  return blocks;
}

/** The snippet stylesheets' imports (to be written first) and their blocks without them. */
function snippetBlocks(context: EmitContext): { imports: string[]; blocks: string[] } {
  const imports: string[] = [];
  const blocks: string[] = [];
  for (const css of [...context.snippetCss.shared, ...context.snippetCss.scoped.map((block) => block.css)]) {
    const split = splitImports(css);
    imports.push(...split.imports);
    if (split.rest !== '') blocks.push(split.rest);
  }
  return { imports, blocks };
}

/**
 * The stylesheet in three runs of blocks: what comes before the element rules, the element rules (each
 * element's, in document order, joined in runs, see `KeptRules`) and what comes after. A recompile replaces an
 * element's text and joins its run again; `ruleWarnings` holds what each element's rules raised, and
 * `rulesRaised` where in the compile's raised warnings the element rules begin and end.
 */
export interface CssParts {
  head: string[];
  rules: KeptRules;
  ruleWarnings: CompilerWarning[][];
  tail: string[];
  /** Every property some element of the page publishes, in first-publication order. */
  published: readonly string[];
  rulesRaised: { from: number; to: number };
}

const NO_WARNINGS: CompilerWarning[] = [];

/** Every name some element's scope lists, each once, in document order. */
function pagePublishedProperties(tree: ElementTree): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const element of pageElements(tree)) {
    if (element.scope === undefined) continue;
    for (const name of scopeNames(element)) {
      if (seen.has(name)) continue;
      seen.add(name);
      out.push(name);
    }
  }
  return out;
}

/** One element's rules as they stand in the stylesheet: its base rule and state rules, an empty line apart. */
export function elementRuleText(
  context: EmitContext,
  tree: ElementTree,
  element: Element,
  published: readonly string[],
): string {
  const rules = elementRules(context, tree, element, published);
  return rules.length === 1 ? rules[0] : rules.join('\n\n');
}

export function emitCssParts(tree: ElementTree, context: EmitContext): CssParts {
  const snippets = snippetBlocks(context);
  const head: string[] = [];
  if (snippets.imports.length > 0) head.push(snippets.imports.join('\n'));
  head.push(...CSS_PREAMBLE);
  head.push(...fontBlocks(context, tree));
  const tokens = tokenBlock(context);
  if (tokens !== '') head.push(tokens);
  raiseFreeBoxWarnings(context, tree);
  const published = pagePublishedProperties(tree);
  const raised = context.raised;
  const from = raised?.length ?? 0;
  const elements = pageElements(tree);
  const rules: KeptRules = {
    runs: [],
    firsts: [],
    starts: new Int32Array(elements.length),
    ends: new Int32Array(elements.length),
    own: [],
  };
  const ruleWarnings: CompilerWarning[][] = [];
  // Each run is joined as soon as it is long enough, so a large page's rules are never all held apart.
  const pending: string[] = [];
  let first = 0;
  let length = 0;
  for (let at = 0; at < elements.length; at += 1) {
    const before = raised?.length ?? 0;
    const text = elementRuleText(context, tree, elements[at], published);
    if (pending.length > 0) length += 2;
    rules.starts[at] = length;
    length += text.length;
    rules.ends[at] = length;
    pending.push(text);
    ruleWarnings.push(raised === undefined || raised.length === before ? NO_WARNINGS : raised.slice(before));
    if (length >= RUN_CHARACTERS || at === elements.length - 1) {
      rules.runs.push(pending.join('\n\n'));
      rules.firsts.push(first);
      pending.length = 0;
      first = at + 1;
      length = 0;
    }
  }
  const to = raised?.length ?? 0;
  const tail = anchorBlocks(context, tree);
  tail.push(...snippets.blocks);
  return { head, rules, ruleWarnings, tail, published, rulesRaised: { from, to } };
}

/**
 * The stylesheet of its parts (`rules` the element rules' runs): every block joined by one empty line, ending
 * with one newline. The blocks are chained, not joined: the sheet of a large page is made flat once, when
 * something reads it whole, and a recompile chains the same runs again.
 */
export function cssOfParts(parts: {
  head: readonly string[];
  rules: readonly string[];
  tail: readonly string[];
}): string {
  let text = '';
  let first = true;
  for (const run of [parts.head, parts.rules, parts.tail]) {
    for (const block of run) {
      text = first ? block : `${text}\n\n${block}`;
      first = false;
    }
  }
  return `${text}\n`;
}

/**
 * Characters of element rules a run holds at least (the last run aside). A text this long is allocated among the
 * large objects, which a collection of the young generation never copies: a large page's rules are kept by its
 * compile, and as runs of a few dozen rules each the collector copied them once or twice on every compile.
 */
export const RUN_CHARACTERS = 131072;

/**
 * A compile's element rules in runs, each run one flat text with its rules an empty line apart: `firsts` holds
 * the place of each run's first element, `starts` and `ends` where each element's rules stand in its run; `own`
 * holds the rules a recompile wrote again.
 */
export interface KeptRules {
  runs: string[];
  firsts: number[];
  starts: Int32Array;
  ends: Int32Array;
  own: (string | undefined)[];
}

/** The run that holds the rules of the element at a place of the page. */
export function runOf(rules: KeptRules, at: number): number {
  let low = 0;
  let high = rules.firsts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (rules.firsts[middle] <= at) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The rules of the element at a place of the page. */
export function ruleAt(rules: KeptRules, at: number): string {
  return rules.own[at] ?? rules.runs[runOf(rules, at)].slice(rules.starts[at], rules.ends[at]);
}

/** The stylesheet of a compile's parts as it wrote them. */
export function sheetOf(parts: CssParts): string {
  return cssOfParts({ head: parts.head, rules: parts.rules.runs, tail: parts.tail });
}

/** The whole stylesheet, its blocks joined by one empty line, ending with one newline. */
export function emitCss(tree: ElementTree, context: EmitContext): string {
  return sheetOf(emitCssParts(tree, context));
}
