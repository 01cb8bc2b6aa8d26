// What the style sections offer one element, decided by the styleable property catalogue alone, and the pure
// readings they show: the model-owned values, the publish refusals, the bulk action's report and the cascade
// inspector's sentences.

import { anchoredDeclarations, DEFAULT_GRID_COLUMNS, flowDeclarationsFor } from '../../compiler/layout';
import {
  isPublishableProperty,
  propertyAvailability,
  propertyEntry,
  STYLE_CATALOGUE,
  STYLE_GROUPS,
  type ResolutionChainEntry,
  type StyleableProperty,
  type StyleGroup,
  type StyleResolution,
} from '../../ir/styling';
import type { Element, ElementId, ElementKind, ElementState, ElementTree, ElementType, StyleMap } from '../../ir/types';
import { findElement } from '../../ir/walk';
import type { ApplyToChildrenReport } from '../../store/types';

export interface PlannableElement {
  type: ElementType;
  kind: ElementKind;
  style?: StyleMap;
}

export interface PropertyGroupPlan {
  group: StyleGroup;
  properties: StyleableProperty[];
}

export interface PropertyPlan {
  groups: PropertyGroupPlan[];
  kindOwned: StyleableProperty[];
  kindSectionApplies: boolean;
  notApplicable: StyleableProperty[];
}

export const GROUP_TITLES: Readonly<Record<StyleGroup, string>> = {
  box: 'Box',
  background: 'Background',
  typography: 'Typography',
  effects: 'Effects',
  size: 'Size',
  flow: 'Flow',
};

export const KIND_OWNED_PROPERTIES: readonly string[] = ['display', 'position'];

/** The order in which the compiler emits the state rules. */
export const VARIANT_STATES: readonly ElementState[] = ['hover', 'focus-visible', 'focus', 'active'];
export const STATE_BLOCKS = VARIANT_STATES;
export const VARIANT_LABELS: Readonly<Record<ElementState, string>> = {
  hover: 'Hover',
  'focus-visible': 'Focus visible',
  focus: 'Focus',
  active: 'Active',
};

export interface PropertyFamily {
  id: string;
  label: string;
  members: readonly string[];
}

export const PROPERTY_FAMILIES: readonly PropertyFamily[] = [
  { id: 'border', label: 'Border', members: ['border-width', 'border-style', 'border-color'] },
  {
    id: 'text-decoration',
    label: 'Text decoration',
    members: ['text-decoration-line', 'text-decoration-color', 'text-decoration-style'],
  },
];

export const DECORATION_LINES: ReadonlyArray<readonly [string, string]> = [
  ['underline', 'Underline'],
  ['overline', 'Overline'],
  ['line-through', 'Struck through'],
];

type Choices = ReadonlyArray<readonly [string, string]>;
const same = (...values: string[]): Choices => values.map((value) => [value, value] as const);
const ALIGN_ITEMS: Choices = [
  ['normal', 'Normal'],
  ['stretch', 'Stretched'],
  ['center', 'Centred'],
  ['flex-start', 'At the top'],
  ['flex-end', 'At the bottom'],
  ['baseline', 'On the text baseline'],
  ['start', 'At the start'],
  ['end', 'At the end'],
];

