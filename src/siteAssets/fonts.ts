// The font library as pages use it: which faces a page's families need, where their files are fetched from
// in the preview and in an export, and the family choices the properties panel offers. The preview, the
// export and the deploy all plan through these, so they agree on the faces a page carries.

import { firstFontFamilyName, matchesKnownFamily } from '../compiler/pageAssets';
import type { FontFaceDeclaration } from '../compiler/types';
import type { DesignToken } from '../ir/types';
import { BUNDLED_FAMILY_NAMES, FONT_CATALOGUE } from './fontCatalogue';

/** 'export': the file lies beside the page; 'preview': the font scheme serves it. */
export type FontSrcMode = 'export' | 'preview';

export const GENERIC_FAMILY_CHOICES: ReadonlyArray<readonly [string, string]> = [
  ['serif', 'Serif'],
  ['sans-serif', 'Sans serif'],
  ['monospace', 'Monospace'],
  ['cursive', 'Cursive'],
  ['fantasy', 'Fantasy'],
  ['system-ui', 'System UI'],
];

function runningUserAgent(): string {
  return typeof navigator !== 'undefined' && typeof navigator.userAgent === 'string' ? navigator.userAgent : '';
}

/** The font scheme's base as the running web view addresses it. */
export function fontProtocolBase(userAgent: string): string {
  return userAgent.includes('Windows') ? 'http://mxfont.localhost' : 'mxfont://localhost';
}

function usedSet(usedFamilies: readonly string[]): Set<string> {
  return new Set(usedFamilies.filter((name) => typeof name === 'string').map((name) => name.toLowerCase()));
}

/** One declaration per catalogued file of every used family, in catalogue order. */
export function planFontFaces(
  usedFamilies: readonly string[],
  srcMode: FontSrcMode,
  userAgent: string = runningUserAgent(),
): FontFaceDeclaration[] {
  const used = usedSet(usedFamilies);
  const base = fontProtocolBase(userAgent);
  const out: FontFaceDeclaration[] = [];
  for (const entry of FONT_CATALOGUE) {
    if (!used.has(entry.family.toLowerCase())) continue;
    for (const file of entry.files) {
      const src = srcMode === 'export' ? `url('${file.file}')` : `url('${base}/fonts/${file.file}')`;
      out.push({ family: entry.family, file: file.file, weight: file.weight, style: file.style, src });
    }
  }
  return out;
}

/** Exactly the library files an export writes and a deploy uploads for these families. */
export function fontFilesFor(usedFamilies: readonly string[]): string[] {
  const used = usedSet(usedFamilies);
  const out: string[] = [];
  for (const entry of FONT_CATALOGUE) {
    if (!used.has(entry.family.toLowerCase())) continue;
    for (const file of entry.files) if (!out.includes(file.file)) out.push(file.file);
  }
  return out;
}

/** The 404 page's faces: those of the first font-family token, when it names a catalogued family. */
export function notFoundFontFaces(tokens: readonly DesignToken[]): FontFaceDeclaration[] {
  const token = (Array.isArray(tokens) ? tokens : []).find((each) => each?.kind === 'font-family');
  if (token === undefined || typeof token.value !== 'string') return [];
  const family = firstFontFamilyName(token.value);
  if (!matchesKnownFamily(family, BUNDLED_FAMILY_NAMES)) return [];
  return planFontFaces([family], 'export');
}

/** The generic families, then every catalogued family. */
export function fontFamilyChoices(): Array<[string, string]> {
  return [
    ...GENERIC_FAMILY_CHOICES.map(([value, label]): [string, string] => [value, label]),
    ...BUNDLED_FAMILY_NAMES.map((name): [string, string] => [name, name]),
  ];
}

/** The library's choices, then each imported family that is not already one of them. */
export function fontFamilyChoicesWith(importedFamilies: readonly string[]): Array<[string, string]> {
  const choices = fontFamilyChoices();
  const taken = new Set(choices.map(([value]) => value.toLowerCase()));
  for (const raw of importedFamilies) {
    const name = typeof raw === 'string' ? raw.trim() : '';
    if (name === '' || taken.has(name.toLowerCase())) continue;
    choices.push([name, name]);
  }
  return choices;
}
