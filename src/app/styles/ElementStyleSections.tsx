// The style sections of the properties panel for one element, in the panel's order: the style groups, the
// declarations that no longer apply, "Apply to children" and the cascade inspector. They read the element
// from the project store themselves, so the panel mounts them with the element's id alone.

import type { ReactNode } from 'react';

import type { ElementId } from '../../ir/types';
import { useElementApartFromParams } from '../shared/apartFromParams';
import { ApplyToChildrenSection, CascadeInspector } from './CascadeInspector';
import { NotApplicableSection, StyleGroups } from './StyleGroups';
import './styleSections.css';

export function ElementStyleSections({ elementId }: { elementId: ElementId }): ReactNode {
  // The style controls never show parameter values: typing in a parameter field leaves them as they are.
  const element = useElementApartFromParams(elementId);
  if (element === null) return null;
  return (
    <div className="element-style-sections">
      <StyleGroups element={element} />
      <NotApplicableSection element={element} />
      <ApplyToChildrenSection element={element} />
      <CascadeInspector element={element} />
    </div>
  );
}