/** The answers of each property with a fixed set ("font-family" takes the site's family choices instead). */
export const CHOICE_OPTIONS: Readonly<Record<string, Choices>> = {
  'border-style': [
    ['none', 'None'],
    ['solid', 'Solid'],
    ['dashed', 'Dashed'],
    ['dotted', 'Dotted'],
    ['double', 'Double'],
    ['groove', 'Groove'],
    ['ridge', 'Ridge'],
    ['inset', 'Inset'],
    ['outset', 'Outset'],
  ],
  'outline-style': [
    ['none', 'None'],
    ['solid', 'Solid'],
    ['dashed', 'Dashed'],
    ['dotted', 'Dotted'],
    ['double', 'Double'],
  ],
  'background-size': [
    ['auto', 'As the image is'],
    ['cover', 'Covering the box'],
    ['contain', 'Fitting inside the box'],
  ],
  'background-repeat': [
    ['repeat', 'Repeated'],
    ['no-repeat', 'Once'],
    ['repeat-x', 'Repeated sideways'],
    ['repeat-y', 'Repeated down'],
  ],
  'font-weight': [
    ...same('100', '200', '300', '400', '500', '600', '700', '800', '900'),
    ['normal', 'Normal'],
    ['bold', 'Bold'],
  ],
  'font-style': [
    ['normal', 'Upright'],
    ['italic', 'Italic'],
    ['oblique', 'Oblique'],
  ],
  'text-align': [
    ['start', 'As written'],
    ['left', 'Left'],
    ['center', 'Centred'],
    ['right', 'Right'],
    ['end', 'As the line ends'],
    ['justify', 'Justified'],
  ],
  'text-transform': [
    ['none', 'As written'],
    ['capitalize', 'Capitalised'],
    ['uppercase', 'UPPERCASE'],
    ['lowercase', 'lowercase'],
  ],
  'text-decoration-style': [
    ['solid', 'Solid'],
    ['double', 'Double'],
    ['dotted', 'Dotted'],
    ['dashed', 'Dashed'],
    ['wavy', 'Wavy'],
  ],
  'white-space': [
    ['normal', 'Normal'],
    ['nowrap', 'On one line'],
    ['pre', 'Kept as written'],
    ['pre-wrap', 'Kept, wrapping'],
    ['pre-line', 'Kept, wrapping at the line ends'],
    ['break-spaces', 'Kept, wrapping anywhere'],
  ],
  cursor: [
    ['auto', 'The usual one'],
    ['default', 'The arrow'],
    ['pointer', 'A hand'],
    ['text', 'A text bar'],
    ['wait', 'A spinner'],
    ['help', 'A question mark'],
    ['not-allowed', 'A barred hand'],
    ['grab', 'An open hand'],
    ['grabbing', 'A closed hand'],
  ],
  visibility: [
    ['visible', 'Shown'],
    ['hidden', 'Hidden'],
    ['collapse', 'Collapsed away'],
  ],
  'pointer-events': [
    ['auto', 'As usual'],
    ['none', 'Ignored'],
  ],
  overflow: [
    ['visible', 'Shown beyond the box'],
    ['hidden', 'Clipped'],
    ['clip', 'Clipped'],
    ['scroll', 'Scrollable'],
    ['auto', 'Scrollable when needed'],
  ],
  'justify-content': [
    ['normal', 'Normal'],
    ['start', 'At the start'],
    ['center', 'Centred'],
    ['end', 'At the end'],
    ['flex-start', 'At the start'],
    ['flex-end', 'At the end'],
    ['space-between', 'Spread out'],
    ['space-around', 'Spread out with room around'],
    ['space-evenly', 'Spread out evenly'],
    ['stretch', 'Stretched'],
  ],
  'align-items': ALIGN_ITEMS,
  'align-self': [['auto', 'As the container says'], ...ALIGN_ITEMS],
  'flex-wrap': [
    ['nowrap', 'On one line'],
    ['wrap', 'Wrapped'],
    ['wrap-reverse', 'Wrapped, in reverse'],
  ],
};

function declares(style: StyleMap | undefined, name: string): boolean {
  return (
    style !== undefined &&
    style !== null &&
    Object.prototype.hasOwnProperty.call(style, name) &&
    style[name] !== undefined &&
    style[name] !== null
  );
}

export function planForElement(element: PlannableElement): PropertyPlan {
  const availability = new Map(
    STYLE_CATALOGUE.map((entry) => [entry, propertyAvailability(entry, element.type, element.kind)]),
  );
  const applicable = STYLE_CATALOGUE.filter((entry) => availability.get(entry)?.applicable === true);
  const kindOwned = applicable.filter(
    (entry) => KIND_OWNED_PROPERTIES.includes(entry.name) && availability.get(entry)?.modelOwned === true,
  );
  const groups: PropertyGroupPlan[] = [];
  for (const group of STYLE_GROUPS) {
    const properties = applicable.filter((entry) => entry.group === group && !kindOwned.includes(entry));
    if (properties.length > 0) groups.push({ group, properties });
  }
  return {
    groups,
    kindOwned,
    kindSectionApplies: applicable.some((entry) => KIND_OWNED_PROPERTIES.includes(entry.name)),
    notApplicable: STYLE_CATALOGUE.filter(
      (entry) => availability.get(entry)?.applicable !== true && declares(element.style, entry.name),
    ),
  };
}

// ---- Publishing ------------------------------------------------------------------------------------------

export const PUBLISH_INHERITED_SENTENCE =
  'The browser already inherits this property, so publishing it would be a second way to do what the browser already does.';
export const PUBLISH_MODEL_OWNED_SENTENCE =
  'The element’s kind decides this value, so it is not in the style bag and there is nothing here to publish.';

/** Why the property cannot be published from this element, or null. */
export function publishRefusalSentence(element: Pick<Element, 'type' | 'kind'>, property: string): string | null {
  if (!isPublishableProperty(property)) return PUBLISH_INHERITED_SENTENCE;
  const entry = propertyEntry(property);
  if (entry !== undefined && propertyAvailability(entry, element.type, element.kind).modelOwned)
    return PUBLISH_MODEL_OWNED_SENTENCE;
  return null;
}

// ---- Model-owned values ----------------------------------------------------------------------------------

