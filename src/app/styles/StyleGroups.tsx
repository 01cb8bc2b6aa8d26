// The style groups of one element: a section per catalogue group the plan offers, each with a variant row
// that switches its fields between the element's own bag and one state's bag, the property families edited
// as one block, the model-owned values shown read-only and the publish toggle.

import { useMemo, useState, type ReactNode } from 'react';

import { isFreeBox } from '../../ir/freebox';
import { propertyAvailability, propertyEntry, type StyleableProperty, type StyleGroup } from '../../ir/styling';
import type { Element, ElementState, SiteFontRecord } from '../../ir/types';
import { fontFamilyChoicesWith } from '../../siteAssets/fonts';
import { projectStore, useProjectStore } from '../../store/projectStore';
import {
  CHOICE_OPTIONS,
  DECORATION_LINES,
  GROUP_TITLES,
  modelOwnedNote,
  modelValueFor,
  planForElement,
  PROPERTY_FAMILIES,
  publishRefusalSentence,
  VARIANT_LABELS,
  VARIANT_STATES,
} from '../../services/styles/plan';
import { declaredIn, TokenField, writeStyleValue } from './TokenField';

const NO_FONTS: readonly SiteFontRecord[] = [];

export function ModelOwnedProperty({ element, property }: { element: Element; property: string }): ReactNode {
  const label = propertyEntry(property)?.label ?? property;
  const id = `model-owned-${element.id}-${property}`;
  return (
    <div className="token-field model-owned" data-property={property}>
      <label className="token-field-label" htmlFor={id}>
        {label}
      </label>
      <input id={id} type="text" readOnly value={modelValueFor(element, property)} />
      <p className="style-note">{modelOwnedNote(property)}</p>
    </div>
  );
}

export function PublishToggle({ element, property }: { element: Element; property: string }): ReactNode {
  const refusal = publishRefusalSentence(element, property);
  const checked = Array.isArray(element.scope) && element.scope.includes(property);
  return (
    <div className="publish-toggle">
      <label>
        <input
          type="checkbox"
          aria-label={`Publish ${propertyEntry(property)?.label ?? property} to descendants`}
          checked={checked}
          disabled={refusal !== null}
          onChange={(event) => projectStore.getState().setPublishedProperty(element.id, property, event.target.checked)}
        />
        Publish to descendants
      </label>
      {refusal !== null && <p className="style-note">{refusal}</p>}
    </div>
  );
}

function DecorationLines({ element, state }: { element: Element; state?: ElementState }): ReactNode {
  const declared = declaredIn(element, 'text-decoration-line', state) ?? 'none';
  const lines = declared.split(/\s+/).filter((word) => word !== '' && word !== 'none');
  const write = (next: string[]) =>
    writeStyleValue(element.id, 'text-decoration-line', next.length === 0 ? 'none' : next.join(' '), state);
  return (
    <fieldset className="decoration-lines">
      <legend>Text decoration lines</legend>
      <label>
        <input type="checkbox" checked={lines.length === 0} onChange={() => write([])} />
        None
      </label>
      {DECORATION_LINES.map(([value, label]) => (
        <label key={value}>
          <input
            type="checkbox"
            checked={lines.includes(value)}
            onChange={(event) =>
              write(
                event.target.checked
                  ? [...lines.filter((line) => line !== value), value]
                  : lines.filter((line) => line !== value),
              )
            }
          />
          {label}
        </label>
      ))}
    </fieldset>
  );
}

function PropertyField({
  element,
  entry,
  state,
  fonts,
}: {
  element: Element;
  entry: StyleableProperty;
  state?: ElementState;
  fonts: readonly SiteFontRecord[];
}): ReactNode {
  const owned = propertyAvailability(entry, element.type, element.kind).modelOwned;
  if (owned) {
    return (
      <>
        <ModelOwnedProperty element={element} property={entry.name} />
        {state === undefined && <PublishToggle element={element} property={entry.name} />}
      </>
    );
  }
  const choices =
    entry.name === 'font-family' ? fontFamilyChoicesWith(fonts.map((font) => font.family)) : CHOICE_OPTIONS[entry.name];
  return (
    <>
      <TokenField element={element} property={entry.name} label={entry.label} choices={choices} state={state} />
      {state === undefined && <PublishToggle element={element} property={entry.name} />}
    </>
  );
}

