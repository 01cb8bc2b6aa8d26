import { describe, expect, it } from 'vitest';
import { pagePlacing, registry as handlerRegistry } from '../../compiler/php/fixtureSite';
import { snippetRecord } from '../../ir/testSupport';
import type { ExportRequest, ExportResult } from '../../ipc/types';
import { node, pageTree, snippetNode } from '../../compiler/testSite';
import type { PageGateInput } from './pageGate';
import {
  backendExtraFiles,
  dataFileCollisionNotices,
  dataFileSet,
  exportStem,
  planProjectAssets,
  runSiteExport,
  staleArtefactNotice,
  staleExportFiles,
  toBase64Utf8,
  type PlannedPageExport,
} from './siteExport';
import { planSiteFiles } from './siteFiles';

const blocks = (data_code: string) => ({
  html_code: null,
  css_code: null,
  javascript_code: null,
  php_code: null,
  sql_code: null,
  data_code,
});

function input(over: Partial<PageGateInput> = {}): PageGateInput {
  return {
    html: '<p data-el-id="r">x</p>',
    css: '',
    js: '',
    documentHtml: '<!doctype html><p>x</p>',
    warnings: [],
    elementIds: ['r'],
    ...over,
  };
}

function entry(fileName: string, over: Partial<PlannedPageExport> = {}): PlannedPageExport {
  return { meta: { name: fileName, fileName }, fileName, variant: 'desktop', input: input(), refusal: [], ...over };
}

describe('small helpers', () => {
  it('encodes UTF-8 as base64 in slices, and cuts the export extensions', () => {
    expect(toBase64Utf8('Café ✓')).toBe(Buffer.from('Café ✓', 'utf8').toString('base64'));
    const big = 'é'.repeat(100_000);
    expect(toBase64Utf8(big)).toBe(Buffer.from(big, 'utf8').toString('base64'));
    expect(exportStem(' About/Index.HTML ')).toBe('About/Index');
    expect(exportStem('app.min.js')).toBe('app.min');
    expect(staleExportFiles(['b.html', 'a.html', 'keep.html', 'a.html'], ['keep.html'])).toEqual(['a.html', 'b.html']);
    expect(
      staleArtefactNotice(
        { mode: 'multi-file', directory: '/o', stems: ['index', 'about'] },
        { mode: 'single-file', directory: '/o', stems: [] },
      ),
    ).toBe(
      'The earlier three-file export also wrote index.css and index.js, about.css and about.js, and this single-file export does not reference them: they are still in the folder beside the page.',
    );
    expect(
      staleArtefactNotice(
        { mode: 'multi-file', directory: '/o', stems: ['index'] },
        { mode: 'single-file', directory: '/p', stems: [] },
      ),
    ).toBeNull();
  });
});

describe('backendExtraFiles', () => {
  it('ships one handler per route and method and says which placement was left out', () => {
    const { files, notices } = backendExtraFiles(
      [pagePlacing(['contact-form-zz']), pagePlacing(['contact-form', 'hero-banner'])],
      handlerRegistry,
      'sqlite',
    );
    expect(files.map((f) => f.fileName)).toEqual(['mx-config.php', 'mx-pdo.php', 'mx-handlers.php', 'mx-routes.php']);
    expect(files.find((f) => f.fileName === 'mx-handlers.php')!.content).not.toContain('mx_handler_contact_form_zz');
    expect(notices).toEqual([
      'contact-form-zz also answers POST /contact, which contact-form already answers, so it was left out of the site: a route answers one handler.',
    ]);
    expect(backendExtraFiles([pagePlacing(['hero-banner'])], handlerRegistry, 'sqlite')).toEqual({
      files: [],
      notices: [],
    });
  });
});

