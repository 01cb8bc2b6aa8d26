// The files placed snippet records ship beside a page (a record's data slot), the head links that name
// them, and the rule by which a placed record's file replaces the site's own file of the same name.

import { dataFileName, renderDataContent } from '../corpus/dataFiles';
import type { SnippetRegistry, SnippetV2 } from '../corpus/snippetRecord';
import type { TemplateScalar } from '../corpus/templateLanguage';
import { isPlainRecord, ownValue, setOwn } from '../ir/own';
import type { Element, ElementTree } from '../ir/types';
import { compareCodePoints } from '../ir/walk';
import { pageElements } from './pageWalk';
import { fromRoot } from './references';
import type { DataFile, HeadLink } from './types';

export { dataFileName } from '../corpus/dataFiles';

export interface DataFileContribution {
  fileName: string;
  recordId: string;
  content: string;
}

export interface SiteFileResolution<T extends { fileName: string }> {
  siteFiles: T[];
  dataFiles: DataFile[];
  notices: string[];
}

/** The first placement of each record the registry holds, in document order. */
function firstPlacements(
  tree: ElementTree,
  registry: SnippetRegistry | undefined,
): Array<{ element: Element; record: SnippetV2 }> {
  const out: Array<{ element: Element; record: SnippetV2 }> = [];
  if (registry === undefined || registry === null) return out;
  const seen = new Set<string>();
  for (const element of pageElements(tree)) {
    if (element.type !== 'snippet' || typeof element.snippetId !== 'string' || seen.has(element.snippetId)) continue;
    const record = ownValue(registry, element.snippetId);
    if (!isPlainRecord(record)) continue;
    seen.add(element.snippetId);
    out.push({ element, record });
  }
  return out;
}

function dataCodeOf(record: SnippetV2): string | null {
  const source = isPlainRecord(record.code_blocks) ? record.code_blocks.data_code : null;
  return typeof source === 'string' && source.trim() !== '' ? source : null;
}

function scalarParams(element: Element): Record<string, TemplateScalar> {
  const out: Record<string, TemplateScalar> = {};
  const params = isPlainRecord(element.params) ? element.params : {};
  for (const name of Object.keys(params)) {
    const value = params[name];
    if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') setOwn(out, name, value);
  }
  return out;
}

/** One contribution per placed record with a filled data slot, rendered with the placement's values. */
export function collectDataFileContributions(
  tree: ElementTree,
  registry: SnippetRegistry | undefined,
): DataFileContribution[] {
  const out: DataFileContribution[] = [];
  for (const { element, record } of firstPlacements(tree, registry)) {
    const source = dataCodeOf(record);
    if (source === null) continue;
    out.push({
      fileName: dataFileName(record),
      recordId: String(record.id),
      content: renderDataContent(record, source, scalarParams(element)),
    });
  }
  return out;
}

/** Contributions to one name joined by an empty line in placement order, the files sorted by name. */
export function collectDataFiles(tree: ElementTree, registry: SnippetRegistry | undefined): DataFile[] {
  const byName = new Map<string, string[]>();
  for (const contribution of collectDataFileContributions(tree, registry)) {
    const contents = byName.get(contribution.fileName);
    if (contents === undefined) byName.set(contribution.fileName, [contribution.content]);
    else contents.push(contribution.content);
  }
  return [...byName.entries()]
    .sort(([left], [right]) => compareCodePoints(left, right))
    .map(([fileName, contents]) => ({ fileName, content: contents.join('\n\n') }));
}

/**
 * The head link of every placed record that declares one and fills its data slot, each pair once, sorted
 * so placement cannot change the head. The data file sits at the export root; `rootPrefix` is the way
 * there from the page's folder.
 */
export function collectHeadLinks(
  tree: ElementTree,
  registry: SnippetRegistry | undefined,
  rootPrefix = '',
): HeadLink[] {
  const links: HeadLink[] = [];
  const seen = new Set<string>();
  if (registry === undefined || registry === null) return links;
  for (const element of pageElements(tree)) {
    if (element.type !== 'snippet' || typeof element.snippetId !== 'string') continue;
    const record = ownValue(registry, element.snippetId);
    if (!isPlainRecord(record) || !isPlainRecord(record.data_link) || dataCodeOf(record) === null) continue;
    const rel = record.data_link.rel;
    if (typeof rel !== 'string') continue;
    const declared = record.data_link.href;
    const href = fromRoot(typeof declared === 'string' ? declared : dataFileName(record), rootPrefix);
    const key = `${rel}\u0000${href}`;
    if (seen.has(key)) continue;
    seen.add(key);
    links.push({ rel, href });
  }
  return links.sort(
    (left, right) => compareCodePoints(left.rel, right.rel) || compareCodePoints(left.href, right.href),
  );
}

/** A site file a data file also names is not written, with a notice; the data files pass through. */
export function resolveSiteFileOverlap<T extends { fileName: string }>(
  siteFiles: readonly T[],
  dataFiles: readonly DataFile[],
): SiteFileResolution<T> {
  const names = new Set(dataFiles.map((file) => file.fileName));
  const notices: string[] = [];
  const kept: T[] = [];
  for (const file of siteFiles) {
    if (!names.has(file.fileName)) {
      kept.push(file);
      continue;
    }
    notices.push(
      `A placed record wrote ${file.fileName}, so the application's own ${file.fileName} was not written: the site's ${file.fileName} holds the rules the placed records carry.`,
    );
  }
  return { siteFiles: kept, dataFiles: [...dataFiles], notices };
}