function GroupFields({
  element,
  properties,
  state,
  fonts,
}: {
  element: Element;
  properties: readonly StyleableProperty[];
  state?: ElementState;
  fonts: readonly SiteFontRecord[];
}): ReactNode {
  const shown = new Set<string>();
  const out: ReactNode[] = [];
  for (const entry of properties) {
    if (shown.has(entry.name)) continue;
    const family = PROPERTY_FAMILIES.find((each) => each.members.includes(entry.name));
    if (family === undefined) {
      shown.add(entry.name);
      out.push(<PropertyField key={entry.name} element={element} entry={entry} state={state} fonts={fonts} />);
      continue;
    }
    for (const member of family.members) shown.add(member);
    const members: ReactNode[] = [];
    for (const member of family.members) {
      const memberEntry = propertyEntry(member);
      if (memberEntry === undefined || !propertyAvailability(memberEntry, element.type, element.kind).applicable)
        continue;
      if (member === 'text-decoration-line') {
        members.push(
          <div key={member}>
            <DecorationLines element={element} state={state} />
            {state === undefined && <PublishToggle element={element} property={member} />}
          </div>,
        );
      } else
        members.push(<PropertyField key={member} element={element} entry={memberEntry} state={state} fonts={fonts} />);
    }
    out.push(
      <fieldset key={family.id} className="property-family" data-family={family.id}>
        <legend>{family.label}</legend>
        {members}
      </fieldset>,
    );
  }
  return out;
}

function naturalSizeNote(element: Element): string | null {
  if (element.type !== 'image') return null;
  const props = element.props as unknown as Record<string, unknown>;
  const width = props['natural-width'];
  const height = props['natural-height'];
  if (typeof width !== 'number' || typeof height !== 'number') return null;
  return `This image loaded at ${width} by ${height}. A corner drag holds that shape until you declare a ratio of your own.`;
}

function GroupSection({
  element,
  group,
  properties,
  fonts,
}: {
  element: Element;
  group: StyleGroup;
  properties: readonly StyleableProperty[];
  fonts: readonly SiteFontRecord[];
}): ReactNode {
  const [chosen, setChosen] = useState<ElementState | null>(null);
  const state = chosen ?? undefined;
  const title = GROUP_TITLES[group];
  const note = group === 'size' ? naturalSizeNote(element) : null;
  return (
    <section className="style-group" aria-label={title} data-group={group}>
      <h3 className="section-title">{title}</h3>
      <div className="variant-row" role="group" aria-label={`${title} variant`}>
        <span>Variant</span>
        {VARIANT_STATES.map((each) => (
          <label key={each}>
            <input
              type="checkbox"
              checked={chosen === each}
              onChange={() => setChosen(chosen === each ? null : each)}
            />
            {VARIANT_LABELS[each]}
          </label>
        ))}
      </div>
      {chosen !== null && (
        <div className="variant-note">
          <button type="button" onClick={() => projectStore.getState().clearState(element.id, chosen)}>
            {`Remove the ${VARIANT_LABELS[chosen].toLowerCase()} variant`}
          </button>
          <p className="style-note">{`These fields write the ${VARIANT_LABELS[chosen].toLowerCase()} variant. The element's own values are untouched.`}</p>
        </div>
      )}
      {note !== null && <p className="style-note">{note}</p>}
      <GroupFields element={element} properties={properties} state={state} fonts={fonts} />
    </section>
  );
}

export function StyleGroups({ element }: { element: Element }): ReactNode {
  const fonts = useProjectStore((s) => s.site.fonts) ?? NO_FONTS;
  // Once per element object: the panel re-renders on every keystroke of any field.
  const plan = useMemo(() => planForElement(element), [element]);
  if (isFreeBox(element) || plan.groups.length === 0) return null;
  return (
    <div className="style-groups">
      {plan.groups.map(({ group, properties }) => (
        <GroupSection
          key={`${element.id}/${group}`}
          element={element}
          group={group}
          properties={properties}
          fonts={fonts}
        />
      ))}
    </div>
  );
}

export function NotApplicableSection({ element }: { element: Element }): ReactNode {
  const plan = useMemo(() => planForElement(element), [element]);
  if (isFreeBox(element) || plan.notApplicable.length === 0) return null;
  return (
    <section className="style-group" aria-label="Not applicable to this element">
      <h3 className="section-title">Not applicable to this element</h3>
      <p className="style-note">
        These properties are declared on this element but do not apply to it. They stay in the page until you remove
        them.
      </p>
      <ul className="style-list">
        {plan.notApplicable.map((entry) => (
          <li key={entry.name}>
            <span>{entry.label}</span>{' '}
            <input
              type="text"
              readOnly
              aria-label={`${entry.label} declared value`}
              value={declaredIn(element, entry.name) ?? ''}
            />{' '}
            <button
              type="button"
              aria-label={`Remove ${entry.label}`}
              onClick={() => projectStore.getState().setStyle(element.id, { [entry.name]: null })}
            >
              Remove
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
