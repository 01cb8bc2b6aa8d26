// The drop bands of a snippet that declares regions: one equal row per region over its box, in declared
// order, so a library drag can be dropped into a named region.

import type { ElementTree } from '../../ir/types';
import type { SnippetMap } from '../../store/types';
import { findElement } from '../../ir/walk';
import type { FrameRect } from '../../services/canvas/bridgeMessages';

export interface BandTarget {
  hostId: string;
  regions: string[];
}

export function regionsDeclaredFor(tree: ElementTree, snippets: SnippetMap, id: string): BandTarget | null {
  const element = findElement(tree, id);
  if (element === null || element.type !== 'snippet') return null;
  const snippetId = (element as { snippetId?: unknown }).snippetId;
  if (typeof snippetId !== 'string') return null;
  const record = Object.prototype.hasOwnProperty.call(snippets, snippetId) ? snippets[snippetId] : undefined;
  const regions = record?.regions ?? [];
  if (regions.length === 0) return null;
  return { hostId: element.id, regions: regions.map((r) => r.name) };
}

/** The band under an event target: its host and region, or null. */
export function regionBandFromTarget(target: EventTarget | null): { hostId: string; region: string } | null {
  let node = target as Element | null;
  while (node !== null && typeof node.getAttribute === 'function') {
    if (node.hasAttribute('data-region-band')) {
      const hostId = node.getAttribute('data-host-id') ?? '';
      const region = node.getAttribute('data-region-name') ?? '';
      return hostId !== '' && region !== '' ? { hostId, region } : null;
    }
    node = node.parentElement;
  }
  return null;
}

export function RegionBands({ box, hostId, regions }: { box: FrameRect; hostId: string; regions: readonly string[] }) {
  const rowHeight = regions.length > 0 ? box.height / regions.length : 0;
  return (
    <div className="region-bands">
      {regions.map((region, i) => (
        <div
          key={region}
          className="region-band"
          data-region-band=""
          data-region-name={region}
          data-host-id={hostId}
          style={{ left: box.left, top: box.top + i * rowHeight, width: box.width, height: rowHeight }}
        >
          {region}
        </div>
      ))}
    </div>
  );
}
