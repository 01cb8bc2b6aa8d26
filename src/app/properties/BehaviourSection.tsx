// What a button or a form does: the button's type, the form's target and method.

import type { Element } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { Alert, ChoiceField, LiveField, PropertySection } from '../shared/fields';
import { useState } from 'react';
import { scriptAddressRefusal } from '../../services/properties/values';

const propOf = (element: Element, key: string): string => {
  const value = (element.props as Record<string, unknown>)[key];
  return typeof value === 'string' ? value : '';
};

export function hasBehaviourSection(element: Element): boolean {
  return element.type === 'button' || element.type === 'form';
}

function FormBehaviour({ element }: { element: Element }) {
  const [refused, setRefused] = useState('');
  return (
    <>
      <LiveField
        label="Submits to"
        testId="props-form-action"
        placeholder="/subscribe"
        gestureLabel="edit form action"
        value={propOf(element, 'action')}
        write={(text) => {
          const refusal = scriptAddressRefusal(text, 'A form target');
          setRefused(refusal ?? '');
          if (refusal === null) projectStore.getState().setProps(element.id, { action: text });
        }}
      />
      <Alert text={refused} />
      <ChoiceField
        element={element}
        testId="props-form-method"
        label="Method"
        choices={[
          ['get', 'GET'],
          ['post', 'POST'],
        ]}
        value={propOf(element, 'method') || 'post'}
        onChoose={(method) => projectStore.getState().setProps(element.id, { method })}
      />
    </>
  );
}

export function BehaviourSection({ element }: { element: Element }) {
  if (element.type === 'button') {
    return (
      <PropertySection title="Behaviour" testId="props-behaviour">
        <ChoiceField
          element={element}
          testId="props-button-type"
          label="Button type"
          choices={[
            ['button', 'Ordinary button'],
            ['submit', 'Submits the form it is inside'],
            ['reset', 'Resets the form it is inside'],
          ]}
          value={propOf(element, 'buttonType') || 'button'}
          onChoose={(buttonType) => projectStore.getState().setProps(element.id, { buttonType })}
        />
      </PropertySection>
    );
  }
  if (element.type === 'form') {
    return (
      <PropertySection title="Behaviour" testId="props-behaviour">
        <FormBehaviour element={element} />
      </PropertySection>
    );
  }
  return null;
}
