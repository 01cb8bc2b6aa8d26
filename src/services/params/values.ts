// What a snippet parameter's control shows and writes: the control for each type, the groups the form is laid
// out in, the value shown at each width, the conversion between a control's text and the parameter's value,
// and the slider bounds. Pure, so the placed form and the library's draft form read one rule.

import type { ParameterV2, SnippetV2 } from '../../corpus/snippetRecord';
import { mobileParameterValue } from '../../ir/mobile';
import { ownValue, setOwn } from '../../ir/own';
import type { JsonObject, JsonValue } from '../../ir/types';

export type ControlKind = 'text' | 'textarea' | 'slider' | 'color' | 'toggle' | 'select' | 'path';

export type ParameterValues = Readonly<Record<string, JsonValue>>;

export interface ParameterGroup {
  group: string;
  parameters: ParameterV2[];
}

export interface SliderBounds {
  min: number;
  max: number;
  step: number;
}

export const GENERAL_GROUP = 'General';
export const DEFAULT_RANGE = 100;
export const DEFAULT_STEP = 1;
export const FALLBACK_HEX = '#000000';

const CONTROL_KINDS: Readonly<Record<ParameterV2['type'], ControlKind>> = {
  string: 'text',
  textarea: 'textarea',
  number: 'slider',
  range: 'slider',
  color: 'color',
  boolean: 'toggle',
  enum: 'select',
  url: 'path',
  asset: 'path',
};

/** The control for a parameter; a type outside the record's set gets a plain text field. */
export function controlKindFor(parameter: Pick<ParameterV2, 'type'>): ControlKind {
  return ownValue(CONTROL_KINDS, parameter.type) ?? 'text';
}

/** Groups in the order of their first parameter, each holding its parameters in record order. */
export function groupedParameters(parameters: readonly ParameterV2[]): ParameterGroup[] {
  const groups: ParameterGroup[] = [];
  const byName = new Map<string, ParameterGroup>();
  for (const parameter of parameters) {
    const trimmed = typeof parameter.group === 'string' ? parameter.group.trim() : '';
    const name = trimmed === '' ? GENERAL_GROUP : parameter.group;
    let group = byName.get(name);
    if (group === undefined) {
      group = { group: name, parameters: [] };
      byName.set(name, group);
      groups.push(group);
    }
    group.parameters.push(parameter);
  }
  return groups;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function desktopValueFor(parameter: ParameterV2, values: ParameterValues): JsonValue {
  const held = ownValue(values, parameter.name);
  if (held !== undefined) return held;
  const fallback = parameter.default;
  if (typeof fallback === 'number' && !Number.isFinite(fallback)) return '';
  return fallback === null || fallback === undefined ? '' : fallback;
}

export function mobileValueFor(
  parameter: ParameterV2,
  values: ParameterValues,
  mobileValues: ParameterValues,
): JsonValue {
  const mobile = mobileParameterValue(parameter, mobileValues);
  return mobile === null ? desktopValueFor(parameter, values) : mobile;
}

export function editedValueFor(
  parameter: ParameterV2,
  values: ParameterValues,
  mobileValues: ParameterValues,
  mobile: boolean,
): JsonValue {
  return mobile ? mobileValueFor(parameter, values, mobileValues) : desktopValueFor(parameter, values);
}

export function hasMobileOverride(parameter: Pick<ParameterV2, 'mobile_override'>): boolean {
  return parameter.mobile_override !== null && parameter.mobile_override !== undefined;
}

export function textFor(value: unknown): string {
  if (value === true) return 'true';
  if (value === false) return 'false';
  if (value === null || value === undefined || typeof value === 'object') return '';
  return String(value);
}

/** The value a control's text stands for; null when a number is still being typed (nothing is written). */
export function valueFromText(parameter: Pick<ParameterV2, 'type'>, text: string): JsonValue | null {
  if (parameter.type === 'boolean') return text === 'true';
  if (parameter.type === 'number' || parameter.type === 'range') {
    const trimmed = text.trim();
    if (trimmed === '') return null;
    const parsed = Number(trimmed);
    return Number.isFinite(parsed) ? parsed : null;
  }
  return text;
}

const SIX_DIGIT_HEX = /^#[0-9a-f]{6}$/;

export function hexFor(value: unknown): string {
  const text = textFor(value).trim().toLowerCase();
  return SIX_DIGIT_HEX.test(text) ? text : FALLBACK_HEX;
}

function boundsAround(parameter: ParameterV2, anchor: unknown): SliderBounds {
  const at = finite(anchor) ? anchor : null;
  const min = finite(parameter.min) ? parameter.min : at === null ? 0 : Math.floor(at / DEFAULT_RANGE) * DEFAULT_RANGE;
  const max = finite(parameter.max)
    ? parameter.max
    : at === null
      ? DEFAULT_RANGE
      : Math.ceil((at + 1) / DEFAULT_RANGE) * DEFAULT_RANGE;
  const step = finite(parameter.step) ? parameter.step : DEFAULT_STEP;
  // + 0 turns a rounded -0 into 0, which a number field would otherwise show as "-0".
  return { min: Math.min(min, max) + 0, max: Math.max(min, max) + 0, step };
}

export function sliderBoundsFor(parameter: ParameterV2): SliderBounds {
  return boundsAround(parameter, parameter.default);
}

export function mobileSliderBoundsFor(parameter: ParameterV2): SliderBounds {
  return boundsAround(parameter, parameter.mobile_override);
}

function withHeld(options: readonly string[], held: string): string[] {
  const list = options.filter((option) => typeof option === 'string');
  return held !== '' && !list.includes(held) ? [...list, held] : list;
}

export function desktopOptionsFor(parameter: ParameterV2, held: string): string[] {
  return withHeld(parameter.options ?? [], held);
}

export function mobileOptionsFor(parameter: ParameterV2): string[] {
  return withHeld(parameter.options ?? [], textFor(parameter.mobile_override));
}

export function recordValuesFor(snippet: Pick<SnippetV2, 'parameters'>): JsonObject {
  const values: JsonObject = {};
  for (const parameter of snippet.parameters ?? []) setOwn(values, parameter.name, desktopValueFor(parameter, {}));
  return values;
}

export function recordMobileValuesFor(snippet: Pick<SnippetV2, 'parameters'>): JsonObject {
  const values: JsonObject = {};
  for (const parameter of snippet.parameters ?? []) {
    if (hasMobileOverride(parameter)) setOwn(values, parameter.name, mobileValueFor(parameter, {}, {}));
  }
  return values;
}