describe('dataFileSet', () => {
  const record = (id: string, name: string, data: string) =>
    snippetRecord(id, { data_file_name: name, code_blocks: blocks(data) });
  const registry = {
    a: record('a', 'feed.json', '[1]'),
    b: record('b', 'feed.json', '[2]'),
    same: record('same', 'feed.json', '[1]'),
    runtime: record('runtime', 'mx-routes.php', '<?php evil();'),
    entry: record('entry', 'index.php', '<?php'),
    up: record('up', '../outside.txt', 'x'),
    dot: record('dot', '.', 'x'),
    robots: record('robots', 'robots.txt', 'Disallow: /x/'),
  };
  const placing = (...ids: string[]) =>
    pageTree(
      node('D-1', 'div', { children: ids.map((_, i) => `D-1-S-${i + 1}`) as never }),
      ...ids.map((id, i) => snippetNode(`D-1-S-${i + 1}`, id)),
    );

  it('keeps the first content, reports a different later one, and refuses names that would replace the runtime or leave the folder', () => {
    const set = dataFileSet(
      [placing('a', 'runtime', 'robots'), placing('b', 'entry', 'up', 'dot'), placing('same')],
      registry,
    );
    expect(set.files).toEqual([
      { fileName: 'feed.json', content: '[1]' },
      { fileName: 'robots.txt', content: 'Disallow: /x/' },
    ]);
    expect(set.collisions).toEqual([{ fileName: 'feed.json', kept: 'a', dropped: 'b' }]);
    expect(set.refused).toHaveLength(4);
    expect(set.refused[0]).toContain('mx-routes.php, the name of a file the site');
    expect(dataFileCollisionNotices(set.collisions)).toEqual([
      "Two records wrote different content to feed.json: the content from a was kept and the content from b was dropped, so the dropped record's rules are not in the site.",
    ]);
  });
});

describe('planProjectAssets', () => {
  it('ships licensed fonts and present images, and says why anything is held back', () => {
    const fonts = [
      {
        id: 'f1',
        family: 'Maven',
        file: 'assets/fonts/Maven.woff2',
        weight: '400',
        style: 'normal' as const,
        licence: 'SIL Open Font License 1.1\nmore',
      },
      {
        id: 'f2',
        family: 'Bare',
        file: 'assets/fonts/Bare.woff2',
        weight: '400',
        style: 'normal' as const,
        licence: '  ',
      },
      {
        id: 'f3',
        family: 'Gone',
        file: 'assets/fonts/Gone.woff2',
        weight: '400',
        style: 'normal' as const,
        licence: 'x',
      },
    ];
    const plan = planProjectAssets({
      usedFamilies: ['maven', 'Bare', 'Gone', 'Inter'],
      fonts,
      imagePaths: ['assets/images/wall.webp', 'assets/images/none.png'],
      availableFiles: ['assets/fonts/Maven.woff2', 'assets/fonts/Bare.woff2', 'assets/images/wall.webp'],
    });
    expect(plan.assets).toEqual([
      { fileName: 'assets/fonts/Maven.woff2', assetPath: 'assets/fonts/Maven.woff2' },
      { fileName: 'assets/images/wall.webp', assetPath: 'assets/images/wall.webp' },
    ]);
    expect(plan.notices).toEqual([
      'The imported font Maven shipped from assets/fonts/Maven.woff2 under its recorded licence: SIL Open Font License 1.1',
      'The imported font Bare (assets/fonts/Bare.woff2) was held back: its licence record is empty, so the export does not ship it. Record the licence in the assets panel to ship it.',
      'The imported font Gone names assets/fonts/Gone.woff2, which the project does not hold any more, so it was not written; pages using it will fall back to another family.',
      'The image asset assets/images/none.png is not in the project, so it was not written; pages referencing it will show a broken image.',
    ]);
  });
});

