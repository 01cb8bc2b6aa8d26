// Draws the ten chrome wallpapers: seamless 1024 x 1024 tiles of flowers or seasonal motifs, each placed on a
// jittered grid from a seeded generator, shaded from signed distances so edges are smooth. The pixels are
// handed to ImageMagick as raw RGBA and written as WebP into src/assets/wallpapers; the output is the same on
// every run. Measure them afterwards: node scripts/wallpapers/measure.mjs
// Run: node scripts/wallpapers/draw.mjs

import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const SIZE = 1024;
export const OUT_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'assets', 'wallpapers');

// A small seeded generator (mulberry32), so every run draws the same tiles.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const mix = (a, b, t) => [0, 1, 2].map((i) => a[i] + (b[i] - a[i]) * t);
const hex = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));

// Wrapped offset along one axis, so a motif near an edge continues on the other side and the tile repeats.
function wrap(d) {
  if (d > SIZE / 2) return d - SIZE;
  if (d < -SIZE / 2) return d + SIZE;
  return d;
}

// Signed distances (negative inside) of the motifs, in pixels, in the motif's own frame.
function flowerDistance(x, y, m) {
  const r = Math.hypot(x, y);
  const theta = Math.atan2(y, x) + m.turn;
  const edge = m.radius * (0.5 + 0.5 * Math.abs(Math.cos((m.petals * theta) / 2)));
  return { d: r - edge, shade: r / m.radius, centre: r - m.radius * 0.2 };
}

function pumpkinDistance(x, y, m) {
  const sx = x / (m.radius * 1.15);
  const sy = y / (m.radius * 0.9);
  const lobes = 1 + 0.08 * Math.cos(6 * Math.atan2(y, x));
  const body = (Math.hypot(sx, sy) - lobes) * m.radius;
  const stem = Math.max(Math.abs(x + y * 0.15) - m.radius * 0.09, Math.abs(y + m.radius * 0.98) - m.radius * 0.2);
  const rib = Math.abs(Math.sin((x / m.radius) * Math.PI * 1.5)) * 0.35 + 0.65;
  return { d: Math.min(body, stem), stemFirst: stem < body, shade: rib };
}

function moonDistance(x, y, m) {
  const outer = Math.hypot(x, y) - m.radius * 0.6;
  const bite = m.radius * 0.5 - Math.hypot(x - m.radius * 0.28, y - m.radius * 0.12);
  return { d: Math.max(outer, bite) };
}

function coverage(d) {
  return clamp01(0.5 - d);
}

/** Places motifs on a grid of cells with jitter; answers the list, each with its centre and look. */
function placeMotifs(look, random) {
  const motifs = [];
  const cells = look.cells;
  const cell = SIZE / cells;
  for (let row = 0; row < cells; row++) {
    for (let col = 0; col < cells; col++) {
      if (random() > look.density) continue;
      const kinds = look.kinds;
      motifs.push({
        kind: kinds[Math.floor(random() * kinds.length)],
        cx: (col + 0.5 + (random() - 0.5) * 0.7) * cell,
        cy: (row + 0.5 + (random() - 0.5) * 0.7) * cell,
        radius: cell * (0.28 + random() * 0.2),
        petals: 5 + Math.floor(random() * 4),
        turn: random() * Math.PI,
        palette: Math.floor(random() * look.motifColours.length),
      });
    }
  }
  return motifs;
}

