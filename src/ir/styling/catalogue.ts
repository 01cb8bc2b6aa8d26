// The styleable property catalogue: the one registry of what the properties panel may write, where each
// property applies, which tokens it takes, the browser's initial value, whether the browser inherits it and
// whether the layout model owns it. The compiler reads it too, so it imports nothing at run time.

import type { ElementType } from '../ids';
import type { ElementKind, TokenKind } from '../types';

export const STYLE_GROUPS = ['box', 'background', 'typography', 'effects', 'size', 'flow'] as const;
export type StyleGroup = (typeof STYLE_GROUPS)[number];

export type StyleEditor = 'text' | 'colour' | 'number' | 'length' | 'choice' | 'token';

export interface StyleableProperty {
  name: string;
  label: string;
  group: StyleGroup;
  editor: StyleEditor;
  appliesTo: readonly ElementType[];
  tokenKinds: readonly TokenKind[];
  initial: string;
  inherited: boolean;
  /** The compiler emits it from the layout model, not from the style map. */
  modelOwned: boolean;
  /** The model owns it for this kind only; absent means for both. */
  modelOwnedOn?: ElementKind;
  flowOnly?: boolean;
  anchoredOnly?: boolean;
}

export interface PropertyAvailability {
  /** The property belongs to this element and is shown at all. */
  applicable: boolean;
  /** The panel may write it as a declared value. */
  editable: boolean;
  /** The model owns the value; the panel shows it read-only. */
  modelOwned: boolean;
}

const ALL_TYPES: readonly ElementType[] = [
  'div',
  'section',
  'nav',
  'header',
  'footer',
  'main',
  'text',
  'button',
  'image',
  'list',
  'form',
  'snippet',
  'divider',
  'icon',
  'video',
  'link',
];

/** Kept equal to the tree's own container list (a test holds them together); no import, no cycle. */
export const CATALOGUE_CONTAINER_TYPES: readonly ElementType[] = [
  'div',
  'section',
  'nav',
  'header',
  'footer',
  'main',
  'form',
  'snippet',
];

const NO_TEXT: ReadonlySet<ElementType> = new Set<ElementType>(['image', 'divider', 'icon', 'video']);
const TEXT_TYPES: readonly ElementType[] = ALL_TYPES.filter((type) => !NO_TEXT.has(type));

type Applies = 'all' | 'containers' | 'text';
type Model = '-' | 'owned' | 'owned-anchored' | 'owned-anchored-anchored-only' | 'flow-only';

// name, label, group, editor, applies to, token kinds, initial, inherited, model and kind
type Row = [string, string, StyleGroup, StyleEditor, Applies, TokenKind[], string, boolean, Model];

