// Measures each shipping wallpaper's mean WCAG relative luminance (pixels composited over black, to four
// places) and writes the table the chrome's translucency check reads: src/services/theme/wallpaperLuminance.json.
// The images are decoded by ImageMagick, so what is measured is exactly what ships.
// Run: node scripts/wallpapers/measure.mjs   (--check: fail when the table differs from the images)

import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const IMAGE_DIR = join(ROOT, 'src', 'assets', 'wallpapers');
export const TABLE_FILE = join(ROOT, 'src', 'services', 'theme', 'wallpaperLuminance.json');

const LINEAR = Array.from({ length: 256 }, (_, c) => {
  const v = c / 255;
  return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
});

function linear(channel) {
  // Composited channels are fractional; interpolate the curve rather than round them.
  const lo = Math.floor(channel);
  const hi = Math.min(255, lo + 1);
  return LINEAR[lo] + (LINEAR[hi] - LINEAR[lo]) * (channel - lo);
}

/** Mean relative luminance of RGBA bytes composited over black, rounded to four places. */
export function meanLuminance(rgba) {
  let sum = 0;
  const count = rgba.length / 4;
  for (let i = 0; i < rgba.length; i += 4) {
    const a = rgba[i + 3] / 255;
    sum += 0.2126 * linear(rgba[i] * a) + 0.7152 * linear(rgba[i + 1] * a) + 0.0722 * linear(rgba[i + 2] * a);
  }
  return Math.round((sum / count) * 10000) / 10000;
}

export function decodeImage(file) {
  return execFileSync('convert', [file, '-depth', '8', 'rgba:-'], { maxBuffer: 64 * 1024 * 1024 });
}

/** Stem to measured luminance, for every WebP in the folder, in name order. */
export function measureAll(dir = IMAGE_DIR) {
  const table = {};
  const stems = readdirSync(dir)
    .filter((n) => n.endsWith('.webp'))
    .map((n) => n.slice(0, -'.webp'.length));
  for (const stem of stems.sort()) table[stem] = meanLuminance(decodeImage(join(dir, `${stem}.webp`)));
  return table;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const text = JSON.stringify(measureAll(), null, 2) + '\n';
  if (process.argv.includes('--check')) {
    if (readFileSync(TABLE_FILE, 'utf8') !== text) {
      console.error('The wallpaper luminance table differs from the images; run node scripts/wallpapers/measure.mjs.');
      process.exit(1);
    }
  } else {
    writeFileSync(TABLE_FILE, text);
    console.log(text.trim());
  }
}
