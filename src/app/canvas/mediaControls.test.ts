import { describe, expect, it } from 'vitest';

import { withAgent } from './bridge';
import { withDeferredMediaControls } from './mediaControls';

describe('deferred video controls', () => {
  const rows: Array<[string, string, string]> = [
    [
      'a compiled video',
      '<video class="el-V" src="a.mp4" poster="p.jpg" controls></video>',
      '<video class="el-V" src="a.mp4" poster="p.jpg" data-mx-controls></video>',
    ],
    [
      'a value and any case kept, other attributes untouched',
      '<VIDEO Controls="controls" data-controls="x" loop>',
      '<VIDEO data-mx-controls="controls" data-controls="x" loop>',
    ],
    ['the word inside a quoted value', '<video title="controls >" muted>', '<video title="controls >" muted>'],
    ['an unquoted value', '<video controls=yes autoplay>', '<video data-mx-controls=yes autoplay>'],
    ['audio, which has no box without controls', '<audio controls></audio>', '<audio controls></audio>'],
    ['a name that only starts alike', '<videos controls><video-x controls>', '<videos controls><video-x controls>'],
    [
      'script text that builds a video',
      '<script>el.innerHTML = "<video controls>";</script><video controls>',
      '<script>el.innerHTML = "<video controls>";</script><video data-mx-controls>',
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
    expect(withDeferredMediaControls(doc)).toBe(expected);
  });

  it('goes with the agent that puts them back, in every preview document', () => {
    const out = withAgent('<body><video src="a.mp4" controls></video></body>');
    expect(out).toContain('<video src="a.mp4" data-mx-controls></video>');
    expect(out).toContain("el.setAttribute('controls', '')");
  });
});
