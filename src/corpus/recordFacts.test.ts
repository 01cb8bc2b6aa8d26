import { describe, expect, it } from 'vitest';

import { parameter, snippetRecord } from '../ir/testSupport';
import { readConsentDeclaration } from './consent';
import { dataFileIsJson, dataFileName, renderDataContent } from './dataFiles';
import { assemblyWeightFor, hookWeight, resolveHook, resolveHookList, sortHooksForAssembly } from './hooks';
import { duplicateParameterNames, normaliseParameterName, validationStateFor } from './recordState';
import { consumesPublishedProperty, publishedPropertiesConsumed } from './scopeDeclarations';
import { checkLinkage, resolveRequirements, unresolvedScripts } from './snippetConflicts';
import { vendoredAssetsFor } from './vendored';

describe('hooks', () => {
  it('resolves canonical names, legacy aliases with their confidence, and nothing else', () => {
    expect(resolveHook('dom.event')).toEqual({ hook: 'dom.event', confidence: 'exact' });
    expect(resolveHook('css-grid')).toEqual({ hook: 'css.layout', confidence: 'exact' });
    expect(resolveHook('css-styling')).toEqual({ hook: 'css.box', confidence: 'lossy' });
    expect(resolveHook('css.grid')).toBeNull();
    expect(resolveHook(' dom.event')).toBeNull();
    expect(resolveHookList(['web-worker', 'dom.event', 'css-grid', 42, 'dom-event'])).toEqual({
      hooks: ['css.layout', 'dom.event', 'js.async'],
      unresolved: ['42'],
      lossy: ['web-worker'],
    });
  });

  it('orders by weight, then by name, without repeats, and leaves the input alone', () => {
    const names = ['net.fetch', 'dom.event', 'zz.unknown', 'dom.event', 'aa.unknown', 'inject.head'];
    expect(sortHooksForAssembly(names)).toEqual(['inject.head', 'aa.unknown', 'zz.unknown', 'dom.event', 'net.fetch']);
    expect(names[0]).toBe('net.fetch');
    expect(assemblyWeightFor('typing.now')).toBe(100);
    expect(hookWeight('a11y.contrast')).toBe(930);
    expect(() => hookWeight('css.grid')).toThrow('Unknown canonical hook: css.grid');
  });
});

describe('record state', () => {
  it('derives the validation state', () => {
    const evidence = { state: 'validated' as const, verifiedAt: '2025-01-01', viewports: ['desktop'] };
    expect(validationStateFor(snippetRecord('a', { validation: evidence }))).toBe('validated');
    expect(validationStateFor(snippetRecord('a', { validation: { ...evidence, viewports: [] } }))).toBe('unverified');
    expect(
      validationStateFor(
        snippetRecord('a', {
          validation: evidence,
          review: { verdict: 'quarantine', reason: 'Broken on phones.', clean_room: true },
        }),
      ),
    ).toBe('quarantined');
    expect(validationStateFor(snippetRecord('a', { origin: 'user' }))).toBe('unverified');
  });

  it.each([
    ['font_family', 'font_family', false],
    ['background-color', 'backgroundColor', true],
    ['2-col layout', '_2ColLayout', true],
    ['---', '', true],
    ['Title Text', 'titleText', true],
  ])('normalises the parameter name %j', (input, name, changed) => {
    expect(normaliseParameterName(input)).toEqual({ name, changed });
  });

  it('lists repeated names in the order their second occurrence is met', () => {
    expect(duplicateParameterNames(['a', 'b', 'b', 'a', 'a', 'c'])).toEqual(['b', 'a']);
  });
});

