// The icon picker: a search over the bundled icon set with a preview of each shown name. It answers a name
// only; the caller chooses the variant.

import { useEffect, useMemo, useState } from 'react';

import { iconGeometryKey } from '../../compiler/pageAssets';
import type { SiteIconGeometry } from '../../compiler/types';
import { iconCatalogue } from '../../ipc/client';
import type { IconCatalogueEntry } from '../../ipc/types';
import { resolveIconGeometry } from '../../siteAssets/icons';

export const RESULT_CAP = 200;
export const PAGE_SIZE = 48;

export interface IconPickerProps {
  onChoose(name: string): void;
  onClose(): void;
}

/** Name -> its variants, in first-seen order. */
export function indexCatalogue(catalogue: readonly IconCatalogueEntry[]): Map<string, string[]> {
  const index = new Map<string, string[]>();
  for (const entry of catalogue) {
    const variants = index.get(entry.name);
    if (variants === undefined) index.set(entry.name, [entry.variant]);
    else if (!variants.includes(entry.variant)) variants.push(entry.variant);
  }
  return index;
}

/** Names whose lower-cased form holds the query, once each, in catalogue order, at most RESULT_CAP. */
export function matchingNames(catalogue: readonly IconCatalogueEntry[], query: string): string[] {
  const needle = query.trim().toLowerCase();
  const out: string[] = [];
  const seen = new Set<string>();
  for (const entry of catalogue) {
    if (out.length >= RESULT_CAP) break;
    if (seen.has(entry.name) || !entry.name.toLowerCase().includes(needle)) continue;
    seen.add(entry.name);
    out.push(entry.name);
  }
  return out;
}

function previewVariant(variants: readonly string[] | undefined): string {
  if (variants === undefined || variants.length === 0) return 'outline';
  return variants.includes('outline') ? 'outline' : variants[0];
}

export function IconPreview({ geometry }: { geometry: SiteIconGeometry | undefined }) {
  if (geometry === undefined) return <span className="icon-picker-placeholder" aria-hidden="true" />;
  const paint =
    geometry.fillMode === 'fill'
      ? { fill: 'currentColor', stroke: 'none' }
      : {
          fill: 'none',
          stroke: 'currentColor',
          strokeWidth: 2,
          strokeLinecap: 'round' as const,
          strokeLinejoin: 'round' as const,
        };
  return (
    <svg
      className="icon-picker-preview"
      width={20}
      height={20}
      viewBox={geometry.viewBox}
      aria-hidden="true"
      {...paint}
      // The shapes come from the bundled set, which the application ships and trusts.
      dangerouslySetInnerHTML={{ __html: geometry.elements.join('') }}
    />
  );
}

export function IconPicker({ onChoose, onClose }: IconPickerProps) {
  const [catalogue, setCatalogue] = useState<IconCatalogueEntry[] | null>(null);
  const [query, setQuery] = useState('');
  const [shownCount, setShownCount] = useState(PAGE_SIZE);
  const [geometry, setGeometry] = useState<Record<string, SiteIconGeometry>>({});

  useEffect(() => {
    let live = true;
    void iconCatalogue()
      .then((list) => (Array.isArray(list) ? list : []))
      .catch(() => [])
      .then((list) => {
        if (live) setCatalogue(list);
      });
    return () => {
      live = false;
    };
  }, []);

  const index = useMemo(() => indexCatalogue(catalogue ?? []), [catalogue]);
  const matches = useMemo(() => matchingNames(catalogue ?? [], query), [catalogue, query]);
  const shown = matches.slice(0, shownCount);
  const shownKey = shown.join('\n');

  useEffect(() => {
    if (shownKey === '') return;
    let live = true;
    const uses = shownKey.split('\n').map((name) => ({ name, variant: previewVariant(index.get(name)) }));
    void resolveIconGeometry(uses).then((answer) => {
      if (live) setGeometry((previous) => ({ ...previous, ...answer }));
    });
    return () => {
      live = false;
    };
  }, [shownKey, index]);

  const empty = catalogue !== null && catalogue.length === 0;
  return (
    <div className="icon-picker" role="dialog" aria-label="Choose icon">
      <div className="icon-picker-head">
        <h2>Choose icon</h2>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
      <label className="icon-picker-search">
        Search
        <input
          type="search"
          placeholder="Type part of an icon's name"
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setShownCount(PAGE_SIZE);
          }}
        />
      </label>
      {catalogue === null && <p role="status">The icon catalogue is being read.</p>}
      {empty && <p>The icon catalogue needs the desktop application; a browser tab has no bundled set to read.</p>}
      {catalogue !== null && matches.length === 0 && <p>No icon in the bundled set matches that search.</p>}
      {matches.length >= RESULT_CAP && (
        <p>The search reached the 200 names this list shows. Type more of the name to narrow it.</p>
      )}
      <ul className="icon-picker-list" aria-label="Icons">
        {shown.map((name) => {
          const variants = index.get(name) ?? [];
          return (
            <li key={name} className="icon-picker-row">
              <IconPreview geometry={geometry[iconGeometryKey(name, previewVariant(variants))]} />
              <span className="icon-picker-name">{name}</span>
              {variants.length > 1 && <span className="icon-picker-variants">{variants.join(' and ')}</span>}
              <button type="button" aria-label={`Choose ${name}`} onClick={() => onChoose(name)}>
                Choose
              </button>
            </li>
          );
        })}
      </ul>
      {shown.length < matches.length && (
        <button type="button" onClick={() => setShownCount((count) => count + PAGE_SIZE)}>
          Show more icons
        </button>
      )}
    </div>
  );
}
