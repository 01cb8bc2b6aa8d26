#!/usr/bin/env node
// Builds the font library and the icon set from the npm packages installed for this build:
//   <out>/fonts/          the latin woff2 faces, renamed "<Family> <Face>.woff2" (flat)
//   <out>/font-licences/  each family's licence text, "<Family>.txt"
//   <out>/icons/outline/, <out>/icons/filled/   the icon set's SVG files
// and writes the catalogue the interface reads (src/siteAssets/fontCatalogue.ts) when its content changed.
// The attribution of the families and the icon set is part of the one attribution document, which
// scripts/corpus/generate.mjs writes from `libraryAttributionText`.
// Usage: node scripts/library/generate.mjs [out folder, default resources] [--stamp FILE]

import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { plainLicence } from '../plainLicence.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const CATALOGUE_PATH = join(ROOT, 'src', 'siteAssets', 'fontCatalogue.ts');
const ICON_PACKAGE = '@tabler/icons';
const SUBSET = 'latin';

const WEIGHT_NAMES = {
  100: 'Thin',
  200: 'ExtraLight',
  300: 'Light',
  400: 'Regular',
  500: 'Medium',
  600: 'SemiBold',
  700: 'Bold',
  800: 'ExtraBold',
  900: 'Black',
};

// The characters a library file name may hold (the font scheme refuses any other).
const FILE_NAME = /^[A-Za-z0-9 \-_.,()]+\.woff2$/;

function readJson(path) {
  return JSON.parse(readFileSync(path, 'utf8'));
}

function packageDir(modules, name) {
  return join(modules, ...name.split('/'));
}

