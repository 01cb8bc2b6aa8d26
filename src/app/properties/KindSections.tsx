// Where an element sits rather than how it looks: its kind with the conversion between kinds, the layout a
// container gives its children, a free box's own closed set of values, and an anchored element's placement.

import { useId } from 'react';

import { DEFAULT_GRID_COLUMNS } from '../../compiler/layout';
import { ANCHOR_STRATEGIES, ANCHOR_STRATEGY_LABELS } from '../../ir/convert';
import { isFreeBox } from '../../ir/freebox';
import { propertyEntry } from '../../ir/styling';
import type { AnchorState, AnchorStrategy, Element, LayoutMode } from '../../ir/types';
import { findElement, isContainer } from '../../ir/walk';
import { projectStore } from '../../store/projectStore';
import { modelOwnedNote, modelValueFor, type PropertyPlan } from '../../services/styles/plan';
import { useLiveGesture } from '../shared/drafts';
import { CheckField, ChoiceField, DraftField, LiveField, Note, PropertySection } from '../shared/fields';
import { gridColumnsFromText } from '../../services/properties/values';

export function ModelOwnedProperty({ element, property }: { element: Element; property: string }) {
  const id = useId();
  return (
    <div className="props-field props-model-owned">
      <label htmlFor={id}>{propertyEntry(property)?.label ?? property}</label>
      <input
        id={id}
        type="text"
        readOnly
        value={modelValueFor(element, property)}
        data-testid={`props-owned-${property}`}
      />
      <Note>{modelOwnedNote(property)}</Note>
    </div>
  );
}

export function ElementKindSection({ element, plan }: { element: Element; plan: PropertyPlan }) {
  const store = () => projectStore.getState();
  return (
    <PropertySection title="Element kind" testId="props-kind">
      {plan.kindOwned.map(({ name: property }) => (
        <ModelOwnedProperty key={property} element={element} property={property} />
      ))}
      <Note>
        {plan.kindOwned.length > 0
          ? 'How an element is placed is decided by its kind rather than by a value you type, so the values above are the model’s.'
          : 'How an element is placed is decided by its kind rather than by a value you type.'}
      </Note>
      {element.kind === 'flow' ? (
        <button type="button" onClick={() => store().convertKind(element.id, 'anchored')}>
          Convert to anchored
        </button>
      ) : (
        <button type="button" onClick={() => store().convertKind(element.id, 'flow')}>
          Convert to flow
        </button>
      )}
    </PropertySection>
  );
}

export function hasLayoutSection(element: Element): boolean {
  return isContainer(element.type);
}

export function LayoutSection({ element }: { element: Element }) {
  const id = useId();
  // Typing "12" passes through "1": the burst is one undo step, as in the other live fields.
  const gesture = useLiveGesture('edit grid columns');
  const mode: LayoutMode = element.layout?.mode ?? 'stack';
  const columns = element.layout?.columns ?? DEFAULT_GRID_COLUMNS;
  const choose = (next: string) => {
    const store = projectStore.getState();
    if (next === 'grid') store.setLayout(element.id, { mode: 'grid', columns });
    else store.setLayout(element.id, { mode: next as LayoutMode });
  };
  return (
    <PropertySection title="Layout" testId="props-layout">
      <ChoiceField
        element={element}
        testId="props-layout-mode"
        label="Children are arranged"
        choices={[
          ['stack', 'Stacked, one above another'],
          ['row', 'In a row, side by side'],
          ['grid', 'In a grid'],
        ]}
        value={mode}
        onChoose={choose}
      />
      {mode === 'grid' ? (
        <div className="props-field">
          <label htmlFor={id}>Columns</label>
          <input
            id={id}
            type="number"
            data-testid="props-layout-columns"
            min={1}
            max={12}
            value={columns}
            onChange={(event) => {
              const count = gridColumnsFromText(event.target.value);
              if (count !== null)
                gesture.write(() => projectStore.getState().setLayout(element.id, { mode: 'grid', columns: count }));
            }}
            onBlur={gesture.end}
          />
        </div>
      ) : null}
    </PropertySection>
  );
}

