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
function fakeHost() {
  const utf8 = new TextEncoder();
  const files = new Map<string, string>();
  const held = new Map<string, { slices: number; bytes: number[] }>();
  const sentInFrame: number[] = [];
  let frame = 0;
  const hex = (bytes: Iterable<number>) => Buffer.from([...bytes]).toString('hex');
  const write = async (request: ExportRequest): Promise<ExportResult> => {
    sentInFrame.push(frame);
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
  return { files, held, sentInFrame, write, append, nextFrame };
}

const OPTIONS = { customScript: '', viewportWidthPx: 1280, mode: 'single-file', directory: '/out' } as const;

type Writer = (request: ExportRequest) => Promise<ExportResult>;

async function exportWith(makeWrite: (host: ReturnType<typeof fakeHost>) => Writer) {
  const host = fakeHost();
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

  it.each([1, 7, 64, 1000])(
    'write the same files as whole documents sent at once, one send per frame (slices of %i)',
    async (sliceChars) => {
      const whole = await exportWith((host) => host.write);
      const sliced = await exportWith((host) =>
        frameWriter({ write: host.write, append: host.append, nextFrame: host.nextFrame, sliceChars }),
      );
      expect(whole.run.stop).toBeUndefined();
      expect([...whole.host.files.keys()]).toEqual(expect.arrayContaining(['index.html', 'about.html', 'guide.html']));
      // Every document is longer than a slice, so every page went ahead in slices, and none is left held.
      expect(sliced.host.sentInFrame.length).toBeGreaterThan(whole.host.sentInFrame.length);
      expect(sliced.host.held.size).toBe(0);
      expect(sliced.host.files).toEqual(whole.host.files);
      expect(sliced.run.report).toEqual(whole.run.report);
      // No two sends in one frame, though the plan hands every page over at once.
      const frames = sliced.host.sentInFrame;
      expect(new Set(frames).size).toBe(frames.length);
    },
  );

  it('sends a short document whole, in a frame of its own, and a failed slice writes nothing', async () => {
    const host = fakeHost();
    const write = frameWriter({ write: host.write, append: host.append, nextFrame: host.nextFrame, sliceChars: 8 });
    const request = { ...OPTIONS, fileName: 'a', title: 'A', html: '', css: '', js: '', overwrite: true };
    await Promise.all([write({ ...request, document: '<p>a</p>' }), write({ ...request, fileName: 'b', document: '<p>b</p>' })]);
    expect(host.sentInFrame).toEqual([1, 2]);
    const refusing = frameWriter({
      write: host.write,
      append: async (upload, slice, text) => {
        if (slice === 1) throw new Error('the host is full');
        await host.append(upload, slice, text);
      },
      nextFrame: host.nextFrame,
      sliceChars: 8,
    });
    await expect(refusing({ ...request, fileName: 'c', document: '<p>a longer page</p>' })).rejects.toThrow(
      'the host is full',
    );
    expect([...host.files.keys()]).toEqual(['a.html', 'b.html']);
  });
});