function compareCodePoints(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

function faceName(family, weight, style) {
  const named = WEIGHT_NAMES[weight] ?? String(weight);
  if (style === 'italic') return `${family} ${named === 'Regular' ? 'Italic' : `${named} Italic`}.woff2`;
  return `${family} ${named}.woff2`;
}

/** The first copyright statement of a package's attribution (it repeats per source file). */
function copyrightLine(attribution) {
  const text = String(attribution ?? '').trim();
  const cut = text.search(/\s[^\s]+\.(ttf|otf):/);
  return (cut > 0 ? text.slice(0, cut) : text).trim();
}

/**
 * One family of the library from its installed package: the files it contributes, each with the package
 * file it is copied from.
 */
export function familyFromPackage(modules, name) {
  const dir = packageDir(modules, name);
  const meta = readJson(join(dir, 'metadata.json'));
  const pkg = readJson(join(dir, 'package.json'));
  const available = new Set(readdirSync(join(dir, 'files')));
  const family = String(meta.family);
  const styles = ['normal', 'italic'].filter((style) => meta.styles.includes(style));
  const files = [];
  const isVariable = name.startsWith('@fontsource-variable/');
  if (isVariable) {
    const wght = meta.variable?.wght;
    if (!wght) throw new Error(`${name} has no weight axis`);
    for (const style of styles) {
      // The weight-axis file when the package has one; the file with every axis otherwise.
      const source = [`${meta.id}-${SUBSET}-wght-${style}.woff2`, `${meta.id}-${SUBSET}-standard-${style}.woff2`].find(
        (f) => available.has(f),
      );
      if (source === undefined) throw new Error(`${name} has no ${SUBSET} ${style} variable file`);
      const file = `${family} Variable${style === 'italic' ? ' Italic' : ''}.woff2`;
      files.push({
        file,
        weight: `${wght.min} ${wght.max}`,
        style,
        format: 'woff2',
        variable: true,
        source: join(dir, 'files', source),
      });
    }
  } else {
    const weights = [...meta.weights].map(Number).sort((a, b) => a - b);
    for (const weight of weights) {
      for (const style of styles) {
        const source = `${meta.id}-${SUBSET}-${weight}-${style}.woff2`;
        if (!available.has(source)) continue;
        files.push({
          file: faceName(family, weight, style),
          weight: String(weight),
          style,
          format: 'woff2',
          variable: false,
          source: join(dir, 'files', source),
        });
      }
    }
  }
  if (files.length === 0) throw new Error(`${name} gave no ${SUBSET} woff2 file`);
  for (const entry of files)
    if (!FILE_NAME.test(entry.file)) throw new Error(`${entry.file} is not a name the font scheme serves`);
  return {
    family,
    files,
    packageName: name,
    version: String(pkg.version),
    licence: String(meta.license?.type ?? pkg.license ?? ''),
    copyright: copyrightLine(meta.license?.attribution),
    licenceFile: join(dir, 'LICENSE'),
  };
}

/** Every family of the chosen packages, in family-name order (code points). */
export function libraryFamilies(
  modules = join(ROOT, 'node_modules'),
  choice = join(ROOT, 'scripts', 'library', 'families.json'),
) {
  const families = readJson(choice).packages.map((name) => familyFromPackage(modules, name));
  families.sort((a, b) => compareCodePoints(a.family, b.family));
  const seen = new Set();
  for (const family of families) {
    const key = family.family.toLowerCase();
    if (seen.has(key)) throw new Error(`the family ${family.family} is chosen twice`);
    seen.add(key);
  }
  return families;
}

export function catalogueText(families) {
  const rows = families.map((family) => {
    const files = family.files
      .map(
        (f) =>
          `      { file: ${JSON.stringify(f.file)}, weight: ${JSON.stringify(f.weight)}, style: ${JSON.stringify(f.style)}, format: 'woff2', variable: ${f.variable} },`,
      )
      .join('\n');
    return `  {\n    family: ${JSON.stringify(family.family)},\n    files: [\n${files}\n    ],\n  },`;
  });
  return `// Generated by scripts/library/generate.mjs from the font packages installed for the build; do not edit.
// Every file lies in the "fonts" folder beside the application under exactly this name.

export interface BundledFontFile {
  /** The file name inside the font folder, written unchanged beside an exported page. */
  file: string;
  /** A single weight ("400") or, for a variable file, its range ("100 900"). */
  weight: string;
  style: 'normal' | 'italic';
  format: 'woff2' | 'woff';
  variable: boolean;
}

export interface BundledFontFamily {
  family: string;
  /** Weight order, then normal before italic. */
  files: readonly BundledFontFile[];
}

export const FONT_CATALOGUE: readonly BundledFontFamily[] = [
${rows.join('\n')}
];

export const BUNDLED_FAMILY_NAMES: readonly string[] = FONT_CATALOGUE.map((entry) => entry.family);
`;
}

export function attributionText(families, iconVersion, iconLicence) {
  const lines = [
    '## The font library',
    '',
    `The application ships ${families.length} font families for the sites it builds, in the folder "fonts" beside it;`,
    'each family\'s whole licence text lies in "font-licences/<family>.txt". The faces are the latin subsets of the',
    'packages named below.',
    '',
  ];
  for (const family of families) {
    lines.push(`- ${family.family} (${family.packageName} ${family.version}): ${family.licence}. ${family.copyright}`);
  }
  lines.push(
    '',
    '## The icon set',
    '',
    `The icons offered to pages are Tabler Icons ${iconVersion} (${ICON_PACKAGE}), outline and filled, in the folder`,
    '"icons" beside the application. MIT License:',
    '',
    plainLicence(iconLicence),
    '',
  );
  return lines.join('\n');
}

/** The families and the icon set as installed, for the one attribution document. */
export function libraryAttributionText(modules = join(ROOT, 'node_modules')) {
  const icons = readJson(join(packageDir(modules, ICON_PACKAGE), 'package.json'));
  const iconLicence = readFileSync(join(packageDir(modules, ICON_PACKAGE), 'LICENSE'), 'utf8');
  return attributionText(libraryFamilies(modules), icons.version, iconLicence);
}

function writeIfChanged(path, text) {
  if (existsSync(path) && readFileSync(path, 'utf8') === text) return false;
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
  return true;
}

function copyIcons(modules, out) {
  const source = join(packageDir(modules, ICON_PACKAGE), 'icons');
  for (const variant of ['outline', 'filled']) {
    const target = join(out, 'icons', variant);
    rmSync(target, { recursive: true, force: true });
    mkdirSync(target, { recursive: true });
    for (const name of readdirSync(join(source, variant)))
      if (name.endsWith('.svg')) copyFileSync(join(source, variant, name), join(target, name));
  }
}

function main(argv) {
  const args = argv.slice(2);
  const stampAt = args.indexOf('--stamp');
  const stamp = stampAt >= 0 ? args.splice(stampAt, 2)[1] : null;
  const out = args[0] ?? join(ROOT, 'resources');
  const modules = join(ROOT, 'node_modules');
  const families = libraryFamilies(modules);

  // The folders are laid anew, so a family dropped from the choice leaves no file behind.
  for (const folder of ['fonts', 'font-licences']) rmSync(join(out, folder), { recursive: true, force: true });
  mkdirSync(join(out, 'fonts'), { recursive: true });
  mkdirSync(join(out, 'font-licences'), { recursive: true });
  for (const family of families) {
    for (const f of family.files) copyFileSync(f.source, join(out, 'fonts', f.file));
    copyFileSync(family.licenceFile, join(out, 'font-licences', `${family.family}.txt`));
  }
  copyIcons(modules, out);

  writeIfChanged(CATALOGUE_PATH, catalogueText(families));
  if (stamp) writeFileSync(stamp, `${families.length} families\n`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main(process.argv);
