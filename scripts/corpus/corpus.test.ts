// @vitest-environment node
// The corpus as it ships: every record is well formed and fit to place, and between them the records use
// every member and feature a snippet record can carry.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Script } from 'node:vm';
import Ajv from 'ajv';
import { describe, expect, it } from 'vitest';
import { isSnippetRecord } from '../../src/store/userSnippetRecord';
import { validationStateFor } from '../../src/corpus/recordState';
import type { SnippetV2 } from '../../src/corpus/snippetRecord';
import { needsService } from '../../src/util/needsService';
import { CORPUS_ROOT, ROOT, corpusFileExists, readCorpus } from './corpusFiles';
// @ts-expect-error a plain module
import { bareRecords, buildCorpus } from './generate.mjs';
// @ts-expect-error a plain module
import { RENDER_FAILED_PREFIX, isRenderable, readLedger, renderKey } from './renders.mjs';
import {
  HOOK_TAXONOMY,
  VENDORED,
  checkCorpus,
  checkHtmlBalance,
  endsInsideQuotes,
  renderWithDefaults,
} from './recordCheck';

const corpus = readCorpus();
const records = corpus.map((entry) => entry.record);
const phpVersion = spawnSync('php', ['-v'], { encoding: 'utf8' });
const phpNeed = needsService(
  'PHP',
  phpVersion.status === 0 ? null : `php -v answered ${phpVersion.status ?? phpVersion.error?.message}`,
);