export const FREE_BOX_FIELDS: ReadonlyArray<readonly [property: string, label: string, note?: string]> = [
  ['font-family', 'Font'],
  ['font-size', 'Font size'],
  ['background-color', 'Background'],
  ['opacity', 'Opacity', 'From 0, invisible, to 1, solid.'],
  ['z-index', 'Layer (z)'],
  ['margin', 'Padding outer', "The space outside the box's edge."],
  ['padding', 'Padding inner', "The space between the edge and the box's children."],
  ['border-radius', 'Corner radius'],
  ['border-width', 'Edge width'],
  ['border-color', 'Edge colour'],
];

const SCROLLING_CHOICES = [
  ['', "The page's own scrolling"],
  ['visible', 'Show what overflows'],
  ['hidden', 'Hide what overflows'],
  ['auto', 'Scroll when it overflows'],
  ['scroll', 'Always scrollable'],
] as const;

export { isFreeBox };

export function FreeBoxSection({ element }: { element: Element }) {
  const style = element.style ?? {};
  const write = (property: string) => (text: string) => {
    const trimmed = text.trim();
    projectStore.getState().setStyle(element.id, { [property]: trimmed === '' ? null : trimmed });
  };
  const snap = (element.props as Record<string, unknown>).snap !== false;
  return (
    <PropertySection title="Free box" testId="props-freebox">
      <Note>
        These are the free box's own values. They override the site's settings for this box and publish to its children;
        anything outside this set does not apply to the box.
      </Note>
      {FREE_BOX_FIELDS.map(([property, label, note]) => (
        <div key={property}>
          <DraftField
            label={label}
            testId={`props-freebox-${property}`}
            value={style[property] === undefined ? '' : String(style[property])}
            write={write(property)}
          />
          {note === undefined ? null : <Note>{note}</Note>}
        </div>
      ))}
      <ChoiceField
        element={element}
        testId="props-freebox-overflow"
        label="Scrolling"
        choices={SCROLLING_CHOICES}
        value={style.overflow === undefined ? '' : String(style.overflow)}
        onChoose={(choice) => projectStore.getState().setStyle(element.id, { overflow: choice === '' ? null : choice })}
      />
      <CheckField
        label="Snap this box while moving or resizing"
        testId="props-freebox-snap"
        checked={snap}
        onChange={(checked) => projectStore.getState().setProps(element.id, { snap: checked })}
      />
    </PropertySection>
  );
}

const GEOMETRY = [
  ['left', 'Left'],
  ['top', 'Top'],
  ['width', 'Width'],
  ['height', 'Height'],
] as const;

export function PlacementSection({ element }: { element: Element }) {
  const anchor = element.anchor;
  const write = (key: (typeof GEOMETRY)[number][0]) => (text: string) => {
    const current = projectStore.getState();
    const held = findElement(current.tree, element.id)?.anchor;
    if (held === undefined) return;
    const next: AnchorState = { ...held, [key]: text };
    current.setAnchor(element.id, next);
  };
  return (
    <PropertySection title="Placement" testId="props-placement">
      <ChoiceField
        element={element}
        testId="props-placement-strategy"
        label="Below the design width"
        choices={ANCHOR_STRATEGIES.map((strategy) => [strategy, ANCHOR_STRATEGY_LABELS[strategy]] as const)}
        value={anchor?.strategy ?? 'reflow'}
        onChoose={(strategy) => projectStore.getState().setAnchorStrategy(element.id, strategy as AnchorStrategy)}
      />
      {anchor === undefined ? (
        <Note>This element has no box of its own yet. Converting it to anchored declares one.</Note>
      ) : (
        GEOMETRY.map(([key, label]) => (
          <LiveField
            key={key}
            label={label}
            testId={`props-placement-${key}`}
            gestureLabel={`edit placement ${key}`}
            value={String(anchor[key])}
            write={write(key)}
          />
        ))
      )}
    </PropertySection>
  );
}
