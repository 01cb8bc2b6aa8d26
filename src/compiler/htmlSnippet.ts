// The content of a placed snippet element: its record's markup with the element's children and region fills
// placed inside, or, for a navigation record, the site's page tree. Children are never dropped: a region
// without a slot puts its children after the record's markup, and an unresolved record keeps its children.

import type { SnippetRegion, SnippetV2 } from '../corpus/snippetRecord';
import { hasRegionSlot } from '../corpus/templateLanguage';
import { isPlainRecord, setOwn } from '../ir/own';
import type { Element } from '../ir/types';
import { indentOf, warn } from './context';
import { joinNonEmptyLines } from './joinText';
import { navCanBind, navTreeMarkup } from './navigation';
import { codeBlock, findSnippet, keptRendering, renderChildlessMarkup, renderSnippetElement } from './snippets';
import type { EmitContext } from './types';

export interface EmittedChild {
  element: Element;
  markup: string;
}

export function declaredRegions(record: SnippetV2): SnippetRegion[] {
  const regions: unknown = record.regions;
  if (!Array.isArray(regions)) return [];
  return regions.filter((region): region is SnippetRegion => isPlainRecord(region) && typeof region.name === 'string');
}

function joinMarkup(parts: readonly string[]): string {
  return joinNonEmptyLines(parts);
}

const BLANK = /^\s*$/;

/** Each line prefixed; a line of blanks alone (a slot that rendered empty) is written empty. */
function prefixLines(text: string, prefix: string): string {
  return text
    .split('\n')
    .map((line) => (BLANK.test(line) ? '' : `${prefix}${line}`))
    .join('\n');
}

/** The markup between the snippet wrapper's tags; its children were emitted at depth 0. */
export function snippetContent(element: Element, children: readonly EmittedChild[], context: EmitContext): string {
  const ii = indentOf(context).repeat(2);
  const record = findSnippet(context, element);
  const regions = record === null ? [] : declaredRegions(record);
  const declared = new Set(regions.map((region) => region.name));
  const groups = new Map<string, string[]>();
  const plain: string[] = [];
  for (const child of children) {
    const region = child.element.region;
    if (typeof region === 'string' && declared.has(region)) {
      groups.set(region, [...(groups.get(region) ?? []), child.markup]);
      continue;
    }
    plain.push(child.markup);
    if (record !== null && typeof region === 'string' && region !== '') {
      warn(
        context,
        'region-not-declared',
        child.element.id,
        `${child.element.name} (${child.element.id}) was placed into the region ${region} of ${element.name} (${element.id}), whose record declares no such region, so it lands with the ordinary children instead.`,
      );
    }
  }
  const plainMarkup = joinMarkup(plain);
  if (record === null) return plainMarkup;

  if (isPlainRecord(record.navigation) && typeof record.navigation.payloadFile === 'string') {
    const pages = context.options.pages;
    if (!navCanBind(pages)) {
      warn(
        context,
        'nav-not-bound',
        element.id,
        `${element.name} (${element.id}) is a navigation bound to the page list, and this compile was given no pages to bind to, so it expanded to nothing. Compile or export the site with its page record.`,
      );
      return plainMarkup;
    }
    const tree = prefixLines(navTreeMarkup(pages, context.options.currentPageId, record.navigation.payloadFile), ii);
    return plainMarkup === '' ? tree : `${tree}\n${plainMarkup}`;
  }

  const source = codeBlock(record, 'html_code');
  if (children.length === 0 && typeof source === 'string' && source.trim() !== '') {
    // A childless placement: its markup is its rendering alone, the same for every placement of the record that
    // takes the same values.
    return keptRendering(context, element, record, source, 'markup', () => {
      const fills: Record<string, string> = {};
      for (const region of regions)
        setOwn(fills, region.name, region.empty === 'demo' && typeof region.demo === 'string' ? region.demo : '');
      const rendering = renderChildlessMarkup(context, element, record, source, fills);
      const content = rendering.text.trim();
      return { text: content === '' ? '' : prefixLines(content, ii), failure: rendering.failure };
    });
  }
  const fills: Record<string, string> = {};
  const tail: string[] = [];
  for (const region of regions) {
    const placed = groups.get(region.name) ?? [];
    if (placed.length === 0) {
      setOwn(fills, region.name, region.empty === 'demo' && typeof region.demo === 'string' ? region.demo : '');
    } else if (!hasRegionSlot(source, region.name)) {
      warn(
        context,
        'region-not-filled',
        element.id,
        `${element.name} (${element.id}) declares the region ${region.name} and children are placed in it, but the record's markup offers no {{region:${region.name}}} slot, so those children follow the record's markup instead of landing inside it.`,
      );
      tail.push(...placed);
    } else {
      setOwn(fills, region.name, joinMarkup(placed));
    }
  }
  const rendered = renderSnippetElement(context, element, record, plainMarkup, fills).trim();
  const content = joinMarkup([rendered, joinMarkup(tail)]);
  // Two indents from the start of every line, whatever the depth: the record's markup and its children
  // are one block between the wrapper's tags.
  return content === '' ? plainMarkup : prefixLines(content, ii);
}
