import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

import {
  CATALOGUE_PATH,
  catalogueText,
  libraryAttributionText,
  libraryFamilies,
} from '../../scripts/library/generate.mjs';
import type { DesignToken } from '../ir/types';
import { BUNDLED_FAMILY_NAMES, FONT_CATALOGUE } from './fontCatalogue';
import { fontFamilyChoices, fontFamilyChoicesWith, fontFilesFor, notFoundFontFaces, planFontFaces } from './fonts';

const ROOT = join(__dirname, '..', '..');
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120.0';
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';
// The rule the font scheme admits a name by.
const SERVED_NAME = /^[A-Za-z0-9 \-_.,()]+\.woff2?$/;

describe('the generated catalogue', () => {
  it('is what the installed packages give, and every name is one the font scheme serves', () => {
    const families = libraryFamilies();
    expect(readFileSync(CATALOGUE_PATH, 'utf8')).toBe(catalogueText(families));
    const icons = JSON.parse(readFileSync(join(ROOT, 'node_modules/@tabler/icons/package.json'), 'utf8')) as {
      version: string;
    };
    // The one attribution document carries every family and the icon set as installed.
    expect(readFileSync(join(ROOT, 'resources/corpus/ATTRIBUTION.md'), 'utf8')).toContain(
      libraryAttributionText().trim(),
    );
    expect(icons.version).toBe('3.49.0');

    expect(FONT_CATALOGUE).toHaveLength(45);
    expect(BUNDLED_FAMILY_NAMES).toEqual([...BUNDLED_FAMILY_NAMES].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)));
    const files = FONT_CATALOGUE.flatMap((entry) => entry.files.map((file) => file.file));
    expect(new Set(files).size).toBe(files.length);
    for (const file of files) expect(file).toMatch(SERVED_NAME);
    for (const entry of FONT_CATALOGUE) {
      const order = entry.files.map((file) => [Number(file.weight.split(' ')[0]), file.style === 'italic' ? 1 : 0]);
      expect(order).toEqual([...order].sort((a, b) => a[0] - b[0] || a[1] - b[1]));
      for (const file of entry.files) expect(file.variable).toBe(file.weight.includes(' '));
    }
  });

  it('lists exactly the files of the laid-out font folder, each with its family licence', () => {
    const folder = join(ROOT, 'resources', 'fonts');
    // The build lays the folder out before the tests run.
    expect(existsSync(folder)).toBe(true);
    const files = FONT_CATALOGUE.flatMap((entry) => entry.files.map((file) => file.file)).sort();
    expect(readdirSync(folder).sort()).toEqual(files);
    for (const name of BUNDLED_FAMILY_NAMES)
      expect(existsSync(join(ROOT, 'resources', 'font-licences', `${name}.txt`))).toBe(true);
    for (const file of files.slice(0, 5))
      expect(readFileSync(join(folder, file)).subarray(0, 4).toString('latin1')).toBe('wOF2');
  });
});

describe('face planning', () => {
  it('plans every file of a used family in catalogue order, in either shape', () => {
    const lato = planFontFaces(['lato'], 'export');
    expect(lato).toHaveLength(10);
    expect(lato.every((face) => face.family === 'Lato')).toBe(true);
    expect(lato[0]).toEqual({
      family: 'Lato',
      file: 'Lato Thin.woff2',
      weight: '100',
      style: 'normal',
      src: "url('Lato Thin.woff2')",
    });
    expect(lato[1]).toMatchObject({ weight: '100', style: 'italic' });
    expect(planFontFaces(['lato'], 'preview', WINDOWS)[0].src).toBe(
      "url('http://mxfont.localhost/fonts/Lato Thin.woff2')",
    );
    expect(planFontFaces(['LATO'], 'preview', LINUX)[0].src).toBe("url('mxfont://localhost/fonts/Lato Thin.woff2')");
    const inter = planFontFaces(['Inter'], 'export');
    expect(inter).toEqual([
      {
        family: 'Inter',
        file: 'Inter Variable.woff2',
        weight: '100 900',
        style: 'normal',
        src: "url('Inter Variable.woff2')",
      },
      {
        family: 'Inter',
        file: 'Inter Variable Italic.woff2',
        weight: '100 900',
        style: 'italic',
        src: "url('Inter Variable Italic.woff2')",
      },
    ]);
    // Catalogue order, not the order of the used names; an unknown name adds nothing.
    expect(planFontFaces(['Manrope', 'Nope', 'Inter'], 'export').map((face) => face.family)).toEqual([
      'Inter',
      'Inter',
      'Manrope',
    ]);
  });

  it('names the files an export writes, once each', () => {
    expect(fontFilesFor(['Nope'])).toEqual([]);
    expect(fontFilesFor(['Inter', 'inter'])).toEqual(['Inter Variable.woff2', 'Inter Variable Italic.woff2']);
    expect(fontFilesFor(['Lato'])).toEqual(planFontFaces(['Lato'], 'export').map((face) => face.file));
  });

  it('gives the 404 page the faces of its first font-family token', () => {
    const token = (value: string): DesignToken => ({
      id: 'body',
      cssName: '--mx-body',
      name: 'Body',
      kind: 'font-family',
      value,
    });
    const faces = notFoundFontFaces([
      { id: 'c', cssName: '--mx-c', name: 'C', kind: 'color', value: '#000' },
      token("'Open Sans', sans-serif"),
    ]);
    expect(faces.map((face) => [face.family, face.src])).toEqual([
      ['Open Sans', "url('Open Sans Variable.woff2')"],
      ['Open Sans', "url('Open Sans Variable Italic.woff2')"],
    ]);
    expect(notFoundFontFaces([])).toEqual([]);
    expect(notFoundFontFaces([token('Comic Neue, cursive')])).toEqual([]);
  });

  it('offers the generic families, the library, then imported families not already offered', () => {
    const choices = fontFamilyChoices();
    expect(choices).toHaveLength(51);
    expect(choices.slice(0, 6)).toEqual([
      ['serif', 'Serif'],
      ['sans-serif', 'Sans serif'],
      ['monospace', 'Monospace'],
      ['cursive', 'Cursive'],
      ['fantasy', 'Fantasy'],
      ['system-ui', 'System UI'],
    ]);
    expect(choices[6]).toEqual([BUNDLED_FAMILY_NAMES[0], BUNDLED_FAMILY_NAMES[0]]);
    expect(fontFamilyChoicesWith(['  My Face ', 'lato', '', 'SERIF'])).toEqual([...choices, ['My Face', 'My Face']]);
  });
});
