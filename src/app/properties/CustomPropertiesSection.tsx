// The element's own CSS custom properties: listed from its style bag, added and removed here.

import { useId, useState } from 'react';

import type { Element } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { Alert, Note, PropertySection } from '../shared/fields';
import { customPropertyRefusal } from '../../services/properties/values';

export function CustomPropertiesSection({ element }: { element: Element }) {
  const nameId = useId();
  const valueId = useId();
  const [name, setName] = useState('');
  const [value, setValue] = useState('');
  const [refused, setRefused] = useState('');
  const style = element.style ?? {};
  const declared = Object.keys(style).filter((property) => property.startsWith('--'));
  const add = () => {
    const trimmedName = name.trim();
    const trimmedValue = value.trim();
    const refusal = customPropertyRefusal(trimmedName, trimmedValue);
    if (refusal !== null) {
      setRefused(refusal);
      return;
    }
    projectStore.getState().setStyle(element.id, { [trimmedName]: trimmedValue });
    setName('');
    setValue('');
    setRefused('');
  };
  return (
    <PropertySection title="Custom properties" testId="props-custom">
      <Note>
        The element's own CSS custom properties, authored and removed here — a dress the cascade and the compile both
        read.
      </Note>
      {declared.length > 0 ? (
        <ul className="props-custom-list">
          {declared.map((property) => (
            <li key={property}>
              <code>{property}</code>
              <span className="props-custom-value">{String(style[property])}</span>
              <button
                type="button"
                aria-label={`Remove ${property}`}
                onClick={() => projectStore.getState().setStyle(element.id, { [property]: null })}
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="props-row">
        <div className="props-field">
          <label htmlFor={nameId}>Property</label>
          <input
            id={nameId}
            type="text"
            placeholder="--thm-bg"
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </div>
        <div className="props-field">
          <label htmlFor={valueId}>Value</label>
          <input
            id={valueId}
            type="text"
            placeholder="var(--mx-bg)"
            value={value}
            onChange={(event) => setValue(event.target.value)}
          />
        </div>
      </div>
      <button type="button" onClick={add}>
        Add property
      </button>
      <Alert text={refused} />
    </PropertySection>
  );
}
