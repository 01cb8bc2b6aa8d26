// The compiler's bytes pinned: every fixture page and seeded generated pages (with a mobile variant, and
// recompiles after style and text edits) hash to the digests recorded here. A change meant only to make the
// compiler faster must leave every digest as it was; a change of output updates them on purpose (`-u`).

import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

import { generatePage, siteOptions, styleEdit, textEdit } from '../../bench/compile_pages';
import type { SnippetRegistry, SnippetV2 } from '../corpus/snippetRecord';
import { compile } from './compile';
import { createEmitContext } from './context';
import { elementRuleText, ruleAt } from './css';
import { buildDocumentHtml } from './document';
import { forgetCompiles, keptCompiles, rememberCompile } from './recompile';
import { compileFixture, FIXTURES } from './testFixtures';
import { PAGES } from './testSite';
import type { CompileResult } from './types';

function corpus(): SnippetRegistry {
  const folder = join(__dirname, '../../resources/corpus/v2');
  const registry: Record<string, SnippetV2> = {};
  for (const file of readdirSync(folder)
    .filter((name) => name.endsWith('.json'))
    .sort()) {
    const record = JSON.parse(readFileSync(join(folder, file), 'utf8')) as SnippetV2;
    registry[record.id] = record;
  }
  return registry;
}

const digest = (text: string) => createHash('sha256').update(text).digest('hex').slice(0, 24);

/** Each artefact hashed apart, so a failure names the one that changed. */
function digests(result: CompileResult, document: string): Record<string, string> {
  const { html, css, js, warnings, durationMs: _time, ...rest } = result;
  return {
    html: digest(html),
    css: digest(css),
    js: digest(js),
    warnings: digest(JSON.stringify(warnings)),
    rest: digest(JSON.stringify(rest)),
    document: digest(document),
  };
}

describe('the compiled bytes', () => {
  it('of every fixture page, in both layouts, are the recorded ones', () => {
    const out: Record<string, Record<string, string>> = {};
    for (const fixture of FIXTURES) {
      for (const page of PAGES) {
        for (const layout of ['inline', 'linked'] as const) {
          forgetCompiles();
          const { result, doc } = compileFixture(fixture, page.id, layout);
          out[`${fixture.name} ${page.id} ${layout}`] = digests(result, doc);
        }
      }
    }
    expect(out).toMatchSnapshot();
  });

  it('of seeded generated pages, their mobile variants and their recompiles after edits, are the recorded ones', () => {
    const registry = corpus();
    const options = siteOptions(registry);
    const documentOf = (result: CompileResult) =>
      buildDocumentHtml(result, { title: 'Stairs', layout: 'inline', dataTheme: 'light' });
    const out: Record<string, Record<string, string>> = {};
    for (const [size, seed] of [
      [300, 7],
      [2000, 2000],
      [3000, 41],
    ]) {
      forgetCompiles();
      const tree = generatePage(registry, size, seed);
      const first = compile(tree, options);
      out[`${size}/${seed}`] = digests(first, documentOf(first));
      const mobile = compile(tree, { ...options, mobileCompile: true });
      out[`${size}/${seed} mobile`] = digests(mobile, documentOf(mobile));
      let edited = tree;
      for (let round = 0; round < 4; round += 1) {
        edited = (round % 2 === 0 ? styleEdit : textEdit)(edited, seed + round);
        const again = compile(edited, options);
        out[`${size}/${seed} edit ${round}`] = digests(again, documentOf(again));
      }
    }
    expect(out).toMatchSnapshot();
  });

  it.each([
    ['one text edit', textEdit, false],
    // Each style edit recompiles from the kept compile of the one before, so the sheet's runs patched earlier are
    // read again; the elements edited lie in every run of the sheet.
    ['each style edit of a chain', styleEdit, true],
  ] as const)('of a recompile after %s are those of a compile from scratch', (_label, edit, chained) => {
    // A text edit writes its element and every ancestor again from the kept markup of each other child: every
    // kept markup is read somewhere, inside placed records and forms with declared fields too.
    const registry = corpus();
    const options = siteOptions(registry);
    const tree = generatePage(registry, 300, 11);
    const texts = tree.elements.values().filter((element) => element.type === 'text').length;
    const bytes = (result: CompileResult) => JSON.stringify({ ...result, durationMs: 0 });
    let edited = tree;
    if (chained) {
      forgetCompiles();
      compile(tree, options);
    }
    for (let round = 0; round < texts; round += 1) {
      if (!chained) {
        forgetCompiles();
        compile(tree, options);
      }
      edited = edit(chained ? edited : tree, round);
      const again = compile(edited, options);
      const kept = keptCompiles();
      forgetCompiles();
      expect(bytes(again), `${_label} ${round}`).toBe(bytes(compile(edited, options)));
      // The chain goes on from the kept compiles alone.
      forgetCompiles();
      if (chained) for (const each of [...kept].reverse()) rememberCompile(each);
    }
  });

  describe('of a page whose element rules are kept in several runs', () => {
    const registry = corpus();
    const options = siteOptions(registry);
    const tree = generatePage(registry, 3000, 41);
    const bytes = (result: CompileResult) => JSON.stringify({ ...result, durationMs: 0 });

    it('hold the rules of every element at its span, the runs one after another', () => {
      forgetCompiles();
      const result = compile(tree, options);
      const [kept] = keptCompiles();
      const { rules, head, tail, published } = kept.css;
      expect(rules.runs.length).toBeGreaterThan(2);
      const context = createEmitContext(tree, options);
      const each = kept.walk.map((element, at) => {
        expect(ruleAt(rules, at), element.id).toBe(elementRuleText(context, tree, element, published));
        return ruleAt(rules, at);
      });
      expect(result.css).toBe(`${[...head, ...each, ...tail].join('\n\n')}\n`);
    });

    it('answer a chain of style edits, several in one run, as a compile from scratch does', () => {
      forgetCompiles();
      compile(tree, options);
      let edited = tree;
      for (let round = 0; round < 24; round += 1) {
        edited = styleEdit(edited, round);
        const again = compile(edited, options);
        const kept = keptCompiles();
        forgetCompiles();
        expect(bytes(again), `edit ${round}`).toBe(bytes(compile(edited, options)));
        forgetCompiles();
        for (const each of [...kept].reverse()) rememberCompile(each);
      }
    });
  });
});
