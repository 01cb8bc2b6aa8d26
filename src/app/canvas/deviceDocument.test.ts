import { describe, expect, it } from 'vitest';

import { createTree } from '../../ir/insert';
import { makePageMeta, makeSite } from '../../ir/site';
import type { PageId } from '../../ir/types';
import { compileWidthDocument, sharedWidthDocument, widthCompileCount, widthCompileKey } from './deviceDocument';

function inputsFor() {
  const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
  site.pages = [makePageMeta('home' as PageId, 'Home', 'index', '2026-01-01T00:00:00.000Z')];
  return { tree: createTree(), site, snippets: {}, activePageId: 'home' };
}

describe('width documents shared between frames', () => {
  it('keys a width by what the compile reads of it', () => {
    const keys = [1440, 1366, 1024, 769, 768, 390, 320].map(widthCompileKey);
    // Every width above the breakpoint scales anchored elements differently; at or under it, none is scaled.
    expect(new Set(keys.slice(0, 4)).size).toBe(4);
    expect(keys[4]).toBe(keys[5]);
    expect(keys[5]).toBe(keys[6]);
    expect(keys[3]).not.toBe(keys[4]);
  });

  it('compiles once per key for the same inputs, and what it hands out is that width compiled on its own', () => {
    const inputs = inputsFor();
    const at = (widthPx: number, held: object = inputs) =>
      sharedWidthDocument(held, { ...inputs, widthPx, title: 'Viewport preview' });
    const before = widthCompileCount();
    const tablet = at(768);
    const phone = at(390);
    expect(widthCompileCount() - before).toBe(1);
    expect(phone).toBe(tablet);
    expect(phone).toBe(compileWidthDocument({ ...inputs, widthPx: 390, title: 'Viewport preview' }));
    const desktop = at(1440);
    expect(desktop).toBe(compileWidthDocument({ ...inputs, widthPx: 1440, title: 'Viewport preview' }));
    // New inputs (the next settled edit) compile again.
    const counted = widthCompileCount();
    at(390, { ...inputs });
    expect(widthCompileCount() - counted).toBe(1);
  });
});
