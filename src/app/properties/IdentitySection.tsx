// The element's alias (a label the user chooses, committed once per gesture) and its fixed id.

import { useState } from 'react';

import type { Element } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { Alert, DraftField, Note, PropertySection } from '../shared/fields';
import { aliasRefusal } from '../../services/properties/values';

export const STABLE_ID_NOTE =
  'The alias is a label you choose and may repeat. The id is fixed at creation and never changes, not even when the element is renamed, duplicated or moved.';

/** Shown keyed by element id, so a half-typed alias never lands on the next element. */
export function IdentitySection({ element }: { element: Element }) {
  const [refused, setRefused] = useState('');
  const write = (text: string) => {
    const trimmed = text.trim();
    // An emptied alias goes back to the name; so does one that only differs by blanks.
    if (trimmed === '' || trimmed === element.name) {
      setRefused('');
      return;
    }
    const refusal = aliasRefusal(trimmed);
    setRefused(refusal ?? '');
    if (refusal === null) projectStore.getState().renameElement(element.id, trimmed);
  };
  return (
    <PropertySection title="Identity" testId="props-identity">
      <DraftField
        label="Alias"
        testId="props-alias"
        value={element.name}
        write={write}
        options={{ commitOnPause: false }}
      />
      <Alert text={refused} />
      <div className="props-field">
        <span>Stable id</span>
        <code data-testid="props-stable-id">{element.id}</code>
      </div>
      <Note>{STABLE_ID_NOTE}</Note>
    </PropertySection>
  );
}