const ROWS: Row[] = [
  ['padding', 'Padding', 'box', 'length', 'all', ['length'], '0px', false, '-'],
  ['margin', 'Margin', 'box', 'length', 'all', ['length'], '0px', false, '-'],
  ['gap', 'Gap between children', 'box', 'length', 'containers', ['length'], 'normal', false, '-'],
  ['border-width', 'Border width', 'box', 'length', 'all', ['length'], 'medium', false, '-'],
  ['border-style', 'Border style', 'box', 'choice', 'all', [], 'none', false, '-'],
  ['border-color', 'Border colour', 'box', 'colour', 'all', ['color'], 'currentcolor', false, '-'],
  ['border-radius', 'Border radius', 'box', 'length', 'all', ['radius'], '0px', false, '-'],
  ['outline-width', 'Outline width', 'box', 'length', 'all', ['length'], 'medium', false, '-'],
  ['outline-style', 'Outline style', 'box', 'choice', 'all', [], 'none', false, '-'],
  ['outline-color', 'Outline colour', 'box', 'colour', 'all', ['color'], 'currentcolor', false, '-'],
  ['box-shadow', 'Box shadow', 'box', 'text', 'all', ['shadow'], 'none', false, '-'],
  ['opacity', 'Opacity', 'box', 'number', 'all', ['number'], '1', false, '-'],
  ['left', 'Left', 'box', 'length', 'all', [], 'auto', false, 'owned-anchored-anchored-only'],
  ['top', 'Top', 'box', 'length', 'all', [], 'auto', false, 'owned-anchored-anchored-only'],
  ['background-color', 'Background colour', 'background', 'colour', 'all', ['color'], 'transparent', false, '-'],
  ['backdrop-filter', 'Backdrop filter', 'background', 'text', 'all', ['other'], 'none', false, '-'],
  ['background-image', 'Background image', 'background', 'text', 'all', ['other'], 'none', false, '-'],
  ['background-size', 'Background size', 'background', 'choice', 'all', [], 'auto', false, '-'],
  ['background-position', 'Background position', 'background', 'text', 'all', [], '0% 0%', false, '-'],
  ['background-repeat', 'Background repeat', 'background', 'choice', 'all', [], 'repeat', false, '-'],
  ['color', 'Text colour', 'typography', 'colour', 'text', ['color'], 'canvastext', true, '-'],
  ['font-family', 'Font family', 'typography', 'choice', 'text', ['font-family'], 'serif', true, '-'],
  ['font-size', 'Font size', 'typography', 'length', 'text', ['length'], 'medium', true, '-'],
  ['font-weight', 'Font weight', 'typography', 'choice', 'text', ['font-weight'], 'normal', true, '-'],
  ['font-style', 'Font style', 'typography', 'choice', 'text', [], 'normal', true, '-'],
  ['line-height', 'Line height', 'typography', 'number', 'text', ['length', 'number'], 'normal', true, '-'],
  ['letter-spacing', 'Letter spacing', 'typography', 'length', 'text', ['length', 'number'], 'normal', true, '-'],
  ['text-align', 'Text alignment', 'typography', 'choice', 'text', [], 'start', true, '-'],
  ['text-transform', 'Text transform', 'typography', 'choice', 'text', [], 'none', true, '-'],
  ['text-decoration-line', 'Text decoration', 'typography', 'choice', 'text', [], 'none', false, '-'],
  [
    'text-decoration-color',
    'Text decoration colour',
    'typography',
    'colour',
    'text',
    ['color'],
    'currentcolor',
    false,
    '-',
  ],
  ['text-decoration-style', 'Text decoration style', 'typography', 'choice', 'text', [], 'solid', false, '-'],
  ['text-indent', 'Text indent', 'typography', 'length', 'text', [], '0px', true, '-'],
  ['white-space', 'White space', 'typography', 'choice', 'text', [], 'normal', true, '-'],
  ['transition', 'Transition', 'effects', 'text', 'all', ['other'], 'all 0s ease 0s', false, '-'],
  ['transform', 'Transform', 'effects', 'text', 'all', ['other'], 'none', false, '-'],
  ['filter', 'Filter', 'effects', 'text', 'all', ['other'], 'none', false, '-'],
  ['cursor', 'Cursor', 'effects', 'choice', 'all', [], 'auto', true, '-'],
  ['visibility', 'Visibility', 'effects', 'choice', 'all', [], 'visible', true, '-'],
  ['pointer-events', 'Pointer events', 'effects', 'choice', 'all', [], 'auto', true, '-'],
  ['overflow', 'Overflow', 'effects', 'choice', 'all', [], 'visible', false, '-'],
  ['z-index', 'Layer order', 'effects', 'number', 'all', ['number'], 'auto', false, '-'],
  ['aspect-ratio', 'Aspect ratio', 'size', 'text', 'all', [], 'auto', false, '-'],
  ['width', 'Width', 'size', 'length', 'all', ['length'], 'auto', false, 'owned-anchored'],
  ['height', 'Height', 'size', 'length', 'all', ['length'], 'auto', false, 'owned-anchored'],
  ['min-width', 'Minimum width', 'size', 'length', 'all', ['length'], 'auto', false, 'flow-only'],
  ['max-width', 'Maximum width', 'size', 'length', 'all', ['length'], 'none', false, 'flow-only'],
  ['min-height', 'Minimum height', 'size', 'length', 'all', ['length'], 'auto', false, 'flow-only'],
  ['max-height', 'Maximum height', 'size', 'length', 'all', ['length'], 'none', false, 'flow-only'],
  ['display', 'Display', 'flow', 'text', 'all', [], 'inline', false, 'owned-anchored'],
  ['position', 'Position', 'flow', 'choice', 'all', [], 'static', false, 'owned-anchored'],
  ['flex-direction', 'Flex direction', 'flow', 'choice', 'containers', [], 'row', false, 'owned'],
  ['grid-template-columns', 'Grid columns', 'flow', 'text', 'containers', [], 'none', false, 'owned'],
  ['justify-content', 'Justify content', 'flow', 'choice', 'containers', [], 'normal', false, '-'],
  ['align-items', 'Align items', 'flow', 'choice', 'containers', [], 'normal', false, '-'],
  ['align-self', 'Align self', 'flow', 'choice', 'containers', [], 'auto', false, '-'],
  ['flex-wrap', 'Flex wrap', 'flow', 'choice', 'containers', [], 'nowrap', false, '-'],
  ['flex-grow', 'Flex grow', 'flow', 'number', 'containers', ['number'], '0', false, '-'],
  ['flex-shrink', 'Flex shrink', 'flow', 'number', 'containers', ['number'], '1', false, '-'],
  ['order', 'Order', 'flow', 'number', 'containers', ['number'], '0', false, '-'],
  ['row-gap', 'Row gap', 'flow', 'length', 'containers', ['length'], 'normal', false, '-'],
  ['column-gap', 'Column gap', 'flow', 'length', 'containers', ['length'], 'normal', false, '-'],
];