/** One wallpaper's RGBA bytes. */
export function drawWallpaper(look) {
  const random = generator(look.seed);
  const motifs = placeMotifs(look, random);
  const pixels = Buffer.alloc(SIZE * SIZE * 4);
  const groundA = hex(look.ground[0]);
  const groundB = hex(look.ground[1]);
  // A cell index for quick look-up of the motifs near a pixel.
  const binSize = SIZE / look.cells;
  const bins = Array.from({ length: look.cells * look.cells }, () => []);
  for (const m of motifs) {
    const reach = Math.ceil((m.radius * 1.3) / binSize);
    const bc = Math.floor(m.cx / binSize);
    const br = Math.floor(m.cy / binSize);
    for (let dr = -reach; dr <= reach; dr++) {
      for (let dc = -reach; dc <= reach; dc++) {
        const r = (br + dr + look.cells) % look.cells;
        const c = (bc + dc + look.cells) % look.cells;
        if (!bins[r * look.cells + c].includes(m)) bins[r * look.cells + c].push(m);
      }
    }
  }
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      // A soft periodic wash over the ground, one period per tile so the seams meet.
      const wave =
        0.5 +
        0.25 * Math.sin((2 * Math.PI * x) / SIZE) * Math.cos((4 * Math.PI * y) / SIZE) +
        0.25 * Math.sin((2 * Math.PI * (x + y)) / SIZE);
      let colour = mix(groundA, groundB, clamp01(wave));
      let alpha = look.transparentGround ? 0 : 1;
      const bin = bins[Math.floor(y / binSize) * look.cells + Math.floor(x / binSize)];
      for (const m of bin) {
        const lx = wrap(x + 0.5 - m.cx);
        const ly = wrap(y + 0.5 - m.cy);
        const palette = look.motifColours[m.palette].map(hex);
        let paint = null;
        let cover = 0;
        if (m.kind === 'flower') {
          const f = flowerDistance(lx, ly, m);
          cover = coverage(f.d);
          if (cover > 0) {
            paint = mix(palette[0], palette[1], clamp01(f.shade));
            const centre = coverage(f.centre);
            if (centre > 0) paint = mix(paint, palette[2], centre);
          }
        } else if (m.kind === 'pumpkin') {
          const p = pumpkinDistance(lx, ly, m);
          cover = coverage(p.d);
          if (cover > 0) paint = p.stemFirst ? palette[2] : mix(palette[1], palette[0], p.shade);
        } else {
          const moon = moonDistance(lx, ly, m);
          cover = coverage(moon.d);
          if (cover > 0) paint = palette[2];
        }
        if (paint && cover > 0) {
          const a = cover * look.motifOpacity;
          if (alpha === 0) {
            colour = paint;
            alpha = a;
          } else {
            const out = a + alpha * (1 - a);
            colour = colour.map((c, i) => (paint[i] * a + c * alpha * (1 - a)) / out);
            alpha = out;
          }
        }
      }
      const at = (y * SIZE + x) * 4;
      pixels[at] = Math.round(colour[0]);
      pixels[at + 1] = Math.round(colour[1]);
      pixels[at + 2] = Math.round(colour[2]);
      pixels[at + 3] = Math.round(alpha * 255);
    }
  }
  return pixels;
}

const FLOWERS = ['flower'];
const SEASON = ['pumpkin', 'pumpkin', 'moon'];

