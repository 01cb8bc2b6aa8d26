import { describe, expect, it } from 'vitest';

import type { ElementType } from '../ids';
import type { ElementKind, TokenKind } from '../types';
import { CONTAINER_TYPES } from '../walk';
import {
  appliesToElement,
  CATALOGUE_CONTAINER_TYPES,
  MODEL_OWNED_PROPERTIES,
  propertiesAcceptingTokenKind,
  propertiesForElement,
  propertiesInGroup,
  propertyAvailability,
  propertyEntry,
  STYLE_CATALOGUE,
  STYLE_GROUPS,
  type StyleableProperty,
} from './catalogue';

function entry(name: string): StyleableProperty {
  const found = propertyEntry(name);
  if (found === undefined) throw new Error(`${name} is not catalogued`);
  return found;
}

const names = (entries: readonly StyleableProperty[]) => entries.map((e) => e.name);

describe('the catalogue', () => {
  it('holds 62 distinct properties, grouped in the panel order', () => {
    expect(STYLE_CATALOGUE).toHaveLength(62);
    expect(new Set(names(STYLE_CATALOGUE)).size).toBe(62);
    expect(STYLE_CATALOGUE[0].name).toBe('padding');
    expect(STYLE_CATALOGUE[61].name).toBe('column-gap');
    const groupIndexes = STYLE_CATALOGUE.map((e) => STYLE_GROUPS.indexOf(e.group));
    expect(groupIndexes.every((index, i) => index >= 0 && (i === 0 || index >= groupIndexes[i - 1]))).toBe(true);
  });

  it('lists the same containers as the tree', () => {
    expect([...CATALOGUE_CONTAINER_TYPES]).toEqual([...CONTAINER_TYPES]);
  });

  // name, label, group, editor, applies to, token kinds, initial, inherited, model facts
  it.each([
    ['padding', 'Padding', 'box', 'length', 'all', ['length'], '0px', false, {}],
    ['gap', 'Gap between children', 'box', 'length', 'containers', ['length'], 'normal', false, {}],
    ['border-color', 'Border colour', 'box', 'colour', 'all', ['color'], 'currentcolor', false, {}],
    [
      'left',
      'Left',
      'box',
      'length',
      'all',
      [],
      'auto',
      false,
      { modelOwned: true, modelOwnedOn: 'anchored', anchoredOnly: true },
    ],
    ['color', 'Text colour', 'typography', 'colour', 'text', ['color'], 'canvastext', true, {}],
    ['font-family', 'Font family', 'typography', 'choice', 'text', ['font-family'], 'serif', true, {}],
    ['line-height', 'Line height', 'typography', 'number', 'text', ['length', 'number'], 'normal', true, {}],
    ['text-decoration-line', 'Text decoration', 'typography', 'choice', 'text', [], 'none', false, {}],
    ['transition', 'Transition', 'effects', 'text', 'all', ['other'], 'all 0s ease 0s', false, {}],
    ['z-index', 'Layer order', 'effects', 'number', 'all', ['number'], 'auto', false, {}],
    [
      'width',
      'Width',
      'size',
      'length',
      'all',
      ['length'],
      'auto',
      false,
      { modelOwned: true, modelOwnedOn: 'anchored' },
    ],
    ['max-height', 'Maximum height', 'size', 'length', 'all', ['length'], 'none', false, { flowOnly: true }],
    ['display', 'Display', 'flow', 'text', 'all', [], 'inline', false, { modelOwned: true, modelOwnedOn: 'anchored' }],
    ['flex-direction', 'Flex direction', 'flow', 'choice', 'containers', [], 'row', false, { modelOwned: true }],
    ['grid-template-columns', 'Grid columns', 'flow', 'text', 'containers', [], 'none', false, { modelOwned: true }],
    ['order', 'Order', 'flow', 'number', 'containers', ['number'], '0', false, {}],
  ] as const)('%s', (name, label, group, editor, applies, tokenKinds, initial, inherited, model) => {
    const found = entry(name);
    const appliesTo: readonly string[] =
      applies === 'all'
        ? [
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
          ]
        : applies === 'containers'
          ? CONTAINER_TYPES
          : ['div', 'section', 'nav', 'header', 'footer', 'main', 'text', 'button', 'list', 'form', 'snippet', 'link'];
    expect(found).toEqual({
      name,
      label,
      group,
      editor,
      appliesTo,
      tokenKinds,
      initial,
      inherited,
      modelOwned: false,
      ...model,
    });
  });

  it('names model ownership exactly for the layout-driven properties', () => {
    expect(names(MODEL_OWNED_PROPERTIES)).toEqual([
      'left',
      'top',
      'width',
      'height',
      'display',
      'position',
      'flex-direction',
      'grid-template-columns',
    ]);
  });

  it('answers nothing for names it does not hold, however they are spelt', () => {
    for (const name of ['made-up', '__proto__', 'constructor', 'toString', 'Padding', ' padding', '--mx-brand']) {
      expect(propertyEntry(name), name).toBeUndefined();
    }
  });

  it('cannot be changed by a reader', () => {
    expect(Object.isFrozen(STYLE_CATALOGUE)).toBe(true);
    expect(Object.isFrozen(entry('padding'))).toBe(true);
  });
});

