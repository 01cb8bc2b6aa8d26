// Which named region of its snippet host a child is filled into.

import { useId, useState } from 'react';

import type { Element, ElementTree } from '../../ir/types';
import { ownValue } from '../../ir/own';
import { findElement } from '../../ir/walk';
import { projectStore, type SnippetMap } from '../../store/projectStore';
import { Alert, Note, PropertySection } from '../shared/fields';

/** The regions the element's host declares, or null when it shows no region section. */
export function declaredRegionsFor(tree: ElementTree, snippets: SnippetMap, element: Element): string[] | null {
  if (element.parent === undefined) return null;
  const parent = findElement(tree, element.parent);
  if (parent === null || parent.type !== 'snippet' || parent.snippetId === undefined) return null;
  const record = ownValue(snippets, parent.snippetId);
  const regions = record?.regions ?? [];
  return regions.length === 0 ? null : regions.map((region) => region.name);
}

export function RegionSection({ element, regions }: { element: Element; regions: readonly string[] }) {
  const id = useId();
  const [refused, setRefused] = useState('');
  const current = element.region ?? '';
  const stale = current !== '' && !regions.includes(current);
  const choose = (name: string) => {
    const outcome = projectStore.getState().setElementRegion(element.id, name === '' ? null : name);
    setRefused(outcome.refused);
  };
  return (
    <PropertySection title="Region" testId="props-region">
      <Note>This record's host declares named regions; the compile fills this record into the one chosen.</Note>
      <div className="props-field">
        <label htmlFor={id}>Placed into</label>
        <select
          id={id}
          data-testid="props-region-select"
          value={current}
          onChange={(event) => choose(event.target.value)}
        >
          <option value="">No region — the host's ordinary children slot</option>
          {regions.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
          {stale ? <option value={current}>{`${current} — no longer declared`}</option> : null}
        </select>
      </div>
      <Alert text={refused} />
    </PropertySection>
  );
}