describe('the corpus files', () => {
  it('are exactly what the generator writes', () => {
    const run = spawnSync(process.execPath, [join(ROOT, 'scripts', 'corpus', 'generate.mjs'), '--check'], {
      encoding: 'utf8',
    });
    expect(run.stderr).toBe('');
    expect(run.status).toBe(0);
  });

  it('hold one record each, named by its id, and give a small-business builder a real choice', () => {
    for (const { file, record } of corpus) expect(file).toBe(`${record.id}.json`);
    const repeated = records.map((r) => r.id).filter((id, i, ids) => ids.indexOf(id) !== i);
    expect(repeated, 'ids used twice').toEqual([]);
    expect(records.length).toBeGreaterThanOrEqual(60);
    const categories = new Set(records.map((r) => r.category));
    for (const wanted of [
      'Navigation',
      'Hero',
      'Features',
      'Pricing',
      'Testimonials',
      'FAQ',
      'Gallery',
      'Team',
      'Statistics',
      'Call to action',
      'Footer',
      'Forms',
      'Cards',
      'Timeline',
      'Privacy',
    ]) {
      expect(categories, wanted).toContain(wanted);
    }
  });

  it('pass the snippet record schema', () => {
    const schema = JSON.parse(readFileSync(join(ROOT, 'scripts', 'corpus', 'snippet-v2.schema.json'), 'utf8'));
    const validate = new Ajv({ allErrors: true, strict: false }).compile(schema);
    const problems: string[] = [];
    for (const record of records) {
      const id = record.id;
      if (!validate(record)) {
        for (const error of validate.errors ?? [])
          problems.push(`${id}: schema: ${error.instancePath || '/'} ${error.message}`);
      }
    }
    expect(problems).toEqual([]);
  });

  it('pass the structural, template, balance, linkage and pinned-file checks', () => {
    const findings = checkCorpus(records, corpusFileExists).map((f) => `${f.id}: ${f.message}`);
    expect(findings).toEqual([]);
  });

  it('can each be kept as a user snippet as well', () => {
    const refused = records.map((r) => ({ id: r.id, kept: isSnippetRecord(r) })).filter((r) => !r.kept);
    expect(refused.map((r) => r.id)).toEqual([]);
  });

  it('carry scripts that parse, fragments as the body of a binding listener', () => {
    const problems: string[] = [];
    for (const record of records) {
      const rendered = renderWithDefaults(record, 'javascript_code');
      if ('error' in rendered || rendered.text === '') continue;
      const source =
        record.code_scope === 'fragment'
          ? `(function (trigger, target, event, response, params) {\n${rendered.text}\n})`
          : rendered.text;
      try {
        new Script(source, { filename: `${record.id}.js` });
      } catch (error) {
        problems.push(`${record.id}: ${(error as Error).message}`);
      }
    }
    expect(problems).toEqual([]);
  });

  // As it ships: the compiler copies a handler's function into the site unrendered.
  it.skipIf(phpNeed.skip)('carry PHP that the PHP linter accepts as written', () => {
    phpNeed.check();
    const dir = mkdtempSync(join(tmpdir(), 'corpus-php-'));
    const problems: string[] = [];
    try {
      for (const record of records.filter((r) => r.code_blocks.php_code)) {
        const file = join(dir, `${record.id}.php`);
        writeFileSync(file, `<?php\n${record.code_blocks.php_code}`);
        const lint = spawnSync('php', ['-l', file], { encoding: 'utf8' });
        if (lint.status !== 0) problems.push(`${record.id}: ${lint.stderr || lint.stdout}`);
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    expect(problems).toEqual([]);
  });
});

describe('the record check itself', () => {
  // The check must catch what it claims to, or a clean corpus proves nothing.
  const base = structuredClone(records.find((r) => r.id === 'hero-split-image')!);
  const ids = new Set(records.map((r) => r.id));
  const spoiled: Array<[string, (r: any) => void, string]> = [
    [
      'an unknown hook',
      (r) => r.hooks.push({ name: 'css.grid', weight: 110 }),
      "hook 'css.grid' is not in the taxonomy",
    ],
    [
      'an undeclared placeholder',
      (r) => (r.code_blocks.html_code += '<p>{{subtitle}}</p>'),
      'html_code references {{subtitle}} but no parameter declares it',
    ],
    [
      'an unused parameter',
      (r) => r.parameters.push({ ...r.parameters[0], name: 'spare' }),
      "parameter 'spare' is declared but never referenced in the code",
    ],
    ['a duplicate parameter', (r) => r.parameters.push({ ...r.parameters[0] }), "two parameters are named 'headline'"],
    [
      'an unbalanced tag',
      (r) => (r.code_blocks.html_code = '<div><span></div>'),
      'html: closing </div> does not match opening <span>',
    ],
    [
      'an unbalanced brace',
      (r) => (r.code_blocks.css_code += '.x {'),
      'css: unbalanced CSS braces: 1 block(s) unclosed',
    ],
    ['an unknown snippet', (r) => r.requires.push('no-such-snippet'), "references unknown snippet 'no-such-snippet'"],
    [
      'a text default in bare code',
      (r) => (r.code_blocks.javascript_code = 'const x = {{headline}};'),
      'stands bare in code',
    ],
    [
      'a forbidden link default',
      (r) => (r.parameters.find((p: any) => p.name === 'cta_url').default = 'JavaScript:alert(1)'),
      'forbidden URL scheme',
    ],
    // Declared and with a default, and still refused: nothing renders handler code.
    [
      'a placeholder in handler PHP',
      (r) =>
        (r.code_blocks.php_code =
          "function mx_handler_hero_split_image(array $input)\n{\n    return ['success' => true, 'message' => '{{headline}}'];\n}\n"),
      'php_code carries a placeholder, but handler code ships verbatim and is never filled',
    ],
    [
      'a placeholder in handler SQL',
      (r) =>
        (r.code_blocks.sql_code = "CREATE TABLE IF NOT EXISTS notes (body TEXT NOT NULL DEFAULT '{{headline}}');\n"),
      'sql_code carries a placeholder, but handler code ships verbatim and is never filled',
    ],
  ];
  it.each(spoiled)('reports %s', (_what, spoil, message) => {
    const record = structuredClone(base);
    spoil(record);
    const findings = checkCorpus([...records.filter((r) => r.id !== record.id), record], corpusFileExists)
      .filter((f) => f.id === record.id)
      .map((f) => f.message);
    expect(findings.join('\n')).toContain(message);
    expect(ids.has(record.id)).toBe(true);
  });

  it('reads quotes, comments and regular expressions like the template renderer', () => {
    expect(endsInsideQuotes("const a = '")).toBe(true);
    expect(endsInsideQuotes("// it's a comment\nconst a = ")).toBe(false);
    expect(endsInsideQuotes("const r = /'/; const b = ")).toBe(false);
    expect(endsInsideQuotes('const d = a / b; const e = "')).toBe(true);
    expect(checkHtmlBalance('<ul><li>one<li>two</ul>')).toEqual({ error: null, warning: null });
    expect(checkHtmlBalance('<section><div>').warning).toBe('unclosed tag(s) at snippet boundary: section, div');
  });
});

describe('coverage of the record format', () => {
  const any = (test: (r: (typeof records)[number]) => boolean) => records.some(test);

  it('uses every parameter type, with mobile values and required flags', () => {
    const types = new Set(records.flatMap((r) => r.parameters.map((p) => p.type)));
    expect([...types].sort()).toEqual([
      'asset',
      'boolean',
      'color',
      'enum',
      'number',
      'range',
      'string',
      'textarea',
      'url',
    ]);
    expect(any((r) => r.parameters.some((p) => p.mobile_override !== null))).toBe(true);
    expect(any((r) => r.parameters.some((p) => p.required))).toBe(true);
    expect(any((r) => r.parameters.length === 0)).toBe(true);
  });

  it('uses every code slot, every mobile state, scope, consent category and archetype', () => {
    for (const slot of ['html_code', 'css_code', 'javascript_code', 'php_code', 'sql_code', 'data_code'] as const) {
      expect(
        any((r) => typeof r.code_blocks[slot] === 'string' && r.code_blocks[slot]!.trim() !== ''),
        slot,
      ).toBe(true);
    }
    expect(new Set(records.map((r) => r.mobile.state))).toEqual(new Set(['verified', 'assumed', 'fixed']));
    expect(new Set(records.flatMap((r) => (r.consent ? [r.consent.category] : [])))).toEqual(
      new Set(['necessary', 'analytics', 'marketing', 'preferences', 'functional']),
    );
    expect(any((r) => r.consent?.requiresReload === true)).toBe(true);
    expect(any((r) => r.consent?.requiresReload === false)).toBe(true);
    expect(new Set(records.flatMap((r) => r.archetypes))).toEqual(
      new Set(['small-business-landing', 'portfolio', 'personal-site', 'blog']),
    );
    expect(any((r) => (r.scope?.properties.length ?? 0) > 0)).toBe(true);
    expect(any((r) => r.code_scope === 'fragment')).toBe(true);
    expect(any((r) => r.code_scope === 'unit')).toBe(true);
    expect(any((r) => r.origin === 'curated')).toBe(true);
  });

  it('has regions of both kinds, a navigation, handlers and data files with a head link', () => {
    const regions = records.flatMap((r) => r.regions ?? []);
    expect(regions.some((g) => g.empty === 'demo' && g.demo)).toBe(true);
    expect(regions.some((g) => g.empty === 'collapse')).toBe(true);
    expect(any((r) => r.navigation !== undefined)).toBe(true);
    const handlers = records.filter((r) => r.handler);
    expect(handlers.length).toBeGreaterThanOrEqual(2);
    expect(
      handlers.every((r) => r.code_blocks.php_code && r.code_blocks.sql_code && r.handler!.schema.length > 0),
    ).toBe(true);
    expect(any((r) => r.handler?.schema.some((t) => t.indexes.some((i) => i.unique)) ?? false)).toBe(true);
    expect(any((r) => r.data_link !== undefined && !!r.code_blocks.data_code)).toBe(true);
    expect(any((r) => !!r.code_blocks.data_code && r.data_file_name === undefined)).toBe(true);
    expect(
      any(
        (r) => !!r.code_blocks.data_code && typeof r.data_file_name === 'string' && !r.data_file_name.endsWith('.json'),
      ),
    ).toBe(true);
  });

  it('fills every linked role, requires roles and other snippets, and offers substitutes', () => {
    expect(new Set(records.flatMap((r) => r.provides))).toEqual(
      new Set(['linked.trigger', 'linked.target', 'linked.endpoint', 'handler']),
    );
    for (const role of ['linked.trigger', 'linked.endpoint'])
      expect(
        any((r) => r.requires.includes(role)),
        role,
      ).toBe(true);
    expect(any((r) => r.requires.some((entry) => !entry.startsWith('linked.') && entry !== 'handler'))).toBe(true);
    expect(any((r) => r.substitutable_for.length > 0)).toBe(true);
    expect(any((r) => r.required_scripts.length > 0)).toBe(true);
  });

  it('carries hooks from every namespace it can honestly use, all of them weighted', () => {
    const hooks = new Set(records.flatMap((r) => r.hooks.map((h) => h.name)));
    const namespaces = new Set([...hooks].map((h) => h.split('.')[0]));
    for (const ns of ['inject', 'css', 'dom', 'js', 'data', 'net', 'php', 'db', 'auth', 'linked', 'a11y'])
      expect(namespaces, ns).toContain(ns);
    expect([...hooks].every((h) => HOOK_TAXONOMY.has(h))).toBe(true);
    expect(hooks.size).toBeGreaterThanOrEqual(45);
  });

  it('has one quarantined, one validated and one to-fix record, and states blank renders both ways', () => {
    expect(records.filter((r) => r.review.verdict === 'quarantine').length).toBeGreaterThanOrEqual(1);
    expect(any((r) => r.review.verdict === 'fix')).toBe(true);
    const validated = records.filter((r) => r.validation && r.review.verdict !== 'quarantine');
    expect(validated.length).toBeGreaterThanOrEqual(1);
    expect(any((r) => r.renders_no_visible_text === true)).toBe(true);
    expect(any((r) => r.renders_no_visible_text === false)).toBe(true);
  });

  it('uses a pinned library whose files and licence ship in the corpus', () => {
    const pinned = new Set(records.flatMap((r) => r.dependencies.filter((d) => d in VENDORED)));
    expect(pinned.size).toBeGreaterThanOrEqual(1);
    for (const name of pinned) {
      const { version, files } = VENDORED[name];
      for (const file of files) expect(corpusFileExists(`vendor/${name}/${version}/${file}`), file).toBe(true);
      expect(corpusFileExists(`vendor/${name}/LICENCE.txt`)).toBe(true);
    }
  });
});

describe('the attribution document', () => {
  const text = readFileSync(join(CORPUS_ROOT, 'ATTRIBUTION.md'), 'utf8');
  it('opens with its heading and names the corpus licence and every pinned library with its licence', () => {
    expect(text.startsWith('# Attribution\n')).toBe(true);
    for (const [name, { version }] of Object.entries(VENDORED)) {
      expect(text).toContain(name);
      expect(text).toContain(version);
      expect(text).toContain(`corpus/vendor/${name}/${version}/`);
    }
    expect(text).toContain('Apache License');
    expect(text).toContain('MIT License');
    expect(text).toContain('Permission is hereby granted');
  });
});

describe('the render ledger', () => {
  it('makes a passing render of the present code the validation, marks a failing one, and ignores a stale one', () => {
    const bare = bareRecords().map((entry: { record: SnippetV2 }) => entry.record);
    const [a, b, c] = bare.filter((r: SnippetV2) => isRenderable(r) && r.review.verdict === 'pass');
    const viewports = ['375x667', '768x1024', '1280x800'];
    const ledger = {
      [a.id]: { key: renderKey(a), renderedAt: '2026-12-01T10:00:00Z', passed: true, viewports },
      [b.id]: {
        key: renderKey(b),
        renderedAt: '2026-12-01T10:00:00Z',
        passed: false,
        viewports,
        failure: 'At 375x667 a script failed: boom',
      },
      [c.id]: { key: 'an older digest', renderedAt: '2026-12-01T10:00:00Z', passed: true, viewports },
    };
    const built = new Map<string, SnippetV2>(
      buildCorpus(ledger).map((entry: { record: SnippetV2 }) => [entry.record.id, entry.record] as const),
    );
    expect(built.get(a.id)!.validation).toEqual({ state: 'validated', verifiedAt: '2026-12-01T10:00:00Z', viewports });
    expect(validationStateFor(built.get(a.id)!)).toBe('validated');
    expect(built.get(b.id)!.validation).toBeUndefined();
    expect(built.get(b.id)!.review).toMatchObject({
      verdict: 'fix',
      reason: 'The isolation render found a fault: At 375x667 a script failed: boom',
    });
    expect(built.get(c.id)!.validation).toBeUndefined();
    expect(built.get(c.id)!.review.verdict).toBe('pass');
  });

  it('holds a render for every renderable record as it ships, so the badges say what was checked', () => {
    const ledger = readLedger();
    const stale = records.filter((r) => isRenderable(r) && ledger[r.id]?.key !== renderKey(r)).map((r) => r.id);
    expect(stale, 'run node scripts/corpus/render.mjs, then generate.mjs').toEqual([]);
    for (const r of records.filter((r) => r.validation)) expect(ledger[r.id].passed, r.id).toBe(true);
    const marked = records.filter((r) => r.review.reason.startsWith(RENDER_FAILED_PREFIX)).map((r) => r.id);
    expect(marked.sort()).toEqual(
      Object.keys(ledger)
        .filter((id) => !ledger[id].passed && records.find((r) => r.id === id)?.review.verdict !== 'quarantine')
        .sort(),
    );
    expect(records.filter((r) => r.validation).length).toBeGreaterThan(records.length / 2);
  });
});

describe('the images a record names', () => {
  // A demo region is written into the page as it stands: an image it names must travel inside it.
  it('ship with the record, come from a parameter the panel asks for, or live on the web', () => {
    const stray: string[] = [];
    for (const record of records) {
      const regions = Array.isArray(record.regions) ? record.regions : [];
      const markup = [
        String(record.code_blocks?.html_code ?? ''),
        ...regions.map((region) => (typeof region.demo === 'string' ? region.demo : '')),
      ].join('\n');
      for (const match of markup.matchAll(/\ssrc="([^"]*)"/g)) {
        const src = match[1];
        if (/^\{\{[a-z0-9_]+\}\}$/.test(src) || /^(?:data:image\/|https?:\/\/)/.test(src)) continue;
        stray.push(`${record.id}: ${src}`);
      }
    }
    expect(stray).toEqual([]);
  });

  it('and the words around them count what is there', () => {
    const team = records.find((record) => record.id === 'team-grid');
    const intro = team?.parameters.find((parameter) => parameter.name === 'intro')?.default;
    const members = String(team?.regions?.[0]?.demo ?? '').match(/sn-team__member/g)?.length ?? 0;
    expect(`${members}: ${String(intro)}`).toBe('4: Four people, one kitchen, and a lot of flour.');
  });
});

it('gives every input a record writes a type, as the site’s own form markup does', () => {
  const untyped = records.flatMap((record) =>
    [...String(record.code_blocks?.html_code ?? '').matchAll(/<input\b[^>]*>/g)]
      .filter((match) => !/\stype=/.test(match[0]))
      .map((match) => `${record.id}: ${match[0]}`),
  );
  expect(untyped).toEqual([]);
});
