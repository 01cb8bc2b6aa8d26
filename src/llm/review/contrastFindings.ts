// The page's text-on-background pairs that fail the contrast ratio, from what each element declares. Pure:
// it reads the element records in their stored order, so a damaged tree (a cycle) is still scanned. Read by
// the contrast report and by the review's contrast rule.

import { isPlainRecord } from '../../ir/own';
import type { ElementTree } from '../../ir/types';
import { storedEntries } from './storedOrder';
import { contrastRatio, parseHexColour, type Rgb } from '../../theme/contrast';

export interface ContrastFinding {
  elementId: string;
  elementName: string;
  foreground: string;
  background: string;
  ratio: number;
  threshold: number;
  largeText: boolean;
}

export const NORMAL_THRESHOLD = 4.5;
export const LARGE_THRESHOLD = 3;

/** "#rgb", "#rrggbb", or rgb()/rgba() with three integer channels (any alpha ignored). */
export function parseDeclaredColour(value: string): Rgb | null {
  const text = value.trim();
  if (text.startsWith('#')) return parseHexColour(text);
  const match = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*[^,()]*)?\)$/i.exec(text);
  if (!match) return null;
  const channels = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (channels.some((c) => c > 255)) return null;
  return channels as unknown as Rgb;
}

function isLargeText(style: Readonly<Record<string, unknown>>): boolean {
  const size = /^\s*(\d+(?:\.\d+)?|\.\d+)px\s*$/i.exec(String(style['font-size'] ?? ''));
  if (!size) return false;
  const px = Number(size[1]);
  if (px >= 24) return true;
  const weight = String(style['font-weight'] ?? '')
    .trim()
    .toLowerCase();
  const bold = weight === 'bold' || (/^\d+$/.test(weight) && Number(weight) >= 700);
  return bold && px >= 18.66;
}

export function contrastFindings(tree: ElementTree): ContrastFinding[] {
  const findings: ContrastFinding[] = [];
  for (const [key, element] of storedEntries(tree)) {
    // A damaged record (not an object, or a style that is not a map) has nothing to read.
    if (!isPlainRecord(element) || !isPlainRecord(element.style)) continue;
    const style: Readonly<Record<string, unknown>> = element.style;
    const foreground = typeof style.color === 'string' ? style.color : undefined;
    const background =
      typeof style['background-color'] === 'string'
        ? style['background-color']
        : typeof style.background === 'string'
          ? style.background
          : undefined;
    if (foreground === undefined || background === undefined) continue;
    const fg = parseDeclaredColour(foreground);
    const bg = parseDeclaredColour(background);
    if (fg === null || bg === null) continue;
    const largeText = isLargeText(style);
    const threshold = largeText ? LARGE_THRESHOLD : NORMAL_THRESHOLD;
    const ratio = contrastRatio(fg, bg);
    if (ratio >= threshold) continue;
    findings.push({
      elementId: typeof element.id === 'string' ? element.id : key,
      elementName: typeof element.name === 'string' ? element.name : '',
      foreground,
      background,
      ratio,
      threshold,
      largeText,
    });
  }
  return findings;
}