function entryFromRow(row: Row): StyleableProperty {
  const [name, label, group, editor, applies, tokenKinds, initial, inherited, model] = row;
  const appliesTo = applies === 'all' ? ALL_TYPES : applies === 'containers' ? CATALOGUE_CONTAINER_TYPES : TEXT_TYPES;
  const entry: StyleableProperty = {
    name,
    label,
    group,
    editor,
    appliesTo,
    tokenKinds: Object.freeze(tokenKinds),
    initial,
    inherited,
    modelOwned: model.startsWith('owned'),
  };
  if (model.startsWith('owned-anchored')) entry.modelOwnedOn = 'anchored';
  if (model === 'owned-anchored-anchored-only') entry.anchoredOnly = true;
  if (model === 'flow-only') entry.flowOnly = true;
  return Object.freeze(entry);
}

export const STYLE_CATALOGUE: readonly StyleableProperty[] = Object.freeze(ROWS.map(entryFromRow));

export const MODEL_OWNED_PROPERTIES: readonly StyleableProperty[] = Object.freeze(
  STYLE_CATALOGUE.filter((entry) => entry.modelOwned),
);

// A Map, so that a name such as "__proto__" or "constructor" finds nothing.
const BY_NAME: ReadonlyMap<string, StyleableProperty> = new Map(STYLE_CATALOGUE.map((entry) => [entry.name, entry]));

/** The entry, or undefined when the catalogue does not name the property. */
export function propertyEntry(name: string): StyleableProperty | undefined {
  return BY_NAME.get(name);
}

export function propertiesInGroup(group: StyleGroup): StyleableProperty[] {
  return STYLE_CATALOGUE.filter((entry) => entry.group === group);
}

/** The type-level answer; the element's kind is not considered. */
export function propertiesForElement(type: ElementType): StyleableProperty[] {
  return STYLE_CATALOGUE.filter((entry) => appliesToElement(entry, type));
}

export function propertiesAcceptingTokenKind(kind: TokenKind): StyleableProperty[] {
  return STYLE_CATALOGUE.filter((entry) => entry.tokenKinds.includes(kind));
}

export function appliesToElement(entry: StyleableProperty, type: ElementType): boolean {
  return entry.appliesTo.includes(type);
}

export function propertyAvailability(
  entry: StyleableProperty,
  type: ElementType,
  kind: ElementKind,
): PropertyAvailability {
  const matchesKind =
    !(entry.flowOnly === true && kind === 'anchored') && !(entry.anchoredOnly === true && kind === 'flow');
  const applicable = appliesToElement(entry, type) && matchesKind;
  const owned = entry.modelOwned && (entry.modelOwnedOn === undefined || entry.modelOwnedOn === kind);
  return { applicable, editable: applicable && !owned, modelOwned: applicable && owned };
}
