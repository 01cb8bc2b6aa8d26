import { describe, expect, it } from 'vitest';

import { pageExportPath } from './pageExportPath';

describe('page export path', () => {
  it('places a page’s document by its route', () => {
    expect(pageExportPath({ fileName: 'about' })).toBe('about');
    expect(pageExportPath({ fileName: 'about', route: '/' })).toBe('index');
    expect(pageExportPath({ fileName: 'about', route: '/company/about/' })).toBe('company/about/index');
  });
});