describe('resolver checks', () => {
  it('reports linked roles nobody provides; an endpoint is also met by a trigger', () => {
    const target = snippetRecord('target', {
      requires: ['linked.trigger', 'hero-banner'],
      provides: ['linked.target'],
    });
    expect(checkLinkage([target])).toEqual([
      {
        kind: 'unsatisfied-linkage',
        message: "Snippet 'target' requires role 'linked.trigger' and no placed snippet provides it.",
        culprits: ['target'],
      },
    ]);
    const trigger = snippetRecord('trigger', { provides: ['linked.trigger'] });
    const endpointUser = snippetRecord('call', { requires: ['linked.endpoint'] });
    expect(checkLinkage([target, trigger, endpointUser])).toEqual([]);
  });

  it('supplies a script by the engine or by another record that is it; two records needing it supply nothing', () => {
    const a = snippetRecord('a', { required_scripts: ['net-runtime', 'shared-lib', 'own-lib'] });
    const b = snippetRecord('b', { required_scripts: ['shared-lib'] });
    expect(unresolvedScripts([a, b]).map((error) => error.message)).toEqual([
      "Snippet 'a' requires script 'shared-lib' and no placed snippet supplies it.",
      "Snippet 'a' requires script 'own-lib' and no placed snippet supplies it.",
      "Snippet 'b' requires script 'shared-lib' and no placed snippet supplies it.",
    ]);
    expect(resolveRequirements([b]).map((error) => error.kind)).toEqual(['unresolved-requirement']);
    const lib = snippetRecord('shared-lib');
    const self = snippetRecord('own-lib', { required_scripts: ['own-lib'] });
    expect(unresolvedScripts([a, b, lib, self]).map((error) => error.message)).toEqual([
      "Snippet 'own-lib' requires script 'own-lib' and no placed snippet supplies it.",
    ]);
  });
});

describe('pinned library files', () => {
  it('answers files in catalogue order whatever order the names come in', () => {
    expect(vendoredAssetsFor(['plyr', 'tom-select', 'unknown']).map((asset) => `${asset.kind} ${asset.href}`)).toEqual([
      'style vendor/tom-select/2.6.2/dist/css/tom-select.bootstrap5.min.css',
      'script vendor/tom-select/2.6.2/dist/js/tom-select.base.min.js',
      'style vendor/plyr/3.8.5/dist/plyr.css',
      'script vendor/plyr/3.8.5/dist/plyr.min.js',
    ]);
    expect(vendoredAssetsFor(['unknown'])).toEqual([]);
    const hugerte = vendoredAssetsFor(['hugerte']);
    expect(hugerte).toHaveLength(32);
    expect(hugerte[0].fileName).toBe('vendor/hugerte/1.0.14/skins/ui/oxide/skin.min.css');
    expect(hugerte[31].fileName).toBe('vendor/hugerte/1.0.14/plugins/wordcount/plugin.min.js');
  });
});

describe('data files and consent', () => {
  it('names the data file and tells which names must parse as JSON', () => {
    expect(dataFileName(snippetRecord('robots-rules', { data_file_name: 'robots.txt' }))).toBe('robots.txt');
    expect(dataFileName(snippetRecord('site-manifest', { data_file_name: '  ' }))).toBe('site-manifest.json');
    expect(dataFileName(snippetRecord('site-manifest', { data_file_name: null }))).toBe('site-manifest.json');
    expect(dataFileIsJson('Data.JSON')).toBe(true);
    expect(dataFileIsJson('.htaccess')).toBe(false);
  });

  it('renders data content with defaults overlaid by the placement, and leaves a failing render as it was', () => {
    const record = snippetRecord('m', { parameters: [parameter('name', 'Shop'), parameter('color', '#fff')] });
    expect(renderDataContent(record, '{"name": "{{name}}", "c": "{{color}}"}', { name: 'A "quoted" <b>' })).toBe(
      '{"name": "A "quoted" <b>", "c": "#fff"}',
    );
    expect(renderDataContent(record, 'x={{missing}}')).toBe('x={{missing}}');
  });

  it.each([
    [undefined, { declaration: null, refused: '' }],
    [null, { declaration: null, refused: '' }],
    [[], { declaration: null, refused: 'consent is not an object' }],
    [
      { category: 'ads', requiresReload: false },
      {
        declaration: null,
        refused: "consent.category 'ads' is not one of necessary, analytics, marketing, preferences, functional",
      },
    ],
    [
      { category: 'analytics', requiresReload: 'no' },
      { declaration: null, refused: 'consent.requiresReload must be a boolean, and it is string' },
    ],
    [
      { category: 'analytics', requiresReload: true },
      { declaration: { category: 'analytics', requiresReload: true }, refused: '' },
    ],
  ])('reads the consent declaration %j', (raw, expected) => {
    expect(readConsentDeclaration(raw)).toEqual(expected);
  });
});

describe('published properties a stylesheet reads', () => {
  it('tells padding apart from padding-top', () => {
    const css = '.a { padding-top: var(--mx-inh-padding-top); margin: var(--mx-inh-margin, 0) }';
    expect(consumesPublishedProperty(css, 'padding')).toBe(false);
    expect(consumesPublishedProperty(css, 'margin')).toBe(true);
    expect(publishedPropertiesConsumed(`${css} .b { margin: var(--mx-inh-margin) }`)).toEqual([
      'padding-top',
      'margin',
    ]);
  });
});
