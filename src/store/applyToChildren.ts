// Writing an element's declared style values onto its descendants. A descendant inside a placed snippet's
// markup is left alone (the snippet's own rules would win over a value written there); the action reaches
// a snippet's outer box, never its interior. The mobile override bag is never written.

import { isReservedPublishedName, insideSnippet } from '../ir/styling';
import { withElements } from '../ir/insert';
import { copyRecord, hasOwn, setOwn } from '../ir/own';
import type { Element, ElementId, ElementTree, StyleMap } from '../ir/types';
import { compareCodePoints, findElement, subtreeOrder } from '../ir/walk';
import type { ApplyToChildrenOptions, ApplyToChildrenReport } from './types';

export const APPLY_IN_PROGRESS_REFUSAL =
  'Another change is still in progress. Finish it before applying to children, so one undo reverts this change on its own.';
export const APPLY_NOTHING_SELECTED_REFUSAL =
  'Nothing is selected. Select the element whose descendants the values should reach, then try again.';

export function emptyApplyReport(refused: string): ApplyToChildrenReport {
  return {
    ok: false,
    roots: [],
    refused,
    properties: 0,
    descendants: 0,
    leftAlone: 0,
    skipped: 0,
    snippetDescendants: 0,
    insideSnippet: 0,
  };
}

interface OneRoot {
  tree: ElementTree;
  report: ApplyToChildrenReport;
}

function applyUnder(tree: ElementTree, id: ElementId, options: ApplyToChildrenOptions): OneRoot {
  const element = findElement(tree, id);
  if (element === null) return { tree, report: emptyApplyReport(`${id} is not an element of this page.`) };
  const bag = element.style ?? {};

  let properties: string[];
  if (options.property !== undefined) {
    const property = options.property;
    if (!hasOwn(bag, property)) {
      return {
        tree,
        report: emptyApplyReport(
          `This element does not declare ${property}, so there is nothing to apply to its children.`,
        ),
      };
    }
    if (isReservedPublishedName(property)) {
      return {
        tree,
        report: emptyApplyReport(`The publisher mechanism owns ${property}, so it cannot be carried to children.`),
      };
    }
    properties = [property];
  } else {
    properties = Object.keys(bag)
      .filter((property) => !isReservedPublishedName(property))
      .sort(compareCodePoints);
    if (properties.length === 0) {
      return {
        tree,
        report: emptyApplyReport(
          'This element declares no style values, so there is nothing to apply to its children.',
        ),
      };
    }
  }

  const descendants = subtreeOrder(tree, id).slice(1);
  if (descendants.length === 0) {
    return { tree, report: emptyApplyReport('This element has no descendants, so there is nothing to apply to.') };
  }

  const report = emptyApplyReport('');
  const written = new Set<string>();
  const changed: Element[] = [];
  for (const descendant of descendants) {
    if (insideSnippet(tree, descendant.id)) {
      report.insideSnippet += 1;
      continue;
    }
    const own = descendant.style ?? {};
    let next: StyleMap | null = null;
    for (const property of properties) {
      if (hasOwn(own, property) && options.overwrite !== true) {
        report.skipped += 1;
        continue;
      }
      // Written exactly as declared: a token reference stays a reference.
      next ??= copyRecord(own);
      setOwn(next, property, bag[property]);
      written.add(property);
    }
    if (next === null) {
      report.leftAlone += 1;
      continue;
    }
    report.descendants += 1;
    if (descendant.type === 'snippet') report.snippetDescendants += 1;
    changed.push({ ...descendant, style: next } as Element);
  }

  report.properties = written.size;
  if (report.descendants > 0) {
    report.ok = true;
    report.roots = [id];
    return { tree: withElements(tree, changed), report };
  }
  if (report.insideSnippet === descendants.length) {
    report.refused =
      'Every descendant sits inside a placed snippet, so nothing was written. The styling inside a snippet belongs to the snippet.';
  } else if (report.insideSnippet > 0) {
    report.refused =
      'Nothing was changed: the descendants that do not sit inside a placed snippet already declare these values.';
  } else {
    report.refused = 'Every descendant already declares these values, so nothing was changed.';
  }
  return { tree, report };
}

/**
 * Applies each id in order to the tree as the previous ids left it, and merges the reports: counts added,
 * the first refusal kept (a merged report can be ok and still carry one id's refusal), roots are the ids
 * that wrote something.
 */
export function applyToChildrenIn(
  tree: ElementTree,
  ids: readonly ElementId[],
  options: ApplyToChildrenOptions = {},
): { tree: ElementTree; report: ApplyToChildrenReport } {
  const merged = emptyApplyReport('');
  let current = tree;
  for (const id of ids) {
    const one = applyUnder(current, id, options);
    current = one.tree;
    const report = one.report;
    if (report.ok) {
      merged.ok = true;
      merged.roots.push(id);
    }
    if (merged.refused === '' && report.refused !== '') merged.refused = report.refused;
    merged.properties += report.properties;
    merged.descendants += report.descendants;
    merged.leftAlone += report.leftAlone;
    merged.skipped += report.skipped;
    merged.snippetDescendants += report.snippetDescendants;
    merged.insideSnippet += report.insideSnippet;
  }
  return { tree: current, report: merged };
}
