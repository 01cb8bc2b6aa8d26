// The properties panel: every control the selected element has, and nothing else. It reads the selection
// from the project store, so a click on the canvas or in the layers panel lands here without knowing of it;
// every control writes through a store action, never into the preview.

import { Fragment, useDeferredValue, useRef, useState } from 'react';

import { findElement } from '../../ir/walk';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { findBinding } from '../../bindings';
import { BindingPanel } from '../bindings/BindingPanel';
import { useBindingUi } from '../../services/bindings/bindingUi';
import { Icon } from '../marks/Icon';
import { Alert } from '../shared/fields';
import { usePropertySections } from './sectionsCode';
import { useSteadyField } from './steadyAnchor';
import { useTreeApartFromParams } from '../shared/apartFromParams';
import './properties.css';

export const NOTHING_SELECTED = 'Nothing is selected. Click an element on the canvas or in the layers panel.';
export const ROOT_PAGE_TITLE = 'The page root is the whole page; duplicate the page instead.';

export function PropertiesPanel() {
  // A newly selected element's controls are built in a later render that gives way to other work: building them
  // all at once held the window, and with it the canvas's answer to the drop that selected a new element, for
  // tens of milliseconds. Edits of the selected element are not deferred.
  const selection = useDeferredValue(useProjectStore((s) => s.selection));
  // The parameter form reads the values it shows itself: an edit of them alone re-renders none of the panel.
  const tree = useTreeApartFromParams(selection[0]);
  const snippets = useProjectStore((s) => s.snippets);
  const activePageId = useProjectStore((s) => s.activePageId);
  const [pageRefusal, setPageRefusal] = useState({ id: '', text: '' });
  const sections = usePropertySections(selection.length > 0);
  // One section element for every view, so the field under the pointer is held steady across all of them.
  const panel = useRef<HTMLElement | null>(null);
  useSteadyField(panel);
  // The linked-action view of a chosen binding takes the panel before the element.
  const chosenBinding = useBindingUi((s) => s.selectedBindingId);
  const bound = chosenBinding === null ? null : findBinding(tree, chosenBinding);
  if (bound !== null) {
    return (
      <section ref={panel} className="props-panel" aria-label="Properties">
        <h2>
          <Icon name="adjustments-horizontal" decorative />
          Properties
        </h2>
        <BindingPanel key={bound.binding.id} binding={bound.binding} />
      </section>
    );
  }
  const element = selection.length === 0 ? null : findElement(tree, selection[0]);
  if (element === null) {
    return (
      <section ref={panel} className="props-panel" aria-label="Properties">
        <h2>
          <Icon name="adjustments-horizontal" decorative />
          Properties
        </h2>
        <p className="props-note" role="status">
          {NOTHING_SELECTED}
        </p>
      </section>
    );
  }
  const isRoot = element.parent === undefined;
  const createPage = () => {
    const outcome = projectStore.getState().createPageFromElement(activePageId, element.id);
    setPageRefusal({ id: element.id, text: outcome.ok ? '' : outcome.refused });
  };
  const context = { element, tree, snippets };
  return (
    <section ref={panel} className="props-panel" aria-label="Properties">
      <h2>
        <Icon name="adjustments-horizontal" decorative />
        Properties
      </h2>
      <p className="props-kind-label" data-testid="props-kind-label">
        {element.kind === 'anchored' ? 'Anchored element' : 'Flow element'}
      </p>
      <button type="button" disabled={isRoot} title={isRoot ? ROOT_PAGE_TITLE : undefined} onClick={createPage}>
        Create page from element
      </button>
      <Alert text={pageRefusal.id === element.id ? pageRefusal.text : ''} />
      {/* Keyed by element: no draft, refusal or open picker of one element is ever shown on the next. */}
      <Fragment key={element.id}>
        {sections?.map((section) => (
          <Fragment key={section.id}>{section.render(context)}</Fragment>
        ))}
      </Fragment>
    </section>
  );
}
