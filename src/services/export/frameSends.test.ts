import { describe, expect, it } from 'vitest';
import { node, pageTree } from '../../compiler/testSite';
import type { ExportRequest, ExportResult } from '../../ipc/types';
import type { ElementId, PageId } from '../../ir/ids';
import { makePageMeta, makeSite } from '../../ir/site';
import type { ElementTree } from '../../ir/types';
import { exportWholeSite, type SiteState } from './exportRun';
import { documentSlices, frameWriter } from './frameSends';

const NOW = '2026-01-01T00:00:00.000Z';

// Text outside the Basic Multilingual Plane is two code units in the window: a slice must not part them.
function page(words: string): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-T-1', 'D-1-T-2'] as ElementId[] }),
    node('D-1-T-1', 'text', { props: { content: words } }),
    node('D-1-T-2', 'text', { props: { content: `${'🌊 tide 𝄞 '.repeat(40)}é` } }),
  );
}

function siteState(): SiteState {
  const base = makeSite('Harbour', NOW);
  const site = {
    ...base,
    pages: [
      ...base.pages,
      makePageMeta('about' as PageId, 'About', 'about', NOW),
      makePageMeta('guide' as PageId, 'Guide', 'guide', NOW),
    ],
  };
  return {
    site,
    trees: { [site.pages[0]!.id]: page('Home'), about: page('About us'), guide: page('A guide') },
    snippets: {},
    synthesizedPages: [],
  };
}

/** A host that writes what it is sent the way the real one does: every text crosses as UTF-8 of its own (so
 * half a surrogate pair would arrive as a replacement character), slices are held until the request that names
 * them, and the frame of every send is noted. */
function fakeHost(sendMs = 10) {
  const utf8 = new TextEncoder();
  let clock = 0;
  const files = new Map<string, string>();
  const held = new Map<string, { slices: number; bytes: number[] }>();
  const sentInFrame: number[] = [];
  let frame = 0;
  const hex = (bytes: Iterable<number>) => Buffer.from([...bytes]).toString('hex');
  const write = async (request: ExportRequest): Promise<ExportResult> => {
    sentInFrame.push(frame);
    clock += sendMs;
    let document = request.document === undefined ? undefined : hex(utf8.encode(request.document));
    if (request.documentUpload !== undefined) {
      const upload = held.get(request.documentUpload);
      held.delete(request.documentUpload);
      if (upload === undefined) throw new Error('the host does not hold that document');
      document = hex(upload.bytes);
    }
    if (request.dryRun === true) return { written: [], removed: [], opened: null, ok: true };
    if (document === undefined) throw new Error('the export request carried no document');
    files.set(`${request.fileName}.html`, document);
    for (const extra of request.extraFiles ?? []) files.set(extra.fileName, hex(utf8.encode(extra.content)));
    return { written: [`/out/${request.fileName}.html`], removed: [], opened: null, ok: true };
  };
  const append = async (upload: string, slice: number, text: string) => {
    sentInFrame.push(frame);
    clock += sendMs;
    if (slice === 0) held.set(upload, { slices: 0, bytes: [] });
    const into = held.get(upload);
    if (into === undefined || into.slices !== slice) throw new Error('a slice out of order');
    into.slices += 1;
    into.bytes.push(...utf8.encode(text));
  };
  const nextFrame = async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    frame += 1;
  };
  const now = () => clock;
  return { files, held, sentInFrame, write, append, nextFrame, now };
}

/** The sends of each frame, counted. */
const perFrame = (frames: number[]) => [...new Set(frames)].map((f) => frames.filter((each) => each === f).length);

const OPTIONS = { customScript: '', viewportWidthPx: 1280, mode: 'single-file', directory: '/out' } as const;

type Writer = (request: ExportRequest) => Promise<ExportResult>;

async function exportWith(makeWrite: (host: ReturnType<typeof fakeHost>) => Writer, sendMs = 10) {
  const host = fakeHost(sendMs);
  const run = await exportWholeSite(
    siteState(),
    { ...OPTIONS, previousFiles: [] },
    { write: makeWrite(host), listFiles: async () => [], iconGeometry: async () => ({}), pause: async () => {} },
  );
  return { host, run };
}