describe('catalogue queries', () => {
  it('filters by group in catalogue order', () => {
    expect(names(propertiesInGroup('size'))).toEqual([
      'aspect-ratio',
      'width',
      'height',
      'min-width',
      'max-width',
      'min-height',
      'max-height',
    ]);
  });

  it.each([
    ['number', ['opacity', 'line-height', 'letter-spacing', 'z-index', 'flex-grow', 'flex-shrink', 'order']],
    ['radius', ['border-radius']],
    ['shadow', ['box-shadow']],
    ['font-weight', ['font-weight']],
    ['other', ['backdrop-filter', 'background-image', 'transition', 'transform', 'filter']],
  ] as Array<[TokenKind, string[]]>)('token kind %s', (kind, expected) => {
    expect(names(propertiesAcceptingTokenKind(kind))).toEqual(expected);
  });

  it('leaves typography off elements that render no text', () => {
    for (const type of ['image', 'divider', 'icon', 'video'] as ElementType[]) {
      expect(
        propertiesForElement(type).some((e) => e.group === 'typography'),
        type,
      ).toBe(false);
      expect(appliesToElement(entry('color'), type)).toBe(false);
    }
    expect(propertiesForElement('button').some((e) => e.name === 'font-size')).toBe(true);
    expect(names(propertiesForElement('text'))).not.toContain('gap');
    expect(names(propertiesForElement('form'))).toContain('gap');
  });
});

describe('propertyAvailability', () => {
  const shown = { applicable: true, editable: true, modelOwned: false };
  const owned = { applicable: true, editable: false, modelOwned: true };
  const absent = { applicable: false, editable: false, modelOwned: false };
  it.each([
    ['width', 'div', 'flow', shown],
    ['width', 'div', 'anchored', owned],
    ['display', 'text', 'flow', shown],
    ['display', 'text', 'anchored', owned],
    ['left', 'div', 'flow', absent],
    ['left', 'div', 'anchored', owned],
    ['min-width', 'image', 'flow', shown],
    ['min-width', 'image', 'anchored', absent],
    ['flex-direction', 'section', 'flow', owned],
    ['flex-direction', 'section', 'anchored', owned],
    ['flex-direction', 'text', 'flow', absent],
    ['gap', 'text', 'flow', absent],
    ['color', 'icon', 'flow', absent],
    ['padding', 'snippet', 'anchored', shown],
  ] as Array<[string, ElementType, ElementKind, object]>)('%s on a %s %s element', (name, type, kind, expected) => {
    expect(propertyAvailability(entry(name), type, kind)).toEqual(expected);
  });
});
