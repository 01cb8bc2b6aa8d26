// Serves the module "virtual:mx-icons": the interface's icon shapes, read at build time from the outline
// files of the @tabler/icons package. The elements inside each file's <svg> are taken byte for byte; a
// different package version, a missing file or an unexpected wrapper fails the build.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';
import { ICON_NAMES, ICON_SET_VERSION, type IconGeometry } from '../src/services/marks/iconNames.js';

export const ICONS_MODULE_ID = 'virtual:mx-icons';
const RESOLVED_ID = '\0' + ICONS_MODULE_ID;

// The package exports only its icon folder, so its root is found from one icon file.
function packageRoot(): string {
  const require = createRequire(import.meta.url);
  return dirname(dirname(dirname(require.resolve('@tabler/icons/outline/x.svg'))));
}

/** The geometry of one outline file: the text between the opening <svg ...> and </svg>, trimmed. */
export function geometryOfSvg(name: string, text: string): IconGeometry {
  const open = /^<svg\b[^>]*>/.exec(text.trim());
  const close = text.lastIndexOf('</svg>');
  if (!open || close < 0) throw new Error(`The icon file ${name}.svg is not one SVG element.`);
  const tag = open[0];
  if (!/viewBox="0 0 24 24"/.test(tag) || !/fill="none"/.test(tag) || !/stroke="currentColor"/.test(tag)) {
    throw new Error(`The icon file ${name}.svg is not a 24 x 24 outline icon.`);
  }
  const start = text.indexOf(tag) + tag.length;
  return { viewBox: '0 0 24 24', fillMode: 'stroke', elements: text.slice(start, close).trim() };
}

export function readIconGeometries(root = packageRoot()): Record<string, IconGeometry> {
  const version = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8')).version;
  if (version !== ICON_SET_VERSION) {
    throw new Error(`The interface's icons need @tabler/icons ${ICON_SET_VERSION}, but ${version} is installed.`);
  }
  const geometries: Record<string, IconGeometry> = {};
  for (const name of ICON_NAMES) {
    geometries[name] = geometryOfSvg(name, readFileSync(join(root, 'icons', 'outline', `${name}.svg`), 'utf8'));
  }
  return geometries;
}

export function iconsPlugin(): Plugin {
  return {
    name: 'mx-icons',
    resolveId(id) {
      return id === ICONS_MODULE_ID ? RESOLVED_ID : null;
    },
    load(id) {
      if (id !== RESOLVED_ID) return null;
      return `export default ${JSON.stringify(readIconGeometries())};`;
    },
  };
}
