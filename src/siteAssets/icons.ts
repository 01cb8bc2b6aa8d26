// The icon set as pages use it: one icon file parsed into the geometry the compiler draws, a cache of those
// answers for as long as the interface runs, and the site's chosen sprite symbols turned into compile plans.

import { collectIconUses, iconGeometryKey, spriteSymbolId } from '../compiler/pageAssets';
import type { SiteIconGeometry, SpriteSymbolPlan } from '../compiler/types';
import { iconSvg } from '../ipc/client';
import type { ElementTree, SiteSpriteSymbol } from '../ir/types';

export interface ParsedTablerSvg {
  viewBox: string | null;
  fillMode: 'stroke' | 'fill' | null;
  elements: string[];
  /** Inner content that is not a shape element, trimmed; empty for a clean file. */
  leftover: string;
}

export interface IconUseRef {
  name: string;
  variant: string;
}

const SHAPE = /<[a-z]+\b[\s\S]*?\/>/g;

export function parseTablerSvgParts(text: string): ParsedTablerSvg {
  const openStart = text.indexOf('<svg');
  const openEnd = openStart < 0 ? -1 : text.indexOf('>', openStart);
  const closeStart = text.indexOf('</svg>');
  if (openStart < 0 || openEnd < 0 || closeStart < 0)
    throw new Error('the text is not an SVG document the parser understands');
  const openTag = text.slice(openStart, openEnd);
  const viewBox = /viewBox="([^"]+)"/.exec(openTag)?.[1] ?? null;
  const fillMode = openTag.includes('fill="currentColor"')
    ? 'fill'
    : openTag.includes('fill="none"') && openTag.includes('stroke="currentColor"')
      ? 'stroke'
      : null;
  const inner = text.slice(openEnd + 1, closeStart);
  const elements = inner.match(SHAPE) ?? [];
  const leftover = inner.replace(SHAPE, '').trim();
  return { viewBox, fillMode, elements: [...elements], leftover };
}

export function parseTablerSvg(text: string): SiteIconGeometry {
  const parts = parseTablerSvgParts(text);
  if (parts.viewBox === null || parts.fillMode === null) {
    throw new Error('the text is not a Tabler icon document: no viewBox or no currentColor binding');
  }
  return { viewBox: parts.viewBox, fillMode: parts.fillMode, elements: parts.elements };
}

// Key "variant/name" -> geometry, or null when the set has no such glyph (kept, so it is not asked again).
const resolved = new Map<string, SiteIconGeometry | null>();

export function clearIconGeometryCache(): void {
  resolved.clear();
}

async function fetchGeometry(name: string, variant: string): Promise<SiteIconGeometry | null> {
  try {
    const text = await iconSvg(name, variant);
    if (text === '') return null;
    return parseTablerSvg(text);
  } catch {
    return null;
  }
}

/** The geometry of every use the set holds, fetched once per key while the interface runs. */
export async function resolveIconGeometry(uses: readonly IconUseRef[]): Promise<Record<string, SiteIconGeometry>> {
  const pending = new Map<string, IconUseRef>();
  for (const use of uses) {
    if (use.name === '') continue;
    const key = iconGeometryKey(use.name, use.variant);
    if (resolved.has(key) || pending.has(key)) continue;
    pending.set(key, use);
  }
  await Promise.all(
    [...pending].map(async ([key, use]) => {
      resolved.set(key, await fetchGeometry(use.name, use.variant));
    }),
  );
  const out: Record<string, SiteIconGeometry> = {};
  for (const use of uses) {
    const key = iconGeometryKey(use.name, use.variant);
    const geometry = resolved.get(key);
    if (geometry) out[key] = geometry;
  }
  return out;
}

export function usedIconGeometryFor(tree: ElementTree): Promise<Record<string, SiteIconGeometry>> {
  return resolveIconGeometry(collectIconUses(tree));
}

/** The site's sprite symbols (in the site's order) whose glyph the map holds. */
export function spritePlansFor(
  symbols: readonly SiteSpriteSymbol[] | undefined,
  geometry: Readonly<Record<string, SiteIconGeometry>>,
): SpriteSymbolPlan[] {
  if (!Array.isArray(symbols)) return [];
  const out: SpriteSymbolPlan[] = [];
  for (const symbol of symbols) {
    const key = iconGeometryKey(symbol.name, symbol.variant);
    const found = Object.prototype.hasOwnProperty.call(geometry, key) ? geometry[key] : undefined;
    if (found !== undefined) out.push({ key, id: spriteSymbolId(symbol.name, symbol.variant), geometry: found });
  }
  return out;
}