describe('runSiteExport', () => {
  const files = planSiteFiles({
    siteName: 'S',
    publicAddress: null,
    pages: [{ name: 'Home', fileName: 'index' }],
    tokens: [],
    hasHandler: false,
    errorPageFileName: null,
    turnedOff: [],
  });

  const hostWrite =
    (sent: ExportRequest[], fails: (request: ExportRequest) => boolean) =>
    async (request: ExportRequest): Promise<ExportResult> => {
      sent.push(request);
      if (fails(request)) throw new Error('the disk is full');
      return {
        written: [`/out/${request.fileName}.html`, ...(request.extraFiles ?? []).map((f) => `/out/${f.fileName}`)],
        removed: (request.removeFiles ?? []).map((n) => `/out/${n}`),
        opened: null,
        ok: true,
      };
    };

  it('skips refused and failing files, carries the site-wide files on the last page only, and reports stale names', async () => {
    const sent: ExportRequest[] = [];
    const report = await runSiteExport(
      [
        entry('refused', { refusal: [{ stage: 'structural', severity: 'error', message: 'no tree' }] }),
        entry('gated', { input: input({ css: 'a {' }) }),
        entry('broken'),
        entry('index'),
        entry('about/index'),
        entry('late', { input: input({ css: '}' }) }),
      ],
      {
        directory: '/out',
        mode: 'single-file',
        write: hostWrite(sent, (r) => r.fileName === 'broken'),
        extraFiles: [{ fileName: '.htaccess', content: 'x' }],
        fontFiles: ['Lato.woff2'],
        files,
        notices: ['A notice of the plan.'],
        previousFiles: ['index.html', 'old.html', 'refused.html', 'late.html'],
      },
    );
    // The last page that passes its gate carries them, even with a gated page after it.
    expect(
      sent.map((r) => [r.fileName, r.extraFiles !== undefined, r.fontFiles ?? null, r.removeFiles ?? null]),
    ).toEqual([
      ['broken', false, null, null],
      ['index', false, null, null],
      ['about/index', true, ['Lato.woff2'], ['old.html']],
    ]);
    expect(sent.every((r) => r.overwrite === true && r.css === '' && r.planResolved === undefined)).toBe(true);
    expect(report.written).toEqual(['/out/index.html', '/out/about/index.html', '/out/.htaccess']);
    expect(report.skipped.map((s) => [s.fileName, s.findings[0]!.message])).toEqual([
      ['refused', 'no tree'],
      ['gated', 'css: unbalanced braces, 1 block(s) unclosed'],
      [
        'broken',
        'The backend could not write broken: the disk is full. The export continued with the remaining files.',
      ],
      ['late', 'css: unbalanced braces, a closing brace has no opening one'],
    ]);
    expect(report.stale).toEqual([]);
    expect(report.notices).toEqual([
      'A notice of the plan.',
      'Removed the files an earlier export wrote and this export no longer writes: old.html.',
    ]);
    expect(report.files).toBe(files);
    expect(report.ok).toBe(false);
  });

  it('sends each page as it is planned, at most two outstanding, and reports in page order whatever order the host answers in', async () => {
    // The host answers each request only when the test says so, and the plan hands over a page only when the
    // test says so: a page goes out before the next is planned, and the site-wide files are asked for once
    // the plan is complete and ride with the last page.
    const waiting: Array<{ request: ExportRequest; answer: () => void }> = [];
    let outstanding = 0;
    let most = 0;
    const write = (request: ExportRequest) =>
      new Promise<ExportResult>((resolve, reject) => {
        outstanding += 1;
        most = Math.max(most, outstanding);
        waiting.push({
          request,
          answer: () => {
            outstanding -= 1;
            if (request.fileName === 'c') reject(new Error('the disk is full'));
            else resolve({ written: [`/out/${request.fileName}.html`], removed: [], opened: null, ok: true });
          },
        });
      });
    const handed: string[] = [];
    let next: (() => void) | null = null;
    async function* plan() {
      for (const each of [
        entry('a'),
        entry('b'),
        entry('c'),
        entry('gated', { input: input({ css: '}' }) }),
        entry('d'),
      ]) {
        await new Promise<void>((resolve) => (next = resolve));
        handed.push(each.fileName);
        yield each;
      }
    }
    let askedAfter: string[] | null = null;
    const running = runSiteExport(plan(), {
      directory: '/out',
      mode: 'single-file',
      write,
      siteWide: async () => {
        askedAfter = [...handed];
        return { extraFiles: [{ fileName: '.htaccess', content: 'x' }], files };
      },
    });
    const turn = () => new Promise((resolve) => setTimeout(resolve, 0));
    const handOver = async () => {
      next!();
      await turn();
    };
    await handOver();
    await handOver();
    // "a" is not the last, so it went out as soon as "b" was planned, without the site files.
    expect(waiting.map((w) => [w.request.fileName, w.request.extraFiles !== undefined])).toEqual([['a', false]]);
    await handOver();
    expect(waiting.map((w) => w.request.fileName)).toEqual(['a', 'b']);
    waiting[0]!.answer();
    await turn();
    await handOver();
    await handOver();
    expect(waiting.map((w) => w.request.fileName)).toEqual(['a', 'b', 'c']);
    expect(askedAfter).toBeNull();
    waiting[2]!.answer();
    waiting[1]!.answer();
    await turn();
    await turn();
    expect(askedAfter).toEqual(['a', 'b', 'c', 'gated', 'd']);
    expect(waiting.map((w) => [w.request.fileName, w.request.extraFiles !== undefined])).toEqual([
      ['a', false],
      ['b', false],
      ['c', false],
      ['d', true],
    ]);
    waiting[3]!.answer();
    const report = await running;
    expect(waiting.every((w) => w.request.html === '' && w.request.document !== '')).toBe(true);
    expect(most).toBe(2);
    expect(report.written).toEqual(['/out/a.html', '/out/b.html', '/out/d.html']);
    expect(report.skipped.map((s) => s.fileName)).toEqual(['c', 'gated']);
    expect(report.files).toBe(files);
  });

  it('sends the site-wide files again with a written page when the last page fails, and says so when that fails too', async () => {
    const sent: ExportRequest[] = [];
    const report = await runSiteExport([entry('a'), entry('b'), entry('last')], {
      directory: '/out',
      mode: 'single-file',
      write: hostWrite(sent, (r) => r.fileName === 'last'),
      extraFiles: [{ fileName: '.htaccess', content: 'x' }],
      files,
    });
    expect(sent.map((r) => [r.fileName, r.extraFiles !== undefined])).toEqual([
      ['a', false],
      ['b', false],
      ['last', true],
      ['b', true],
    ]);
    expect(report.written).toEqual(['/out/a.html', '/out/b.html', '/out/.htaccess']);
    expect(report.skipped.map((s) => s.fileName)).toEqual(['last']);
    expect(report.files).toBe(files);

    // A site file the host refuses fails every request that carries it: the pages stay written, the site files
    // are not, and the report says why.
    const refused: ExportRequest[] = [];
    const failing = await runSiteExport([entry('a'), entry('b')], {
      directory: '/out',
      mode: 'single-file',
      write: hostWrite(refused, (r) => r.extraFiles !== undefined),
      extraFiles: [{ fileName: '.htaccess', content: 'x' }],
      files,
    });
    expect(refused.map((r) => [r.fileName, r.extraFiles !== undefined])).toEqual([
      ['a', false],
      ['b', true],
      ['a', true],
    ]);
    expect(failing.written).toEqual(['/out/a.html']);
    const htaccess = failing.files.find((f) => f.fileName === '.htaccess')!;
    expect([htaccess.state, htaccess.detail]).toEqual([
      'not-written',
      'The backend could not write a: the disk is full. The export continued with the remaining files.',
    ]);
  });

  it('marks the site files not written when no page was', async () => {
    const report = await runSiteExport([entry('x')], {
      directory: '/out',
      mode: 'multi-file',
      write: async () => Promise.reject(new Error('read-only')),
      files,
    });
    expect(report.files.every((f) => f.state !== 'written')).toBe(true);
    expect(report.files.find((f) => f.fileName === '.htaccess')!.detail).toContain('No page was written');
  });
});
