// Imported fonts as pages use them: which of the site's records the page's families name, which of those an
// export must hold back for want of a licence, and the @font-face declarations of the rest. Pure.

import type { FontFaceDeclaration } from '../compiler/types';
import type { SiteFontRecord } from '../ir/types';

export function fontForFamily(
  fonts: readonly SiteFontRecord[] | undefined,
  family: string,
): SiteFontRecord | undefined {
  const lower = family.toLowerCase();
  return (fonts ?? []).find((record) => typeof record?.family === 'string' && record.family.toLowerCase() === lower);
}

export function licenceRecorded(record: SiteFontRecord): boolean {
  return typeof record.licence === 'string' && record.licence.trim() !== '';
}

/** The records the used families name, in first-use order, each once. */
export function projectFontRecordsFor(
  usedFamilies: readonly string[],
  fonts: readonly SiteFontRecord[] | undefined,
): SiteFontRecord[] {
  if (fonts === undefined) return [];
  const out: SiteFontRecord[] = [];
  for (const family of usedFamilies) {
    const record = fontForFamily(fonts, family);
    if (record !== undefined && !out.includes(record)) out.push(record);
  }
  return out;
}

export function heldBackProjectFonts(
  usedFamilies: readonly string[],
  fonts: readonly SiteFontRecord[] | undefined,
): SiteFontRecord[] {
  return projectFontRecordsFor(usedFamilies, fonts).filter((record) => !licenceRecorded(record));
}

/** One declaration per licensed record; the preview passes data URIs for the files it has read. */
export function planProjectFontFaces(
  usedFamilies: readonly string[],
  fonts: readonly SiteFontRecord[] | undefined,
  previewSrcs?: Readonly<Record<string, string>>,
): FontFaceDeclaration[] {
  return projectFontRecordsFor(usedFamilies, fonts)
    .filter(licenceRecorded)
    .map((record) => {
      const mapped =
        previewSrcs !== undefined && Object.prototype.hasOwnProperty.call(previewSrcs, record.file)
          ? previewSrcs[record.file]
          : undefined;
      return {
        family: record.family,
        file: record.file,
        weight: record.weight,
        style: record.style,
        src: `url('${mapped ?? record.file}')`,
      };
    });
}

export function exportedProjectFontFiles(
  usedFamilies: readonly string[],
  fonts: readonly SiteFontRecord[] | undefined,
): string[] {
  return projectFontRecordsFor(usedFamilies, fonts)
    .filter(licenceRecorded)
    .map((record) => record.file);
}