function firstDisplay(declarations: readonly string[]): string {
  const found = declarations.find((line) => line.trim().startsWith('display:'));
  return found === undefined ? 'block' : found.slice(found.indexOf(':') + 1).trim();
}

function styleText(element: Element, property: string): string | null {
  const value: unknown = element.style?.[property];
  return typeof value === 'string' || typeof value === 'number' ? String(value) : null;
}

/** The value the layout model gives the property for this element. */
export function modelValueFor(element: Element, property: string): string {
  if (property === 'display')
    return firstDisplay(element.kind === 'anchored' ? anchoredDeclarations(element) : flowDeclarationsFor(element));
  if (property === 'position')
    return element.kind === 'anchored' ? 'absolute' : (styleText(element, 'position') ?? 'static');
  const layout = element.layout as { mode?: string; columns?: number } | undefined;
  if (property === 'flex-direction') return (layout?.mode ?? 'stack') === 'row' ? 'row' : 'column';
  if (property === 'grid-template-columns') {
    if (layout?.mode !== 'grid') return 'none';
    const columns =
      typeof layout.columns === 'number' && Number.isFinite(layout.columns) && layout.columns >= 1
        ? Math.floor(layout.columns)
        : DEFAULT_GRID_COLUMNS;
    return `repeat(${columns}, minmax(0, 1fr))`;
  }
  const anchor = element.anchor as Record<string, unknown> | undefined;
  const held = anchor?.[property];
  if (typeof held === 'string' || typeof held === 'number') return String(held);
  return styleText(element, property) ?? propertyEntry(property)?.initial ?? '';
}

export function modelOwnedNote(property: string): string {
  if (property === 'display' || property === 'position')
    return 'The element’s kind decides this value, so it is shown rather than typed.';
  if (property === 'flex-direction' || property === 'grid-template-columns')
    return 'The layout section decides this value, so it is shown rather than typed.';
  return 'The placement section decides this value, so it is shown rather than typed.';
}

// ---- Apply to children -----------------------------------------------------------------------------------

/** The singular for exactly 1, else the plural. */
export function counted(n: number, singular: string, plural: string): string {
  return `${n} ${n === 1 ? singular : plural}`;
}

export function applyReportSentence(report: ApplyToChildrenReport): string {
  const sentences: string[] = [];
  const under = report.roots.length > 0 ? ` under ${report.roots.join(', ')}` : '';
  sentences.push(
    `Applied ${counted(report.properties, 'property', 'properties')} to ${counted(report.descendants, 'descendant', 'descendants')}${under}.`,
  );
  if (report.leftAlone > 0) {
    sentences.push(
      `${counted(report.leftAlone, 'descendant', 'descendants')} already set one of them and ${report.leftAlone === 1 ? 'was' : 'were'} left alone.`,
    );
  }
  if (report.skipped > 0) {
    sentences.push(
      `${counted(report.skipped, 'value was', 'values were')} skipped because that descendant already declared the property.`,
    );
  }
  if (report.snippetDescendants > 0) {
    sentences.push(
      `${report.snippetDescendants} of them ${report.snippetDescendants === 1 ? 'is a snippet element' : 'are snippet elements'}, and a snippet keeps the styling of its own interior.`,
    );
  }
  if (report.insideSnippet > 0) {
    const one = report.insideSnippet === 1;
    sentences.push(
      `${report.insideSnippet} ${one ? 'descendant sits' : 'descendants sit'} inside a placed snippet and ${one ? 'was' : 'were'} left alone, because the snippet's own rules decide the styling there.`,
    );
  }
  return sentences.join(' ');
}

// ---- Cascade inspector -----------------------------------------------------------------------------------

export function propertyLabel(property: string): string {
  return propertyEntry(property)?.label ?? property;
}

export function elementName(tree: ElementTree, id: ElementId): string {
  const element = findElement(tree, id);
  return element === null || element.name === '' ? id : element.name;
}

export function sourceSentence(resolution: StyleResolution, elementId: ElementId): string {
  switch (resolution.source) {
    case 'own':
      return resolution.state !== undefined
        ? `declared on this element for its ${resolution.state} state`
        : 'declared on this element';
    case 'token':
      return resolution.origin === elementId ? 'a token this element declares' : 'published by an ancestor, as a token';
    case 'scope':
      return 'published by an ancestor';
    default:
      return 'nothing declares it';
  }
}

/** The publisher, the elements between it and this element from the top down, then this element. */
export function chainElements(resolution: StyleResolution, elementId: ElementId): ElementId[] {
  const origin = resolution.origin;
  if (origin === null || origin === elementId) return [];
  const entry: ResolutionChainEntry | undefined = resolution.chain.find(
    (each) => each.origin === origin && each.source !== 'initial',
  );
  return [origin, ...[...(entry?.between ?? [])].reverse(), elementId];
}
