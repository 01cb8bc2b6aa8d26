import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../ipc/fakeShell';
import type { SiteFontRecord } from '../ir/types';
import { clearProjectAssetCache, dataUriFor, resolveProjectAssetDataUris } from './projectBytes';
import {
  exportedProjectFontFiles,
  fontForFamily,
  heldBackProjectFonts,
  licenceRecorded,
  planProjectFontFaces,
  projectFontRecordsFor,
} from './projectFonts';

const record = (family: string, licence: string, extra: Partial<SiteFontRecord> = {}): SiteFontRecord => ({
  id: family.toLowerCase(),
  family,
  file: `assets/fonts/${family}.woff2`,
  weight: '400',
  style: 'normal',
  licence,
  ...extra,
});

describe('imported fonts', () => {
  const fonts = [
    record('Maven', 'OFL'),
    record('Bare', '  \n'),
    record('Wide', 'MIT', { weight: '100 900', style: 'italic' }),
  ];

  it('finds records by family without case, in first-use order, each once', () => {
    expect(fontForFamily(fonts, 'MAVEN')?.id).toBe('maven');
    expect(fontForFamily(undefined, 'Maven')).toBeUndefined();
    expect(projectFontRecordsFor(['wide', 'Nope', 'maven', 'Wide'], fonts).map((f) => f.id)).toEqual(['wide', 'maven']);
    expect(projectFontRecordsFor(['Maven'], undefined)).toEqual([]);
    expect(licenceRecorded(fonts[1])).toBe(false);
    expect(heldBackProjectFonts(['Bare', 'Maven'], fonts).map((f) => f.id)).toEqual(['bare']);
  });

  it('declares licensed faces only, with the preview’s source when it has one', () => {
    const used = ['Bare', 'Wide', 'Maven'];
    expect(planProjectFontFaces(used, fonts)).toEqual([
      {
        family: 'Wide',
        file: 'assets/fonts/Wide.woff2',
        weight: '100 900',
        style: 'italic',
        src: "url('assets/fonts/Wide.woff2')",
      },
      {
        family: 'Maven',
        file: 'assets/fonts/Maven.woff2',
        weight: '400',
        style: 'normal',
        src: "url('assets/fonts/Maven.woff2')",
      },
    ]);
    const previewed = planProjectFontFaces(used, fonts, { 'assets/fonts/Maven.woff2': 'data:font/woff2;base64,AA==' });
    expect(previewed.map((face) => face.src)).toEqual([
      "url('assets/fonts/Wide.woff2')",
      "url('data:font/woff2;base64,AA==')",
    ]);
    expect(exportedProjectFontFiles(used, fonts)).toEqual(['assets/fonts/Wide.woff2', 'assets/fonts/Maven.woff2']);
  });
});

describe('project bytes for the preview', () => {
  let shell: FakeShell;
  beforeEach(() => {
    clearProjectAssetCache();
    shell = installFakeShell();
    shell.answer('asset_read', (args) => {
      if (args.path === 'assets/images/a.png') return 'iVBORw0K';
      if (args.path === 'assets/images/empty.gif') return '';
      throw new Error('the asset path is not a project asset path');
    });
  });
  afterEach(() => shell.uninstall());

  it('asks the host once per path and never again for one it refused', async () => {
    const first = await resolveProjectAssetDataUris([
      'assets/images/a.png',
      'assets/images/a.png',
      'assets/images/no.png',
      'assets/images/empty.gif',
    ]);
    expect(first).toEqual({ 'assets/images/a.png': 'data:image/png;base64,iVBORw0K' });
    await resolveProjectAssetDataUris(['assets/images/a.png', 'assets/images/no.png', 'assets/images/empty.gif']);
    expect(shell.invocations.map((call) => call.args.path)).toEqual([
      'assets/images/a.png',
      'assets/images/no.png',
      'assets/images/empty.gif',
    ]);
    expect(shell.invocations[0].args.projectId).toBe('default');
  });

  it('types a data URI by the path’s ending', () => {
    const cases: Array<[string, string]> = [
      ['x.WOFF2', 'font/woff2'],
      ['x.png', 'image/png'],
      ['x.jpg', 'image/jpeg'],
      ['x.JPEG', 'image/jpeg'],
      ['x.webp', 'image/webp'],
      ['x.gif', 'image/gif'],
      ['x.svg', 'image/svg+xml'],
      ['x.avif', 'image/avif'],
      ['x.bmp', 'application/octet-stream'],
    ];
    for (const [path, type] of cases) expect(dataUriFor(path, 'AA==')).toBe(`data:${type};base64,AA==`);
  });
});
