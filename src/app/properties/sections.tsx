// The properties panel's sections in the order they stand. This table is the one place that order is kept:
// a section that joins the panel is a row here, and a row whose section has nothing to offer for the element
// renders nothing.

import type { ReactNode } from 'react';

import type { Element, ElementTree } from '../../ir/types';
import type { SnippetMap } from '../../store/projectStore';
import { BehaviourSection, hasBehaviourSection } from './BehaviourSection';
import { ContentSection } from './ContentSection';
import { CustomPropertiesSection } from './CustomPropertiesSection';
import { FormFieldsSection } from './FormFieldsSection';
import { IdentitySection } from './IdentitySection';
import { planForElement } from '../../services/styles/plan';
import {
  ElementKindSection,
  FreeBoxSection,
  hasLayoutSection,
  isFreeBox,
  LayoutSection,
  PlacementSection,
} from './KindSections';
import { declaredRegionsFor, RegionSection } from './RegionSection';
import { SnippetSection } from './SnippetSection';
import { ElementBindingsSection } from '../bindings/BindingsList';
import { ElementStyleSections } from '../styles/ElementStyleSections';

export interface SectionContext {
  element: Element;
  tree: ElementTree;
  snippets: SnippetMap;
}

export interface SectionEntry {
  id: string;
  render(context: SectionContext): ReactNode;
}

export const PROPERTY_SECTIONS: readonly SectionEntry[] = [
  { id: 'identity', render: ({ element }) => <IdentitySection element={element} /> },
  { id: 'content', render: ({ element }) => <ContentSection element={element} /> },
  // Snippet parameters, Consent and Library: one row, as the library's capture dialog lives inside it.
  { id: 'snippet', render: ({ element }) => <SnippetSection element={element} /> },
  {
    id: 'region',
    render: ({ element, tree, snippets }) => {
      const regions = declaredRegionsFor(tree, snippets, element);
      return regions === null ? null : <RegionSection element={element} regions={regions} />;
    },
  },
  { id: 'custom-properties', render: ({ element }) => <CustomPropertiesSection element={element} /> },
  {
    id: 'element-kind',
    render: ({ element }) => {
      const plan = planForElement(element);
      return plan.kindSectionApplies ? <ElementKindSection element={element} plan={plan} /> : null;
    },
  },
  { id: 'layout', render: ({ element }) => (hasLayoutSection(element) ? <LayoutSection element={element} /> : null) },
  { id: 'free-box', render: ({ element }) => (isFreeBox(element) ? <FreeBoxSection element={element} /> : null) },
  /**
   * The style groups with their token fields, "Not applicable to this element", "Apply to children" and "Where
   * this value comes from", after the free box and before Behaviour. A free box shows none of them (its own
   * section above is its whole style).
   */
  {
    id: 'style-groups',
    render: ({ element }) => (isFreeBox(element) ? null : <ElementStyleSections elementId={element.id} />),
  },
  {
    id: 'behaviour',
    render: ({ element }) => (hasBehaviourSection(element) ? <BehaviourSection element={element} /> : null),
  },
  {
    id: 'form-fields',
    render: ({ element }) => (element.type === 'form' ? <FormFieldsSection element={element} /> : null),
  },
  // The element's own linked actions; each opens its configuration, which then takes the panel.
  { id: 'linked-actions', render: ({ element }) => <ElementBindingsSection element={element} /> },
  {
    id: 'placement',
    render: ({ element }) => (element.kind === 'anchored' ? <PlacementSection element={element} /> : null),
  },
];