// Stem, seed and look of each wallpaper. Colours: ground wash [from, to]; motif palettes [petal, edge, centre].
export const WALLPAPERS = [
  {
    stem: 'flowers',
    seed: 11,
    cells: 8,
    density: 0.8,
    kinds: FLOWERS,
    motifOpacity: 1,
    ground: ['#6f8f74', '#8fab8a'],
    motifColours: [
      ['#f3b6c8', '#c9577e', '#f5d66b'],
      ['#fbe3a0', '#e0a13c', '#8a4b1f'],
    ],
  },
  {
    stem: 'flowers-2',
    seed: 12,
    cells: 8,
    density: 0.75,
    kinds: FLOWERS,
    motifOpacity: 1,
    ground: ['#d9e6d0', '#eef2e2'],
    motifColours: [
      ['#ffffff', '#e7b7c9', '#f3cf5a'],
      ['#f6d2a8', '#e49a6a', '#9c5a2b'],
    ],
  },
  {
    stem: 'flowers-2-blue',
    seed: 13,
    cells: 8,
    density: 0.75,
    kinds: FLOWERS,
    motifOpacity: 1,
    ground: ['#0e1f3d', '#17305a'],
    motifColours: [
      ['#6e9be0', '#2f5aa8', '#e8d27a'],
      ['#a6c4f0', '#4d77c2', '#f2f2f2'],
    ],
  },
  {
    stem: 'flowers-2-pastel',
    seed: 14,
    cells: 8,
    density: 0.8,
    kinds: FLOWERS,
    motifOpacity: 1,
    ground: ['#e9def0', '#f4ecdf'],
    motifColours: [
      ['#ffffff', '#c9b3e6', '#f1d27b'],
      ['#fde2e4', '#f3a6b5', '#e7c36a'],
    ],
  },
  {
    stem: 'flowers-defiance',
    seed: 15,
    cells: 8,
    density: 0.85,
    kinds: FLOWERS,
    motifOpacity: 1,
    ground: ['#2b1216', '#4a1c22'],
    motifColours: [
      ['#ff5a4f', '#b3192a', '#1c0b0d'],
      ['#ffb347', '#e0602f', '#2a1208'],
    ],
  },
  {
    stem: 'halloween-overlay',
    seed: 16,
    cells: 6,
    density: 0.55,
    kinds: SEASON,
    motifOpacity: 0.55,
    transparentGround: true,
    ground: ['#000000', '#000000'],
    motifColours: [
      ['#e0791c', '#8f3d07', '#3f5a1e'],
      ['#c8651a', '#6e2d05', '#d9cfa8'],
    ],
  },
  {
    stem: 'halloween-muted-gray',
    seed: 17,
    cells: 7,
    density: 0.6,
    kinds: SEASON,
    motifOpacity: 1,
    ground: ['#1f2124', '#2b2e33'],
    motifColours: [
      ['#6d5a4a', '#463a30', '#8c8f86'],
      ['#7b7f86', '#4f535a', '#a3a6ab'],
    ],
  },
  {
    stem: 'halloween-muted-gray-light',
    seed: 18,
    cells: 7,
    density: 0.6,
    kinds: SEASON,
    motifOpacity: 1,
    ground: ['#9c9fa4', '#b2b5ba'],
    motifColours: [
      ['#7d6b5b', '#5f5044', '#e6e4dc'],
      ['#8c9096', '#6b6f76', '#d8d9dc'],
    ],
  },
  {
    stem: 'halloween-royal',
    seed: 19,
    cells: 7,
    density: 0.6,
    kinds: SEASON,
    motifOpacity: 1,
    ground: ['#1f0f3a', '#33195a'],
    motifColours: [
      ['#f08a24', '#a34a0c', '#3b6b2a'],
      ['#c9a6ff', '#6a3fb5', '#f4e2a1'],
    ],
  },
  {
    stem: 'halloween-tropical',
    seed: 20,
    cells: 7,
    density: 0.65,
    kinds: SEASON,
    motifOpacity: 1,
    ground: ['#1f7a72', '#2f9c8c'],
    motifColours: [
      ['#ff9f43', '#d35400', '#2d5a27'],
      ['#ffe08a', '#f0a830', '#fdf6e3'],
    ],
  },
];

function writeWebp(stem, pixels) {
  const file = join(OUT_DIR, `${stem}.webp`);
  execFileSync(
    'convert',
    [
      '-size',
      `${SIZE}x${SIZE}`,
      '-depth',
      '8',
      'rgba:-',
      '-quality',
      '80',
      '-define',
      'webp:method=6',
      '-define',
      'webp:alpha-quality=90',
      `webp:${file}`,
    ],
    { input: pixels },
  );
  return file;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  mkdirSync(OUT_DIR, { recursive: true });
  for (const look of WALLPAPERS) {
    const file = writeWebp(look.stem, drawWallpaper(look));
    console.log(`wrote ${file}`);
  }
}