describe('documents sent a slice per frame', () => {
  it.each([
    ['ASCII', 'abcdefg', 3, ['abc', 'def', 'g']],
    ['a pair at the cut', 'ab😀cd', 3, ['ab', '😀c', 'd']],
    ['a pair where each slice is one unit', '😀𝄞', 1, ['😀', '𝄞']],
    ['a whole text in one', 'abc', 10, ['abc']],
    ['nothing', '', 4, []],
  ])('cuts %s without parting a surrogate pair', (_case, text, size, slices) => {
    expect(documentSlices(text, size)).toEqual(slices);
  });

  it.each([2, 64, 1000])(
    'write the same files as whole documents sent at once, one send per frame (slices of %i)',
    async (sliceChars) => {
      const whole = await exportWith((host) => host.write);
      // Each send takes longer than a frame's budget: the next waits for the next frame.
      const sliced = await exportWith((host) => frameWriter({ ...host, budgetMs: 6, sliceChars }));
      expect(whole.run.stop).toBeUndefined();
      expect([...whole.host.files.keys()]).toEqual(expect.arrayContaining(['index.html', 'about.html', 'guide.html']));
      // Every document is longer than a slice, so every page went ahead in slices, and none is left held.
      expect(sliced.host.sentInFrame.length).toBeGreaterThan(whole.host.sentInFrame.length);
      expect(sliced.host.held.size).toBe(0);
      expect(sliced.host.files).toEqual(whole.host.files);
      expect(sliced.run.report).toEqual(whole.run.report);
      // No two sends in one frame, though the plan hands every page over at once.
      expect(Math.max(...perFrame(sliced.host.sentInFrame))).toBe(1);
    },
  );

  it('sends more than one slice in a frame only while the frame’s sends stay within its budget', async () => {
    const whole = await exportWith((host) => host.write);
    // Sends of 2 ms in a budget of 5: a third starts at 4 ms, and none after it.
    const sliced = await exportWith((host) => frameWriter({ ...host, budgetMs: 5, sliceChars: 200 }), 2);
    expect(sliced.host.files).toEqual(whole.host.files);
    const counts = perFrame(sliced.host.sentInFrame);
    expect(Math.max(...counts)).toBe(3);
    expect(counts.length).toBeLessThan(sliced.host.sentInFrame.length / 2);
  });

  it.each([
    // ms per code unit of the sends (one list per frame), the sends each frame carries
    // 5 ms a slice: the first send teaches the pace, and each frame then takes three (15 ms of 16).
    ['a quiet window', [0.001], [3, 3, 3, 3, 1]],
    // 20 ms a slice, more than the budget: one a frame.
    ['a busy window', [0.004], [1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]],
    // The third frame's first send is slow: the frame takes no second, nor does any frame after it.
    ['a window that turns busy', [0.001, 0.001, 0.004], [3, 3, 1, 1, 1, 1, 1, 1, 1]],
    // The slow pace is forgotten by halves: the second frame's first quick send leaves room for a second, whose
    // pace leaves room for a third.
    ['a window that turns quiet', [0.004, 0.001], [1, 3, 3, 3, 2, 1]],
  ])('packs the slices of %s into its frames at the pace of the sends before', async (_case, paces, counts) => {
    // Twelve slices of 5,000 code units and the request that names them; a send's time follows its length.
    const host = fakeHost(0);
    let clock = 0;
    let frame = 0;
    const frames: number[] = [];
    const write = frameWriter({
      ...host,
      write: async (request) => {
        frames.push(frame);
        return host.write(request);
      },
      append: async (upload, slice, text) => {
        frames.push(frame);
        clock += text.length * paces[Math.min(frame - 1, paces.length - 1)]!;
        return host.append(upload, slice, text);
      },
      nextFrame: async () => {
        await host.nextFrame();
        frame += 1;
      },
      now: () => clock,
      budgetMs: 16,
      sliceChars: 5_000,
    });
    const request = { ...OPTIONS, fileName: 'a', title: 'A', html: '', css: '', js: '', overwrite: true };
    await write({ ...request, document: 'x'.repeat(60_000) });
    expect(host.files.get('a.html')).toBe(Buffer.from('x'.repeat(60_000)).toString('hex'));
    // The request that names the slices is short: it rides in the frame of the last slice where there is room.
    const sends = perFrame(frames);
    expect(sends.slice(0, counts.length)).toEqual(counts);
    expect(sends.reduce((a, b) => a + b, 0)).toBe(13);
  });

  it('sends a short document whole, in a frame of its own, and a failed slice writes nothing', async () => {
    const host = fakeHost();
    const write = frameWriter({ ...host, budgetMs: 6, sliceChars: 8 });
    const request = { ...OPTIONS, fileName: 'a', title: 'A', html: '', css: '', js: '', overwrite: true };
    await Promise.all([
      write({ ...request, document: '<p>a</p>' }),
      write({ ...request, fileName: 'b', document: '<p>b</p>' }),
    ]);
    expect(host.sentInFrame).toEqual([1, 2]);
    const refusing = frameWriter({
      ...host,
      append: async (upload, slice, text) => {
        if (slice === 1) throw new Error('the host is full');
        await host.append(upload, slice, text);
      },
      budgetMs: 6,
      sliceChars: 8,
    });
    await expect(refusing({ ...request, fileName: 'c', document: '<p>a longer page</p>' })).rejects.toThrow(
      'the host is full',
    );
    expect([...host.files.keys()]).toEqual(['a.html', 'b.html']);
  });
});
