// The page's dependency manifest: every requirement the page's elements declare or pull in through the
// snippets they place, attributed to the elements that asked for it, and every font family and icon the page
// names. Pure; read by the review's rules and the assistant's context. It lives beside the compiler's readers
// of a page's asset uses, which it shares.

import type { ElementId } from '../ir/ids';
import { ownValue } from '../ir/own';
import { placedRecords } from '../ir/place';
import { elementOwner, requirementsByRole, type RequirementOwner } from '../ir/requirements';
import type { DesignToken, ElementTree } from '../ir/types';
import { treeOrder } from '../ir/walk';
import { collectFontFamilyUses, collectIconUses, firstFontFamilyName, namesNoFontFile } from './pageAssets';
import { detectConflicts, type ResolverError } from '../corpus/snippetConflicts';
import {
  dependencyOffering,
  isLinkageRole,
  provisionFor,
  transitiveRequirements,
  type DependencyProvision,
  type TransitiveRequirement,
} from '../corpus/snippetNeeds';
import type { SnippetRegistry } from '../corpus/snippetRecord';

export interface ManifestEntry {
  role: string;
  provision: DependencyProvision;
  how: string;
  linkage: boolean;
  satisfied: boolean;
  owners: RequirementOwner[];
}

export interface ManifestAsset {
  kind: 'font' | 'icon';
  name: string;
  /** Element ids; null for a site token naming the font. */
  owners: Array<ElementId | null>;
}

export interface DependencyManifest {
  entries: ManifestEntry[];
  /** Fonts first, then icons, each in first-use order. */
  assets: ManifestAsset[];
  /** Entries neither satisfied nor linkage, in declaration order. */
  unresolved: ManifestEntry[];
  conflicts: ResolverError[];
}

function entryFor(role: string, linkage: boolean, satisfied: boolean, owners: RequirementOwner[]): ManifestEntry {
  return { role, provision: provisionFor(role), how: dependencyOffering(role).how, linkage, satisfied, owners };
}

/** Font families (merged without case, first spelling kept), then icons (merged by exact name). */
export function manifestAssets(tree: ElementTree, tokens: readonly DesignToken[] = []): ManifestAsset[] {
  const fonts: ManifestAsset[] = [];
  const fontByName = new Map<string, ManifestAsset>();
  for (const use of collectFontFamilyUses(tree, tokens)) {
    const name = firstFontFamilyName(use.value);
    // A var() value is a token reference; the token itself is read with its own family.
    if (namesNoFontFile(name)) continue;
    let asset = fontByName.get(name.toLowerCase());
    if (asset === undefined) {
      asset = { kind: 'font', name, owners: [] };
      fontByName.set(name.toLowerCase(), asset);
      fonts.push(asset);
    }
    if (!asset.owners.includes(use.elementId)) asset.owners.push(use.elementId);
  }
  const icons: ManifestAsset[] = [];
  const iconByName = new Map<string, ManifestAsset>();
  for (const use of collectIconUses(tree)) {
    if (use.name === '') continue;
    let asset = iconByName.get(use.name);
    if (asset === undefined) {
      asset = { kind: 'icon', name: use.name, owners: [] };
      iconByName.set(use.name, asset);
      icons.push(asset);
    }
    if (!asset.owners.includes(use.elementId)) asset.owners.push(use.elementId);
  }
  return [...fonts, ...icons];
}

export function buildManifest(
  tree: ElementTree,
  registry: SnippetRegistry,
  tokens: readonly DesignToken[] = [],
): DependencyManifest {
  const declared = requirementsByRole(tree);
  const declaredRoles = new Set(declared.map((entry) => entry.role));
  // Roles a placed snippet pulls in through another snippet, owned by every element that places it.
  const pulled = new Map<string, RequirementOwner[]>();
  const walks = new Map<string, TransitiveRequirement[]>();
  for (const element of treeOrder(tree)) {
    const snippetId = element.snippetId;
    if (typeof snippetId !== 'string') continue;
    let walk = walks.get(snippetId);
    if (walk === undefined) {
      const record = ownValue(registry, snippetId);
      walk = record === undefined ? [] : transitiveRequirements(record, registry);
      walks.set(snippetId, walk);
    }
    for (const requirement of walk) {
      if (requirement.via.length === 0 || declaredRoles.has(requirement.role) || isLinkageRole(requirement.role))
        continue;
      let owners = pulled.get(requirement.role);
      if (owners === undefined) {
        owners = [];
        pulled.set(requirement.role, owners);
      }
      if (!owners.some((owner) => owner.elementId === element.id)) owners.push(elementOwner(element, false));
    }
  }
  const entries = [
    ...declared.map((entry) => entryFor(entry.role, entry.linkage, entry.satisfied, entry.owners)),
    ...[...pulled].map(([role, owners]) => entryFor(role, false, false, owners)),
  ];
  return {
    entries,
    assets: manifestAssets(tree, tokens),
    unresolved: entries.filter((entry) => !entry.satisfied && !entry.linkage),
    conflicts: detectConflicts(placedRecords(tree, registry)),
  };
}

/** The manifest of a page with nothing declared: what a review reads when the page cannot be walked. */
export function emptyManifest(): DependencyManifest {
  return { entries: [], assets: [], unresolved: [], conflicts: [] };
}
