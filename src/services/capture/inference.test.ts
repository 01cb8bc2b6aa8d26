import { describe, expect, it } from 'vitest';
import { newParameter, type ParameterV2 } from '../../corpus/snippetRecord';
import { seededRandom } from '../../ir/testSupport';
import {
  inferHooks,
  inferName,
  inferParameters,
  inferResult,
  kebabCase,
  numberBounds,
  numberLiterals,
} from './inference';
import { MAX_SNIPPET_ID_LENGTH, parameterise, parameteriseText, rebaseElementIds, userSnippetId } from './parameterise';

const brief = (parameters: ParameterV2[]) =>
  parameters.map((p) => [p.name, p.label, p.type, p.default, p.min, p.max, p.step]);

describe('numberLiterals', () => {
  it('finds what the pattern with a look-behind finds, on random code-like text', () => {
    const lookBehind = /(?<![\w#.-])(-?\d+(?:\.\d+)?)(px|rem|em|%|s|ms|vw|vh|deg)?\b/g;
    const alphabet = ['1', '2', '0', '.', '-', '#', '%', 'px', 'em', 's', 'a', '_', ' ', ':', ';', '{', '}', '\n'];
    const random = seededRandom(7);
    for (let round = 0; round < 400; round += 1) {
      let text = '';
      const length = Math.floor(random() * 30);
      for (let i = 0; i < length; i += 1) text += alphabet[Math.floor(random() * alphabet.length)];
      const brief = (matches: Iterable<RegExpMatchArray>) => [...matches].map((m) => [m.index, m[0], m[1], m[2]]);
      expect(brief(numberLiterals(text)), text).toEqual(brief(text.matchAll(lookBehind)));
    }
  });
});

describe('inferParameters', () => {
  const cases: Array<[string, string, unknown[]]> = [
    [
      'a colour used twice, not one used once',
      '.a { color: #3366ff; } .b { border-color: #3366ff; background: #fff; }',
      [['color', 'color', 'color', '#3366ff', null, null, null]],
    ],
    [
      'numbers of one unit with a gcd step, named by the property before the first',
      '.a { padding: 12px; margin: 12px; gap: 24px; }',
      [['padding', 'padding', 'range', 12, 12, 36, 12]],
    ],
    [
      'two literals both read as padding',
      '.a { padding: 8px; } .b { padding: 8px; } .c { padding: 5%; } .d { padding: 5%; }',
      [
        ['padding', 'padding', 'number', 8, null, null, null],
        ['padding_2', 'padding', 'number', 5, null, null, null],
      ],
    ],
    [
      'a link used twice, its quoted string left out',
      "a('https://x.test/a'); b('https://x.test/a');",
      [['url_' + '', '', 'url', 'https://x.test/a', null, null, null]],
    ],
    [
      'rgb colours with their arguments, and no numbers taken from inside them',
      'x { color: rgb(1, 2, 3); fill: rgb(1, 2, 3); }',
      [['color', 'color', 'color', 'rgb(1, 2, 3)', null, null, null]],
    ],
    [
      'digits inside names and hex colours are not numbers',
      '<h1 id="el-12"></h1><h1 class="el-12 x"></h1> #333 #333',
      [['color_' + '', '', 'color', '#333', null, null, null]],
    ],
    [
      'a % followed by punctuation is read without the unit',
      'a { width: 50%; height: 50%; }',
      [['width', 'width', 'number', 50, null, null, null]],
    ],
    [
      'background-color is normalised',
      'a { background-color: #abcdef; } b { color: #abcdef }',
      [['backgroundColor', 'background-color', 'color', '#abcdef', null, null, null]],
    ],
    [
      'a number right after a word, a dash or a dot is not one; right after a % it is',
      '.a{margin:5%6%;top:5%6%} x-3px x-3px v1.5 v1.5 x_2 x_2',
      [
        ['margin', 'margin', 'number', 5, null, null, null],
        ['margin_2', 'margin', 'number', 6, null, null, null],
      ],
    ],
    [
      'a closing brace does not end a declaration; a semicolon does',
      '.a { margin: 1px } #123456 #123456 .b { color: red; } 7em 7em',
      [
        ['margin', 'margin', 'color', '#123456', null, null, null],
        ['number_' + '', 'number_' + '', 'number', 7, null, null, null],
      ],
    ],
  ];
  it.each(cases)('%s', (_label, text, expected) => {
    const got = brief(inferParameters(text));
    expect(got.length).toBe(expected.length);
    got.forEach((row, i) => {
      const want = expected[i] as unknown[];
      // A name made from a hash is only checked by its prefix.
      if (String(want[0]).endsWith('_')) {
        expect(String(row[0])).toMatch(new RegExp(`^${String(want[0])}[0-9a-z]{1,4}$`));
        expect(row.slice(2)).toEqual(want.slice(2));
      } else {
        expect(row).toEqual(want);
      }
    });
  });

  it('orders by occurrences, most first, and describes the kept unit', () => {
    const parameters = inferParameters(
      'a { margin: 4px; padding: 4px; top: 4px; color: #123456; border-color: #123456 }',
    );
    expect(parameters.map((p) => p.name)).toEqual(['margin', 'color']);
    expect(parameters[0].description).toBe(
      'Inferred from 3 occurrences in the selection. The code keeps the unit px, so the value is written without it.',
    );
    expect(parameters[1].group).toBe('Colour');
  });

  it('gives no bounds for one distinct value or a step below one', () => {
    expect(numberBounds([4, 4])).toBeNull();
    expect(numberBounds([0.5, 0.75])).toBeNull();
    expect(numberBounds([10, 25, 40])).toEqual({ min: 10, max: 55, step: 15 });
  });
});

describe('inferHooks and the rest of the result', () => {
  const cases: Array<[string, string, string[]]> = [
    [
      'script signals by taxonomy weight',
      "fetch('/x').then(r => r.json()); el.addEventListener('click', f); JSON.parse(s)",
      ['dom.event', 'js.promise', 'data.json', 'net.fetch'],
    ],
    [
      'css properties and custom properties',
      ':root { --brand: red } a:hover { display: flex; color: red; cursor: pointer }',
      ['css.token', 'css.layout', 'css.color', 'css.pseudo', 'css.interaction'],
    ],
    ['markup signals', '<img alt="x"><div role="tab" aria-selected="true"></div>', ['a11y.role', 'a11y.label']],
    ['nothing', 'const x = 1;', []],
  ];
  it.each(cases)('%s', (_label, text, hooks) => {
    expect(inferHooks(text).map((hook) => hook.name)).toEqual(hooks);
  });

  it('names from id or class, then a comment, then a default', () => {
    expect(inferName('<div class = " price card ">')).toBe('Price card');
    expect(inferName('  // toggles the menu\nfoo()')).toBe('Toggles the menu');
    expect(inferName('/* hero banner */\n.a{}')).toBe('Hero banner');
    expect(inferName('foo()')).toBe('Captured snippet');
  });

  it('describes and tags from the hooks and parameters', () => {
    const result = inferResult('a { color: #111111; background: #111111; display: grid }', 'css');
    expect(result.description).toBe('Captured fragment using css.layout, css.color.');
    expect(result.tags).toEqual(['color', 'css', 'css.color', 'css.layout', 'user-capture']);
    expect(inferResult('x()', 'js').description).toBe('A script captured from the editor.');
    expect(inferResult('<p></p>', 'html').description).toBe('A fragment captured from the editor.');
  });
});

function parameter(name: string, type: ParameterV2['type'], value: ParameterV2['default']): ParameterV2 {
  return newParameter({ name, label: name, type, default: value });
}

describe('parameterise', () => {
  const cases: Array<[string, string, ParameterV2[], string]> = [
    [
      'a number with its unit kept',
      '.a { gap: 12px; width: 1240px; }',
      [parameter('gap', 'range', 12)],
      '.a { gap: {{gap}}px; width: 1240px; }',
    ],
    [
      'longest match first',
      'a { margin: 1px 12px }',
      [parameter('one', 'number', 1), parameter('twelve', 'number', 12)],
      'a { margin: {{one}}px {{twelve}}px }',
    ],
    [
      'a word is not found as a tag name or inside a word',
      '<button>button</button><p class="buttons">',
      [parameter('label', 'string', 'button')],
      '<button>{{label}}</button><p class="buttons">',
    ],
    [
      'quoted text keeps its quotes',
      'say(\'hello there\'); say("hello there")',
      [parameter('greeting', 'string', 'hello there')],
      'say(\'{{greeting}}\'); say("{{greeting}}")',
    ],
    [
      'a written placeholder is kept as written',
      '{{ color }} #fff #fff',
      [parameter('color', 'color', '#fff')],
      '{{ color }} {{color}} {{color}}',
    ],
    [
      'blank and null defaults change nothing',
      'a b',
      [parameter('x', 'string', ' '), parameter('y', 'string', null)],
      'a b',
    ],
    [
      'replaced text is not scanned again',
      'ab',
      [parameter('a', 'string', 'ab'), parameter('b', 'string', 'a')],
      '{{a}}',
    ],
  ];
  it.each(cases)('%s', (_label, text, parameters, expected) => {
    expect(parameteriseText(text, parameters)).toBe(expected);
  });

  it('leaves PHP and SQL alone and refuses names that cannot be placeholders', () => {
    const code = {
      html_code: '<b>7</b>',
      css_code: null,
      javascript_code: '  ',
      php_code: '<?php echo 7;',
      sql_code: 'SELECT 7',
    };
    expect(parameterise(code, [parameter('n', 'number', 7)])).toEqual({ ...code, html_code: '<b>{{n}}</b>' });
    expect(() => parameterise(code, [parameter('n', 'number', 7), parameter('n', 'string', 'x')])).toThrow(
      'Two parameters are named n; one placeholder cannot stand for both.',
    );
    expect(() => parameterise(code, [parameter('font-size', 'number', 7)])).toThrow(
      'font-size cannot be used as a placeholder, because the template grammar does not read that name.',
    );
  });
});

describe('rebaseElementIds', () => {
  it('rebases the root and paths beneath it, never a longer id', () => {
    expect(rebaseElementIds('<div id="D-1"><p id="D-1-title"></p><p id="D-11"></p></div> q("#D-1")', 'D-1')).toBe(
      '<div id="{{id}}"><p id="{{id}}-title"></p><p id="D-11"></p></div> q("#{{id}}")',
    );
  });
});

describe('userSnippetId', () => {
  it('is stable for the same name and code, changes with either, and keeps within the mirror limit', () => {
    const id = userSnippetId('Price card', '<div></div>');
    expect(id).toMatch(/^user-price-card-[0-9a-z]+$/);
    expect(userSnippetId('Price card', '<div></div>')).toBe(id);
    expect(userSnippetId('Price card', '<div> </div>')).not.toBe(id);
    expect(userSnippetId('Price cards', '<div></div>')).not.toBe(id);
    for (const name of ['x'.repeat(500), 'A '.repeat(200), '', '!!!', 'é'.repeat(300)]) {
      const long = userSnippetId(name, 'code');
      expect(long.length).toBeLessThanOrEqual(MAX_SNIPPET_ID_LENGTH);
      // The mirror's own rule for a record file name.
      expect(long).toMatch(/^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$/);
    }
    expect(kebabCase('backgroundColor')).toBe('background-color');
    expect(kebabCase('')).toBe('value');
  });
});
