// How a record's code reads the page around it: whether its script is a whole unit or a fragment, and
// which published properties its stylesheet consumes through var(--mx-inh-...).

import { isPlainRecord } from '../ir/own';
import type { CodeScope, SnippetV2 } from './snippetRecord';

export function codeScopeOf(record: SnippetV2): CodeScope {
  return record.code_scope === 'fragment' ? 'fragment' : 'unit';
}

/** The published properties the record declares it consumes. */
export function participationProperties(record: SnippetV2): string[] {
  const scope: unknown = record.scope;
  if (!isPlainRecord(scope) || !Array.isArray(scope.properties)) return [];
  return scope.properties.filter((name): name is string => typeof name === 'string');
}

const CONSUMED = /var\(--mx-inh-([a-z][a-z-]*)/g;

/** Whether the stylesheet reads the published property itself ("padding", not "padding-top"). */
export function consumesPublishedProperty(stylesheet: string, property: string): boolean {
  const marker = `var(--mx-inh-${property}`;
  const text = String(stylesheet);
  for (let at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
    if (!/[-A-Za-z0-9_]/.test(text.charAt(at + marker.length))) return true;
  }
  return false;
}

/** Every published property the stylesheet reads, once each, first appearance first. */
export function publishedPropertiesConsumed(stylesheet: string): string[] {
  const out: string[] = [];
  // The name runs as far as letters and hyphens go, so "padding-top" never reads as "padding".
  for (const match of String(stylesheet).matchAll(CONSUMED)) {
    if (!out.includes(match[1])) out.push(match[1]);
  }
  return out;
}
