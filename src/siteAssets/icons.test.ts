import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../ipc/fakeShell';
import {
  clearIconGeometryCache,
  parseTablerSvg,
  parseTablerSvgParts,
  resolveIconGeometry,
  spritePlansFor,
} from './icons';

const ICONS = join(__dirname, '..', '..', 'node_modules', '@tabler', 'icons', 'icons');

describe('icon file parsing', () => {
  it('parses every file of the installed set into at least one shape, with nothing left over', () => {
    let count = 0;
    for (const variant of ['outline', 'filled'] as const) {
      for (const file of readdirSync(join(ICONS, variant))) {
        if (!file.endsWith('.svg')) continue;
        const text = readFileSync(join(ICONS, variant, file), 'utf8');
        const parts = parseTablerSvgParts(text);
        const geometry = parseTablerSvg(text);
        expect(geometry.elements.length, file).toBeGreaterThan(0);
        expect(geometry.viewBox, file).toBe('0 0 24 24');
        expect(geometry.fillMode, file).toBe(variant === 'filled' ? 'fill' : 'stroke');
        expect(parts.leftover, file).toBe('');
        for (const element of geometry.elements) expect(text.includes(element), file).toBe(true);
        count += 1;
      }
    }
    expect(count).toBeGreaterThan(6000);
  });

  it('refuses what is not an icon document and takes shapes as the pattern finds them', () => {
    expect(() => parseTablerSvg('<svg viewBox="0 0 24 24" fill="currentColor"><path d="M1 1"/>')).toThrow(
      'the text is not an SVG document the parser understands',
    );
    expect(() => parseTablerSvg('<svg viewBox="0 0 24 24" fill="none"><path d="M1 1"/></svg>')).toThrow(
      'the text is not a Tabler icon document: no viewBox or no currentColor binding',
    );
    expect(() => parseTablerSvg('<svg fill="currentColor"><path d="M1 1"/></svg>')).toThrow('no viewBox');
    const parts = parseTablerSvgParts(
      '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor"><!-- note --><g id="a"><path d="M1 1"/></g><circle cx="1" r="2" /></svg>',
    );
    expect(parts.fillMode).toBe('stroke');
    expect(parts.elements).toEqual(['<g id="a"><path d="M1 1"/>', '<circle cx="1" r="2" />']);
    expect(parts.leftover).toBe('<!-- note --></g>');
  });
});

describe('icon geometry', () => {
  let shell: FakeShell;
  const star = readFileSync(join(ICONS, 'outline', 'star.svg'), 'utf8');

  beforeEach(() => {
    clearIconGeometryCache();
    shell = installFakeShell();
    shell.answer('icon_svg', (args) => {
      if (args.name === 'star' && args.variant === 'outline') return star;
      if (args.name === 'broken') return '<svg>';
      if (args.name === 'refused') throw new Error('the icon outline/refused is not in the bundled icon set');
      return '';
    });
  });
  afterEach(() => shell.uninstall());

  it('fetches each key once, keeps absent answers, and answers only the glyphs it has', async () => {
    const uses = [
      { name: 'star', variant: 'outline' },
      { name: 'star', variant: 'outline' },
      { name: '', variant: 'outline' },
      { name: 'missing', variant: 'filled' },
      { name: 'broken', variant: 'outline' },
      { name: 'refused', variant: 'outline' },
    ];
    const first = await resolveIconGeometry(uses);
    expect(Object.keys(first)).toEqual(['outline/star']);
    expect(first['outline/star']).toEqual(parseTablerSvg(star));
    expect(shell.invocations.map((call) => `${call.args.variant}/${call.args.name}`)).toEqual([
      'outline/star',
      'filled/missing',
      'outline/broken',
      'outline/refused',
    ]);
    await resolveIconGeometry(uses);
    expect(shell.invocations).toHaveLength(4);
    clearIconGeometryCache();
    await resolveIconGeometry([{ name: 'missing', variant: 'filled' }]);
    expect(shell.invocations).toHaveLength(5);
  });

  it('plans the sprite symbols the map holds, in the site’s order', () => {
    const geometry = { 'outline/star': parseTablerSvg(star) };
    expect(spritePlansFor(undefined, geometry)).toEqual([]);
    expect(
      spritePlansFor(
        [
          { name: 'home', variant: 'outline' },
          { name: 'star', variant: 'outline' },
        ],
        geometry,
      ),
    ).toEqual([{ key: 'outline/star', id: 'icon-outline-star', geometry: geometry['outline/star'] }]);
  });
});
