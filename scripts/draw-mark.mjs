// Draws the application's mark, a two-faced coin, as PNG files: the 128 px faces of the splash coin
// and the welcome, and the 32 px faces of the indicator coin (the obverse doubles as the favicon).
// The shapes are signed distances sampled on a grid per pixel, so edges are smooth at any size.
// Run: node scripts/draw-mark.mjs   (writes src/assets/mark/*.png; the output is deterministic)

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const OUT_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'assets', 'mark');

// Colours of the struck metal, as [r, g, b].
const RIM = [168, 116, 28];
const RIM_LIGHT = [232, 184, 84];
const FIELD_LIGHT = [246, 214, 128];
const FIELD_DARK = [206, 150, 48];
const ENGRAVE = [92, 58, 10];
const HIGHLIGHT = [255, 240, 196];

// Geometry in units of the coin's radius, origin at the centre, y pointing down.
const RIM_INNER = 0.86;
const LINE_RING = 0.78;

function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function polylineDistance(px, py, points) {
  let best = Infinity;
  for (let i = 0; i + 1 < points.length; i++) {
    const [ax, ay] = points[i];
    const [bx, by] = points[i + 1];
    best = Math.min(best, segmentDistance(px, py, ax, ay, bx, by));
  }
  return best;
}

// The obverse device: a bold M drawn as one stroke.
const M_POINTS = [
  [-0.4, 0.38],
  [-0.4, -0.36],
  [0, 0.12],
  [0.4, -0.36],
  [0.4, 0.38],
];
const M_HALF_WIDTH = 0.09;

function obverseDevice(x, y) {
  return polylineDistance(x, y, M_POINTS) - M_HALF_WIDTH;
}

// The reverse device: an exclamation mark inside a ring of sixteen beads.
function reverseDevice(x, y) {
  const bar = segmentDistance(x, y, 0, -0.42, 0, 0.1) - 0.1;
  const dot = Math.hypot(x, y - 0.34) - 0.11;
  let beads = Infinity;
  for (let i = 0; i < 16; i++) {
    const angle = (i / 16) * Math.PI * 2;
    beads = Math.min(beads, Math.hypot(x - 0.64 * Math.cos(angle), y - 0.64 * Math.sin(angle)) - 0.04);
  }
  return Math.min(bar, dot, beads);
}

function mix(a, b, t) {
  return [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];
}

/** The colour and coverage of one sample point of the coin, or null outside it. */
function sampleCoin(x, y, device) {
  const r = Math.hypot(x, y);
  if (r > 1) return null;
  if (r > RIM_INNER) {
    // The rim catches the light on its upper left.
    const lit = Math.max(0, (-x - y) / (Math.SQRT2 * r));
    return mix(RIM, RIM_LIGHT, lit * 0.8);
  }
  let colour = mix(FIELD_LIGHT, FIELD_DARK, Math.min(1, Math.max(0, (x + y + 1.2) / 2.4)));
  if (Math.abs(r - LINE_RING) < 0.012) colour = mix(colour, ENGRAVE, 0.55);
  // A light edge up and to the left of the device, then the device itself, read as struck relief.
  if (device(x + 0.03, y + 0.03) < 0) colour = mix(colour, HIGHLIGHT, 0.85);
  if (device(x, y) < 0) colour = ENGRAVE;
  return colour;
}

function renderFace(size, device) {
  const grid = size <= 32 ? 8 : 4;
  const pixels = Buffer.alloc(size * size * 4);
  const radius = size / 2 - 0.5;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0;
      const sum = [0, 0, 0];
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const x = (px + (sx + 0.5) / grid - size / 2) / radius;
          const y = (py + (sy + 0.5) / grid - size / 2) / radius;
          const colour = sampleCoin(x, y, device);
          if (!colour) continue;
          cover++;
          sum[0] += colour[0];
          sum[1] += colour[1];
          sum[2] += colour[2];
        }
      }
      const at = (py * size + px) * 4;
      if (cover > 0) {
        pixels[at] = Math.round(sum[0] / cover);
        pixels[at + 1] = Math.round(sum[1] / cover);
        pixels[at + 2] = Math.round(sum[2] / cover);
        pixels[at + 3] = Math.round((cover / (grid * grid)) * 255);
      }
    }
  }
  return pixels;
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** An 8-bit RGBA PNG, every row unfiltered. */
function encodePng(size, pixels) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    pixels.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const FACES = [
  ['obverse-128.png', 128, obverseDevice],
  ['reverse-128.png', 128, reverseDevice],
  ['obverse-32.png', 32, obverseDevice],
  ['reverse-32.png', 32, reverseDevice],
];

mkdirSync(OUT_DIR, { recursive: true });
for (const [name, size, device] of FACES) {
  const png = encodePng(size, renderFace(size, device));
  writeFileSync(join(OUT_DIR, name), png);
  console.log(`${name}: ${png.length} bytes`);
}
