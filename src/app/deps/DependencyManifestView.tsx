// The Dependencies tab: what the active page needs from outside itself, who asked for it, and the bundled
// fonts and icons it names. Recomputed from the page, the snippet registry and the site's tokens on every
// change; it never writes.

import { useMemo } from 'react';

import { buildManifest, type ManifestAsset, type ManifestEntry } from '../../compiler/dependencyManifest';
import type { ElementTree } from '../../ir/types';
import { findElement } from '../../ir/walk';
import { useProjectStore } from '../../store/projectStore';
import { Icon } from '../marks/Icon';
import { useShownTree } from '../shared/shownTree';
import './dependencyManifest.css';

export const NO_ENTRIES = 'Nothing on this page declares a dependency.';
export const NO_ASSETS = 'This page names no bundled font family and no bundled icon.';

export function provisionLabel(entry: Pick<ManifestEntry, 'linkage' | 'provision'>): string {
  if (entry.linkage) return 'linked action';
  if (entry.provision === 'engine') return 'provided by the engine';
  if (entry.provision === 'host') return 'supplied by the host';
  return 'carried by the page';
}

export function summaryText(entries: number, missing: number): string {
  return `${entries} required · ${missing} missing`;
}

export function pulledInText(entry: Pick<ManifestEntry, 'owners'>): string {
  return `pulled in by ${entry.owners.map((owner) => (owner.elementName.trim() === '' ? owner.elementId : owner.elementName)).join(', ')}`;
}

/** "named by" and the owners: an element by its name, or its id when the name is empty or it is gone. */
export function namedByText(asset: Pick<ManifestAsset, 'owners'>, tree: ElementTree): string {
  const names: string[] = [];
  let token = false;
  for (const owner of asset.owners) {
    if (owner === null) {
      token = true;
      continue;
    }
    const name = findElement(tree, owner)?.name ?? '';
    names.push(name.trim() === '' ? owner : name);
  }
  if (token) names.push('a theme token');
  return `named by ${names.join(', ')}`;
}

export function DependencyManifestView() {
  const tree = useShownTree();
  const snippets = useProjectStore((state) => state.snippets);
  const tokens = useProjectStore((state) => state.site.tokens);
  const manifest = useMemo(() => buildManifest(tree, snippets, tokens), [tree, snippets, tokens]);

  return (
    <section className="dependency-manifest" aria-label="Dependencies">
      <h2 className="panel-header">
        <span className="dependency-title">
          <Icon name="puzzle" size={16} decorative />
          Dependencies
        </span>
        <span className="dependency-summary">{summaryText(manifest.entries.length, manifest.unresolved.length)}</span>
      </h2>
      {manifest.conflicts.map((conflict, i) => (
        <p key={i} className="notice dependency-conflict" role="alert">
          {conflict.message}
        </p>
      ))}
      {manifest.entries.length === 0 ? (
        <p className="notice">{NO_ENTRIES}</p>
      ) : (
        <ul className="dependency-entries">
          {manifest.entries.map((entry) => {
            const missing = !entry.satisfied && !entry.linkage;
            return (
              <li
                key={entry.role}
                className={missing ? 'dependency-entry missing' : 'dependency-entry'}
                data-role={entry.role}
              >
                <span className="dependency-role">
                  <strong>{entry.role}</strong>
                  {missing && <span className="dependency-missing">missing</span>}
                </span>
                <span className="dependency-provision">{provisionLabel(entry)}</span>
                <span className="dependency-how">{entry.how}</span>
                <span className="dependency-owners">{pulledInText(entry)}</span>
              </li>
            );
          })}
        </ul>
      )}
      {manifest.assets.length === 0 ? (
        <p className="notice">{NO_ASSETS}</p>
      ) : (
        <>
          <h3 className="dependency-subheading">Bundled assets this page names</h3>
          <ul className="dependency-assets">
            {manifest.assets.map((asset) => (
              <li key={`${asset.kind}:${asset.name}`} className="dependency-asset">
                <strong>{asset.kind === 'font' ? `font family ${asset.name}` : `icon ${asset.name}`}</strong>
                <span>shipped with the application</span>
                <span className="dependency-owners">{namedByText(asset, tree)}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
