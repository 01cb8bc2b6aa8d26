import { describe, expect, it } from 'vitest';

import type { CodeBlocks, SnippetRegistry } from './snippetRecord';
import { detectConflicts } from './snippetConflicts';
import {
  dependencyOffering,
  isLinkageRole,
  provisionFor,
  requirementsForSnippet,
  transitiveRequirements,
} from './snippetNeeds';
import { snippetRecord } from '../ir/testSupport';

function code(slots: Partial<CodeBlocks>): CodeBlocks {
  return { html_code: null, css_code: null, javascript_code: null, php_code: null, sql_code: null, ...slots };
}

describe('requirement derivation', () => {
  it('lists each role once, the first field that names it winning', () => {
    const record = snippetRecord('picker', {
      dependencies: ['tom-select'],
      required_scripts: ['net-runtime', 'tom-select'],
      requires: ['tom-select', 'linked.target'],
    });
    expect(requirementsForSnippet(record)).toEqual([
      { role: 'tom-select', source: 'dependencies', reason: 'picker declares a dependency on tom-select.' },
      { role: 'net-runtime', source: 'required_scripts', reason: 'picker cannot function without net-runtime.' },
      { role: 'linked.target', source: 'requires', reason: 'picker requires the role linked.target.' },
    ]);
  });

  it('reads a list that is not a list of texts as empty', () => {
    const record = snippetRecord('odd', { dependencies: 'tom-select' as never, requires: [5, 'x'] as never });
    expect(requirementsForSnippet(record).map((spec) => spec.role)).toEqual(['x']);
  });

  it('follows roles naming other records, nearest first, and ends a cycle', () => {
    const a = snippetRecord('a', { requires: ['b', 'linked.trigger'] });
    const b = snippetRecord('b', { requires: ['c', 'a'] });
    const c = snippetRecord('c', { dependencies: ['google-fonts'], requires: ['b'] });
    const registry: SnippetRegistry = { a, b, c, 'linked.trigger': snippetRecord('linked-trigger') };
    expect(transitiveRequirements(a, registry).map(({ role, via }) => [role, via])).toEqual([
      ['b', []],
      ['c', ['b']],
      ['google-fonts', ['c', 'b']],
      ['a', ['b']],
      ['linked.trigger', []],
    ]);
  });

  it('does not read registry members inherited from the prototype', () => {
    const record = snippetRecord('x', { requires: ['constructor', 'toString'] });
    expect(transitiveRequirements(record, {}).map((spec) => spec.role)).toEqual(['constructor', 'toString']);
  });
});

describe('provision', () => {
  it.each([
    ['linked.endpoint', 'engine', true],
    ['net-runtime', 'engine', false],
    ['MySQL', 'host', false],
    ['db_connection.php', 'host', false],
    ['FontAwesome', 'page', false],
    ['chart.js', 'vendor', false],
    ['leaflet', 'page', false],
    ['constructor', 'page', false],
    ['mysql', 'page', false],
  ])('%s is supplied by %s', (role, provision, linkage) => {
    expect(provisionFor(role)).toBe(provision);
    expect(isLinkageRole(role)).toBe(linkage);
  });

  it('offers a catalogue entry, or a page resource that is not known', () => {
    expect(dependencyOffering('db_connection.php')).toEqual({
      name: 'db_connection.php',
      provision: 'host',
      how: 'the project’s own database connection file',
      known: true,
    });
    expect(dependencyOffering('signature_pad').how).toBe(
      'the vendored signature_pad 5.1.4 script, corpus/vendor/signature_pad/5.1.4/dist/signature_pad.umd.min.js (MIT), shipped with the site on export',
    );
    expect(dependencyOffering('toString')).toEqual({
      name: 'toString',
      provision: 'page',
      how: 'the toString resource this snippet loads',
      known: false,
    });
  });
});

describe('detectConflicts', () => {
  const record = (id: string, slots: Partial<CodeBlocks>, dependencies: string[] = []) =>
    snippetRecord(id, { code_blocks: code(slots), dependencies });

  it.each([
    [
      'two universal border-box rules',
      [{ css_code: '* { box-sizing: border-box }' }, { css_code: 'a{} *,*::after{margin:0;box-sizing:border-box;}' }],
      'css-reset',
    ],
    [
      'a reset named by a dependency',
      [{ css_code: '* { box-sizing: border-box }' }, { css_code: '' }],
      'css-reset',
      ['modern-RESET'],
    ],
    [
      'React beside Vue',
      [{ javascript_code: "import { useState } from 'react';" }, { javascript_code: 'Vue.createApp({})' }],
      'framework-runtime',
    ],
    [
      'React.createElement beside jQuery',
      [{ javascript_code: 'React.createElement("div")' }, { javascript_code: '$( document ).ready(go)' }],
      'framework-runtime',
    ],
    [
      'GSAP beside AOS',
      [{ javascript_code: 'gsap.to(el, {x: 1})' }, { html_code: '<div data-aos="fade">' }],
      'animation-engine',
    ],
  ] as Array<[string, Array<Partial<CodeBlocks>>, string, string[]?]>)(
    '%s conflict',
    (_, slots, group, dependencies = []) => {
      const records = [record('one', slots[0]), record('two', slots[1], dependencies)];
      const conflicts = detectConflicts(records);
      expect(conflicts).toHaveLength(1);
      expect(conflicts[0]).toMatchObject({ kind: 'conflict', culprits: ['one', 'two'] });
      expect(conflicts[0].message.startsWith(`Conflicting '${group}': `)).toBe(true);
    },
  );

  it('writes the claimants with their slots', () => {
    const conflicts = detectConflicts([
      record('r', { javascript_code: "require('react-dom')" }),
      record('v', { javascript_code: 'new Vue()' }),
    ]);
    expect(conflicts[0].message).toBe(
      "Conflicting 'framework-runtime': two snippets each require a different JavaScript framework runtime. Claimed by r (framework-react), v (framework-vue).",
    );
  });

  it.each([
    ['a comment about reacting', { javascript_code: '// react to the click' }],
    ['a border-box rule on a class', { css_code: '.card { box-sizing: border-box }' }],
    ['a universal rule that resets nothing', { css_code: '* { margin: 0 }' }],
    ['no code at all', {}],
  ])('%s claims nothing', (_, slots) => {
    expect(detectConflicts([record('one', slots), record('two', slots)])).toEqual([]);
  });

  it.each([
    [
      'two records on React',
      { javascript_code: "import { useState } from 'react';" },
      { javascript_code: 'React.useEffect(go)' },
    ],
    ['two records on GSAP', { javascript_code: 'gsap.to(a, {})' }, { javascript_code: 'ScrollTrigger.create({})' }],
  ])('%s share one runtime and do not conflict', (_, first, second) => {
    expect(detectConflicts([record('one', first), record('two', second)])).toEqual([]);
    // A third on a different runtime names every claimant.
    const third = record('three', { javascript_code: 'new Vue()', html_code: '<div data-aos="x">' });
    expect(detectConflicts([record('one', first), record('two', second), third])[0].culprits).toEqual([
      'one',
      'two',
      'three',
    ]);
  });

  it('reports nothing for a single claimant', () => {
    expect(detectConflicts([record('one', { css_code: '* { box-sizing: border-box }' })])).toEqual([]);
  });
});
