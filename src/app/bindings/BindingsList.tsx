// The page's bindings in the layers panel, one row each in the same order the canvas draws them, so a page's
// behaviour can be read without hunting for lines.

import { useMemo } from 'react';

import { bindingKind, bindingKindSpec, bindingOriginOf, bindingRefsFor, ORIGIN_WORDS, targetsOf } from '../../bindings';
import type { Element } from '../../ir/types';
import { useProjectStore } from '../../store/projectStore';
import { PropertySection } from '../shared/fields';
import { Icon } from '../marks/Icon';
import { useShownTree } from '../shared/shownTree';
import { bindingUiStore, useBindingUi } from '../../services/bindings/bindingUi';
import { elementName } from '../../services/bindings/names';
import './bindings.css';

export const NO_BINDINGS = 'No linked actions yet. Pick the arrow tool and drag from one element to another.';

export function BindingsList() {
  const tree = useShownTree();
  const chosen = useBindingUi((s) => s.selectedBindingId);
  const refs = useMemo(() => bindingRefsFor(tree), [tree]);
  return (
    <section className="bindings-list" aria-label="Linked actions" data-testid="bindings-list">
      <h3>
        Linked actions <span className="bindings-list-count">{refs.length}</span>
      </h3>
      {refs.length === 0 ? (
        <p className="props-note">{NO_BINDINGS}</p>
      ) : (
        <ul className="bindings-list-rows">
          {refs.map((ref) => {
            const spec = bindingKindSpec(bindingKind(ref.binding));
            const targets = targetsOf(ref.binding).map((id) => elementName(tree, id));
            return (
              <li key={ref.binding.id}>
                <button
                  type="button"
                  className="bindings-list-row"
                  aria-current={ref.binding.id === chosen ? 'true' : undefined}
                  data-binding-id={ref.binding.id}
                  onClick={() => bindingUiStore.getState().selectBinding(ref.binding.id)}
                >
                  <span className="bindings-list-swatch" style={{ background: spec.colour }} aria-hidden="true" />
                  <span>
                    {elementName(tree, ref.binding.trigger.element)} {String(ref.binding.trigger.event)}
                  </span>
                  <Icon name="arrow-right" decorative />
                  <span>{targets.length === 0 ? 'nothing' : targets.join(', ')}</span>
                  <span className="bindings-list-meta">
                    {spec.label} · {ORIGIN_WORDS[bindingOriginOf(ref.binding)]}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

/** The selected element's own linked actions in the properties panel; each opens its configuration. */
export function ElementBindingsSection({ element }: { element: Element }) {
  const tree = useProjectStore((s) => s.tree);
  const own = Array.isArray(element.bindings) ? element.bindings : [];
  if (own.length === 0) return null;
  return (
    <PropertySection title="Linked actions" testId="props-linked-actions">
      {own.map((binding) => (
        <button
          key={binding.id}
          type="button"
          className="bindings-list-row"
          onClick={() => bindingUiStore.getState().selectBinding(binding.id)}
        >
          <span
            className="bindings-list-swatch"
            style={{ background: bindingKindSpec(bindingKind(binding)).colour }}
            aria-hidden="true"
          />
          {String(binding.trigger.event)} <Icon name="arrow-right" decorative />{' '}
          {targetsOf(binding)
            .map((id) => elementName(tree, id))
            .join(', ') || 'nothing'}
        </button>
      ))}
    </PropertySection>
  );
}
