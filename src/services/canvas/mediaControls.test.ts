import { afterEach, describe, expect, it, vi } from 'vitest';

import { withGuard } from './agentHarness';
import { AGENT_SOURCE } from './agentSource';
import { withAgent } from './documentSplice';
import { withDeferredVideos } from './mediaControls';

describe('deferred video controls', () => {
  const rows: Array<[string, string, string]> = [
    [
      'a compiled video',
      '<video class="el-V" src="a.mp4" poster="p.jpg" controls></video>',
      '<video class="el-V" data-mx-src="a.mp4" poster="p.jpg" data-mx-controls></video>',
    ],
    [
      'a source without controls, any case and quoting',
      '<video SRC=\'b.mp4\' muted><video src=c.mp4><video data-src="x" srcset="y">',
      '<video data-mx-src=\'b.mp4\' muted><video data-mx-src=c.mp4><video data-src="x" srcset="y">',
    ],
    [
      'a value and any case kept, other attributes untouched',
      '<VIDEO Controls="controls" data-controls="x" loop>',
      '<VIDEO data-mx-controls="controls" data-controls="x" loop>',
    ],
    ['the word inside a quoted value', '<video title="controls >" muted>', '<video title="controls >" muted>'],
    ['an unquoted value', '<video controls=yes autoplay>', '<video data-mx-controls=yes autoplay>'],
    [
      'audio, which has no box without controls, and images',
      '<audio src="a.mp3" controls></audio><img src="i.png">',
      '<audio src="a.mp3" controls></audio><img src="i.png">',
    ],
    ['a name that only starts alike', '<videos controls><video-x controls>', '<videos controls><video-x controls>'],
    [
      'script text that builds a video',
      '<script>el.innerHTML = "<video src=a controls>";</script><video controls>',
      '<script>el.innerHTML = "<video src=a controls>";</script><video data-mx-controls>',
    ],
    [
      'comments, styles, text areas and templates',
      '<!-- <video controls> --><style>/* <video controls> */</style><textarea><video controls></textarea>' +
        '<template><video controls></template>',
      '<!-- <video controls> --><style>/* <video controls> */</style><textarea><video controls></textarea>' +
        '<template><video controls></template>',
    ],
    ['an unclosed tag at the end', '<p>a</p><video controls', '<p>a</p><video data-mx-controls'],
  ];
  it.each(rows)('%s', (_what, doc, expected) => {
    expect(withDeferredVideos(doc)).toBe(expected);
  });

  it('goes with the agent that puts them back, in every preview document', () => {
    const out = withAgent('<body><video src="a.mp4" controls></video></body>');
    expect(out).toContain('<video data-mx-src="a.mp4" data-mx-controls></video>');
    expect(out).toContain('el.setAttribute("controls", "")');
  });
});

describe('the agent gives deferred videos back', () => {
  let undo = () => {};
  afterEach(() => {
    undo();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  /** Runs the agent over videos placed at the given tops in a 600px view. */
  function runAgent(videos: Array<{ id: string; top: number; attributes: string }>) {
    vi.useFakeTimers();
    document.body.innerHTML = videos.map((v) => `<video id="${v.id}" ${v.attributes}></video>`).join('');
    for (const v of videos) {
      const el = document.getElementById(v.id)!;
      el.getBoundingClientRect = () => ({ top: v.top, bottom: v.top + 150, left: 0, right: 300 }) as DOMRect;
    }
    undo = withGuard(() => new Function(AGENT_SOURCE)());
    const state = () =>
      videos.map((v) => {
        const el = document.getElementById(v.id)!;
        return [v.id, el.getAttribute('src'), el.hasAttribute('controls')];
      });
    return { state };
  }

  it('near the view at once; the sources of the others after the second paint, their controls when near', () => {
    const { state } = runAgent([
      { id: 'near', top: 100, attributes: 'data-mx-src="a.mp4" data-mx-controls' },
      { id: 'near-plain', top: 300, attributes: 'data-mx-src="b.mp4"' },
      { id: 'far', top: 5000, attributes: 'data-mx-src="c.mp4" data-mx-controls' },
      { id: 'far-plain', top: 6000, attributes: 'data-mx-src="d.mp4"' },
    ]);
    expect(state()).toEqual([
      ['near', 'a.mp4', true],
      ['near-plain', 'b.mp4', false],
      ['far', null, false],
      ['far-plain', null, false],
    ]);
    // One paint is not enough: a document loaded hidden may paint once before it is shown.
    vi.advanceTimersToNextFrame();
    vi.runOnlyPendingTimers();
    expect(state()[2][1]).toBeNull();
    vi.advanceTimersToNextFrame();
    vi.runOnlyPendingTimers();
    expect(state()).toEqual([
      ['near', 'a.mp4', true],
      ['near-plain', 'b.mp4', false],
      ['far', 'c.mp4', false],
      ['far-plain', 'd.mp4', false],
    ]);
    expect(document.querySelectorAll('[data-mx-src]')).toHaveLength(0);
  });
});
